/*
 * Holds the settings of a task as two Python numbers, an optional alias and one optional set of
 * flag bits, and keeps their combinations consistent. The public setters first pass
 * _CheckFreezeState; a value or combination that is not allowed goes to Refuse, which logs it and
 * empties the whole profile, so that later setters do nothing. Copying reads a source through
 * _TaskCfgSource and runs the same setters, so a copy obeys the same rules. Freezing comes last,
 * because a frozen profile turns every setter away.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtaskcfgbase.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cmath>

namespace nb = nanobind;

namespace velmor {

namespace {

using F = _ETaskPrfFlag;
using P = _EFwPhraseID;

std::string XtcfgBoolText(bool value_) {
    return value_ ? "True" : "False";
}

// str(value_); a text form that raises gives the type's name in angle brackets, so a
// refusal is still logged and still invalidates.
std::string XtcfgHostText(nb::handle value_) {
    // The value comes from the application, and its __str__ may raise. Letting that exception out
    // would skip the call to Refuse that the text is meant for.
    try {
        return _PyStrText(value_);
    } catch (const nb::python_error&) {
        return "<" + _XTaskCfgTypeName(value_) + ">";
    }
}

// Compares as Python objects, so an integer too large for any C++ type is still judged correctly.
// The error result -1 goes to _PyCheckedStatus and is not mistaken for false.
bool XtcfgCompare(nb::handle value_, long long other_, int op_) {
    return _PyCheckedStatus(PyObject_RichCompareBool(value_.ptr(), nb::int_(other_).ptr(), op_)) == 1;
}

// The value in ms: an integer as given, a float as seconds truncated toward zero;
// nothing for anything else, not-a-number and infinities included.
std::optional<nb::object> XtcfgMillis(nb::handle value_) {
    if (PyFloat_Check(value_.ptr())) {
        const double seconds = _PyFloatAsDouble(value_);
        // A value of 1.5 gives 1500 and 0.0005 gives 0. A negative value closer to zero than one
        // millisecond, such as -0.0005, becomes 0 too and so no longer counts as negative.
        const double ms = std::trunc(seconds * 1000.0);
        // Tested after the multiplication, so a finite number of seconds whose product overflows
        // to infinity is caught as well.
        if (!std::isfinite(ms))
            return std::nullopt;
        return _PyChecked(PyLong_FromDouble(ms));
    }
    // Subclasses of int pass too, so True is taken as the integer 1. The object itself is kept,
    // without a conversion.
    if (PyLong_Check(value_.ptr()))
        return nb::borrow(value_);
    return std::nullopt;
}

// The text form's rows, in the order they are shown; the queue rows only while
// messaging is on.
struct XtcfgTextRow {
    P label;
    bool bMessagingOnly;
    std::string (*value)(const _XTaskCfgBase&);
};
// Each value is a function without captures, so the table can be constexpr and _ToString needs no
// branch per setting. The cycle row shows the negated query: a single-cycle task reads False
// there.
constexpr XtcfgTextRow kXtcfgTextRows[] = {
    {P::eXTaskCfgBase_ToString_02, false,
     [](const _XTaskCfgBase& p) { return p._aliasName().value_or(std::string("None")); }},
    {P::eXTaskCfgBase_ToString_03, false, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isMainTask()); }},
    {P::eXTaskCfgBase_ToString_11, false, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isSyncTask()); }},
    {P::eXTaskCfgBase_ToString_05, false, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isPrivilegedTask()); }},
    {P::eXTaskCfgBase_ToString_14, false, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isRunPhaseEnabled()); }},
    {P::eXTaskCfgBase_ToString_06, false, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isSetupPhaseEnabled()); }},
    {P::eXTaskCfgBase_ToString_07, false, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isTeardownPhaseEnabled()); }},
    {P::eXTaskCfgBase_ToString_04, false, [](const _XTaskCfgBase& p) { return XtcfgBoolText(!p._isSingleCycleRunPhase()); }},
    {P::eXTaskCfgBase_ToString_08, true, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isInternalQueueEnabled()); }},
    {P::eXTaskCfgBase_ToString_09, true, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isExternalQueueEnabled()); }},
    {P::eXTaskCfgBase_ToString_10, true, [](const _XTaskCfgBase& p) { return XtcfgBoolText(p._isExternalQueueBlocking()); }},
    {P::eXTaskCfgBase_ToString_12, false, [](const _XTaskCfgBase& p) { return XtcfgHostText(p._runPhaseFrequencyMS()); }},
    {P::eXTaskCfgBase_ToString_13, false,
     [](const _XTaskCfgBase& p) { return XtcfgHostText(p._runPhaseMaxProcessingTimeMS()); }},
};

}  // namespace

// A fresh profile has its run phase on and a frequency marked as the default. The mark separates a
// value nobody chose from the same number set on purpose, and _SetSyncTask depends on that
// difference.
_XTaskCfgBase::_XTaskCfgBase()
    : f_(nb::int_(kDefaultRunPhaseFreqMS)),
      bm_(static_cast<unsigned>(F::bfDFreq) | static_cast<unsigned>(F::bfRunPhase)),
      mpt_(nb::int_(kDefaultMaxProcTimeMS)) {}

// A frequency of 0 stands for a run phase that is executed once.
bool _XTaskCfgBase::_isSingleCycleRunPhase() const {
    return _isValid() && XtcfgCompare(f_, 0, Py_EQ);
}

// Clean-up leaves None in the field; -1, which no setter accepts, is given instead.
nb::object _XTaskCfgBase::_runPhaseFrequencyMS() const {
    return _isValid() ? f_ : nb::int_(-1);
}

// Does not ask whether the profile is frozen; that is the caller's task. Without the bits, as
// after a refusal, it does nothing, so a caller may go on after a step that emptied the profile.
void _XTaskCfgBase::Add(F flag_) noexcept {
    if (bm_)
        *bm_ |= static_cast<unsigned>(flag_);
}

void _XTaskCfgBase::Remove(F flag_) noexcept {
    if (bm_)
        *bm_ &= ~static_cast<unsigned>(flag_);
}

void _XTaskCfgBase::SetFlagSetting(F flag_, bool on_) {
    if (!_CheckFreezeState())
        return;
    if (on_)
        Add(flag_);
    else
        Remove(flag_);
}

// The message is passed in complete, because clean-up discards the settings it may be about. One
// refusal costs the whole profile and not just the value at fault.
void _XTaskCfgBase::Refuse(_EFwErrorCode errCode_, const std::string& msg_) {
    logapi::_XLogErrorEC(errCode_, msg_);
    _CleanUp();
}

// An invalid profile is turned away silently, since its refusal was logged when it happened. A
// frozen one is reported at each attempt but stays valid and unchanged.
bool _XTaskCfgBase::_CheckFreezeState() const {
    if (!_isValid())
        return false;
    if (!_isFrozen())
        return true;
    logapi::_XLogErrorEC(_EFwErrorCode::UE_00185, _FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_009));
    return false;
}

// Both numbers become None and the bits go as a whole, which is why the helpers that touch the
// bits test for their presence.
void _XTaskCfgBase::_CleanUp() {
    f_ = nb::none();
    an_.reset();
    bm_.reset();
    mpt_ = nb::none();
}

void _XTaskCfgBase::_SetPrivilegedTask(bool bPrivileged_) {
    SetFlagSetting(F::bfPrivileged, bPrivileged_);
}

void _XTaskCfgBase::_SetRunPhaseEnabled(bool bEnableRun_) {
    SetFlagSetting(F::bfRunPhase, bEnableRun_);
}

void _XTaskCfgBase::_SetSetupPhaseEnabled(bool bEnableSetup_) {
    SetFlagSetting(F::bfSetupPhase, bEnableSetup_);
}

void _XTaskCfgBase::_SetTeardownPhaseEnabled(bool bEnableTeardown_) {
    SetFlagSetting(F::bfTeardownPhase, bEnableTeardown_);
}

void _XTaskCfgBase::_SetMainXTask(bool bMainXT_) {
    SetFlagSetting(F::bfMainXT, bMainXT_);
}

void _XTaskCfgBase::_SetSyncTask(bool bSyncTask_) {
    if (!_CheckFreezeState())
        return;
    if (!bSyncTask_) {
        Remove(F::bfSyncTask);  // a single cycle set before stays
        return;
    }
    // A synchronous task and a blocking external queue exclude each other.
    // _SetExternalQueueBlocking makes the opposite test with the same error code, so the order of
    // the two calls does not matter.
    if (_isExternalQueueBlocking()) {
        Refuse(_EFwErrorCode::UE_00179, _FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_012));
        return;
    }
    Add(F::bfSyncTask);
    // Only a frequency nobody chose turns into a single cycle: a fresh profile goes to 0, while
    // one set to 250 before stays at 250. The mark is removed because 0 is not the default.
    if (isDefaultRunFreq()) {
        f_ = nb::int_(0);
        Remove(F::bfDFreq);
    }
}

void _XTaskCfgBase::_SetAliasName(nb::handle aliasName_) {
    if (!_CheckFreezeState())
        return;
    // Tested on the Python value before any conversion, so an unsuitable object is refused and not
    // turned into a name by its text form.
    if (!_PyIsValidAliasName(aliasName_)) {
        Refuse(_EFwErrorCode::UE_00267,
               _FormatText(_FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_013), XtcfgHostText(aliasName_)));
        return;
    }
    an_ = _PyText(aliasName_);
}

void _XTaskCfgBase::_SetExternalQueueEnabled(bool bExternalQueue_) {
    if (!_CheckFreezeState())
        return;
    // With messaging disabled, even switching the queue off empties the profile. CopySettings
    // therefore asks for the subsystem's state before it calls this setter.
    if (_FwSSCommon::_WarnOnDisabledSubsysMsg(P::eMisc_Shared_Disabled_Subsys_Msg)) {
        _CleanUp();
        return;
    }
    if (bExternalQueue_) {
        Add(F::bfExtQueue);
        return;
    }
    Remove(F::bfExtQueue);
    // Blocking without a queue has no meaning, so it ends together with the queue, and the run
    // phase that blocking had switched off comes back.
    if (_isExternalQueueBlocking()) {
        _SetRunPhaseEnabled(true);
        _SetExternalQueueBlocking(false);
    }
}

void _XTaskCfgBase::_SetExternalQueueBlocking(bool bBlockingExtQueue_) {
    if (!_CheckFreezeState())
        return;
    if (_FwSSCommon::_WarnOnDisabledSubsysMsg(P::eMisc_Shared_Disabled_Subsys_Msg)) {
        _CleanUp();
        return;
    }
    if (!bBlockingExtQueue_) {
        Remove(F::bfBlockingExtQueue);
        _SetRunPhaseEnabled(true);  // also when the queue never blocked
        return;
    }
    if (_isSyncTask()) {
        Refuse(_EFwErrorCode::UE_00179, _FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_012));
        return;
    }
    Add(F::bfBlockingExtQueue);
    _SetRunPhaseEnabled(false);
    // Blocking implies an enabled queue. The call cannot come back here: with true, the other
    // setter returns right after adding its bit.
    if (!_isExternalQueueEnabled())
        _SetExternalQueueEnabled(true);
    // A blocking queue drives the cycles: a single cycle would never come back for it.
    if (_isValid() && XtcfgCompare(f_, 0, Py_EQ))
        f_ = nb::int_(kDefaultRunPhaseFreqMS);
}

void _XTaskCfgBase::_SetRunPhaseFrequencyMS(nb::handle runPhaseFreqMS_) {
    if (!_CheckFreezeState())
        return;
    const std::optional<nb::object> ms = XtcfgMillis(runPhaseFreqMS_);
    if (!ms) {
        Refuse(_EFwErrorCode::UE_00181,
               _FormatText(_FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_006), _XTaskCfgTypeName(runPhaseFreqMS_)));
        return;
    }
    // Tested on the converted value, so the limit is in milliseconds: -2 is refused, and so is
    // -0.5, which gives -500.
    if (XtcfgCompare(*ms, 0, Py_LT)) {
        Refuse(_EFwErrorCode::UE_00182, _FormatText(_FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_007), XtcfgHostText(*ms)));
        return;
    }
    // A single cycle does not fit a blocking queue. The request is passed over without a report,
    // and both the former frequency and its default mark stay.
    if (XtcfgCompare(*ms, 0, Py_EQ) && _isExternalQueueBlocking())
        return;
    f_ = *ms;
    Remove(F::bfDFreq);  // also for a value equal to the default: it was chosen now
}

void _XTaskCfgBase::_SetRunPhaseMaxProcessingTimeMS(nb::handle runPhaseMPTMS_) {
    if (!_CheckFreezeState())
        return;
    const std::optional<nb::object> ms = XtcfgMillis(runPhaseMPTMS_);
    if (!ms) {
        Refuse(_EFwErrorCode::UE_00183,
               _FormatText(_FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_004), _XTaskCfgTypeName(runPhaseMPTMS_)));
        return;
    }
    // The least limit is 1 ms after truncation: 0.5 gives 500 and is accepted, 0.0005 gives 0 and
    // is refused.
    if (XtcfgCompare(*ms, 1, Py_LT)) {
        Refuse(_EFwErrorCode::UE_00184, _FormatText(_FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_005), XtcfgHostText(*ms)));
        return;
    }
    mpt_ = *ms;
}

// ---- Copy, assignment, freezing.

void _XTaskCfgBase::CopyAlias(nb::handle aliasName_) {
    // A source without alias leaves none: the text "None" would name the task.
    if (aliasName_.is_none()) {
        if (_CheckFreezeState())
            an_.reset();
        return;
    }
    // The alias goes through str first, so a source that holds an object of another type
    // contributes its text, which the setter then validates like a direct entry.
    _SetAliasName(nb::str(aliasName_));
}

// The frequency has to follow the synchronous and blocking settings, because either setter may
// change it: one puts 0 in place of a default, the other replaces 0 by the default. If a setter
// refuses a value, the rest return at their first check, and the copy ends invalid.
void _XTaskCfgBase::CopySettings(const _TaskCfgSource& rhs_) {
    using Q = _ETaskCfgQuery;
    const auto truth = [&rhs_](Q query_) { return _PyTruth(rhs_.Read(query_)); };
    _SetSyncTask(truth(Q::eIsSyncTask));
    _SetPrivilegedTask(truth(Q::eIsPrivilegedTask));
    _SetRunPhaseEnabled(truth(Q::eIsRunPhaseEnabled));
    _SetSetupPhaseEnabled(truth(Q::eIsSetupPhaseEnabled));
    _SetTeardownPhaseEnabled(truth(Q::eIsTeardownPhaseEnabled));
    // Without this test, copying with messaging disabled would empty the target, since both queue
    // setters clean up in that case.
    if (!_FwSSCommon::_IsSubsysMsgDisabled()) {
        _SetExternalQueueEnabled(truth(Q::eIsExternalQueueEnabled));
        _SetExternalQueueBlocking(truth(Q::eIsExternalQueueBlocking));
    }
    CopyAlias(rhs_.Read(Q::eAliasName));
    _SetRunPhaseFrequencyMS(rhs_.Read(Q::eRunPhaseFrequencyMS));
    _SetRunPhaseMaxProcessingTimeMS(rhs_.Read(Q::eRunPhaseMaxProcessingTimeMS));
}

std::shared_ptr<_XTaskCfgBase> _XTaskCfgBase::_Clone() const {
    auto target = std::make_shared<_XTaskCfgBase>();
    // An invalid source gives a fresh default profile, not an invalid one.
    if (!_isValid())
        return target;
    target->CopySettings(_ProfileCfgSource(*this));
    // The copy's default-frequency mark follows the source's, whatever the value.
    if (target->_isValid() && target->isDefaultRunFreq() != isDefaultRunFreq()) {
        if (isDefaultRunFreq())
            target->Add(F::bfDFreq);
        else
            target->Remove(F::bfDFreq);
    }
    // Frozen only now, because the setters used for copying would reject a frozen target. The
    // argument false avoids a further warning about a combination taken over from the source.
    if (_isFrozen())
        target->_Freeze(false);
    return target;
}

bool _XTaskCfgBase::_AssignSettings(const _TaskCfgSource* rhs_) {
    // The order of the tests matters: the target's state comes first, so a frozen profile is
    // reported even without a source, and the null test has to precede the read.
    if (!_CheckFreezeState() || rhs_ == nullptr || !_PyTruth(rhs_->Read(_ETaskCfgQuery::eIsValid)))
        return false;
    CopySettings(*rhs_);
    // The frequency setter returns early for 0 on a blocking queue and then leaves the mark. Any
    // source value other than the default clears it here regardless.
    if (XtcfgCompare(rhs_->Read(_ETaskCfgQuery::eRunPhaseFrequencyMS), kDefaultRunPhaseFreqMS, Py_NE))
        Remove(F::bfDFreq);
    return true;
}

void _XTaskCfgBase::_FreezeLike(const _TaskCfgSource& rhs_) {
    if (_PyTruth(rhs_.Read(_ETaskCfgQuery::eIsFrozen)))
        _Freeze(false);
}

bool _XTaskCfgBase::_AssignProfile(const _TaskCfgSource* rhs_) {
    if (!_AssignSettings(rhs_))
        return false;
    // The dereference is allowed because _AssignSettings returns false for a null source.
    _FreezeLike(*rhs_);
    return true;
}

void _XTaskCfgBase::_Freeze(bool bCheckMM_) {
    if (!_isValid() || _isFrozen())
        return;
    if (bCheckMM_) {
        const bool run = _isRunPhaseEnabled();
        const bool queue = _isExternalQueueEnabled();
        // The warning does not prevent the freeze. Run on with blocking on warns, as does run off
        // without a blocking queue; run off with an enabled and blocking queue is the proper
        // message-driven form and passes quietly.
        const bool blocking = _isExternalQueueBlocking();
        // The run phase belongs to a task whose external queue does not block.
        if (run ? blocking : !(queue && blocking))
            logapi::_XLogWarning(_FormatText(_FwTDbCore::GetText(P::eLogMsg_XTaskCfgBase_TID_010), XtcfgBoolText(run),
                                             XtcfgBoolText(queue), XtcfgBoolText(blocking)));
    }
    Add(F::bfFrozen);
}

std::string _XTaskCfgBase::_ToString() const {
    const std::string rowFormat = _FwTDbCore::GetText(P::eXTaskCfgBase_ToString_15);
    std::string text = _FwTDbCore::GetText(P::eXTaskCfgBase_ToString_01);
    // Asked once, so the queue rows of one text are either all shown or all left out.
    const bool bMessagingOn = !_FwSSCommon::_IsSubsysMsgDisabled();
    for (const XtcfgTextRow& row : kXtcfgTextRows) {
        if (row.bMessagingOnly && !bMessagingOn)
            continue;
        text += _FormatText(rowFormat, _FwTDbCore::GetText(row.label), row.value(*this));
    }
    return text;
}

std::string _XTaskCfgTypeName(nb::handle value_) {
    // PyType_GetName returns a new reference, or null with an exception set; _PyChecked takes
    // charge of both before the cast to a C++ string.
    return nb::cast<std::string>(_PyChecked(PyType_GetName(Py_TYPE(value_.ptr()))));
}

// ---- A profile as a source.

nb::object _ProfileCfgSource::Read(_ETaskCfgQuery query_) const {
    using Q = _ETaskCfgQuery;
    // Without a default label, a compiler can warn when a query is added to the enumeration but
    // not here. The values are Python objects so that a profile answers in the same form as any
    // other source.
    switch (query_) {
    case Q::eIsValid: return nb::bool_(prf_._isValid());
    case Q::eIsFrozen: return nb::bool_(prf_._isFrozen());
    case Q::eIsSyncTask: return nb::bool_(prf_._isSyncTask());
    case Q::eIsPrivilegedTask: return nb::bool_(prf_._isPrivilegedTask());
    case Q::eIsRunPhaseEnabled: return nb::bool_(prf_._isRunPhaseEnabled());
    case Q::eIsSetupPhaseEnabled: return nb::bool_(prf_._isSetupPhaseEnabled());
    case Q::eIsTeardownPhaseEnabled: return nb::bool_(prf_._isTeardownPhaseEnabled());
    case Q::eIsExternalQueueEnabled: return nb::bool_(prf_._isExternalQueueEnabled());
    case Q::eIsExternalQueueBlocking: return nb::bool_(prf_._isExternalQueueBlocking());
    case Q::eAliasName: return prf_._aliasName() ? nb::object(nb::str(prf_._aliasName()->c_str())) : nb::none();
    case Q::eRunPhaseFrequencyMS: return prf_._runPhaseFrequencyMS();
    case Q::eRunPhaseMaxProcessingTimeMS: return prf_._runPhaseMaxProcessingTimeMS();
    }
    return nb::none();
}

}  // namespace velmor
