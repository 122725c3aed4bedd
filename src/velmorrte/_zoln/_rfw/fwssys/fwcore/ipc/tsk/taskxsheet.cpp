/*
 * Builds a card of timing values for a task, copies it, and revises its processing spans against
 * one run pause shared by the whole class. _Construct settles the defaults, checks the kinds of
 * the arguments, converts the spans through SpanOf, and assigns bR_ last; that assignment is what
 * makes a card valid, so an early return leaves it invalid. bR_ then tells whether the revision
 * still waits for a run pause: _ClsDepInjection stores the pause, and _CheckForReCalculation
 * applies it to a waiting card when that card is renamed or cloned.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>

namespace nb = nanobind;

namespace velmor {

namespace {

constexpr const char* kClassName = "_TaskXSheet";

bool Given(nb::handle value_) {
    return value_.is_valid() && !value_.is_none();
}

// Turns a null object into None, so that the later steps can test is_none() alone, which answers
// false for a null handle.
nb::object OrNone(const nb::object& value_) {
    return Given(value_) ? value_ : nb::object(nb::none());
}

// A time span as milliseconds: through the timeout conversion, which reports what it
// refuses; the timeout it made is cleaned up. A plain positive integer of milliseconds
// that no conversion can refuse or round is taken as it is: every task's sheet gets two.
struct _Span {
    long long ms;
    bool infinite;
};
constexpr long long kPlainSpanMaxMS = 1'000'000'000'000LL;  // nanoseconds still exact in a double
constexpr double kNSPerMS = 1e6;

std::optional<_Span> SpanOf(nb::handle timeSpan_) {
    // The exact check leaves out bool, a subclass of int, so True goes through the conversion and
    // is not taken as 1 ms.
    if (PyLong_CheckExact(timeSpan_.ptr())) {
        int overflow = 0;
        const long long ms = PyLong_AsLongLongAndOverflow(timeSpan_.ptr(), &overflow);
        if (overflow == 0 && ms > 0 && ms <= kPlainSpanMaxMS && static_cast<double>(ms) * kNSPerMS <= _Timeout::_TimeoutMaxTicks())
            return _Span{ms, false};
        PyErr_Clear();  // a value out of range goes the way of the conversion
    }
    const nb::object timeout = _PyTimespanToTimeout(timeSpan_);
    if (timeout.is_none())
        return std::nullopt;
    // The value is held in C++ before the Python timeout is cleaned up, so the span below no
    // longer depends on that object.
    const std::optional<_Timeout> value = _TimeoutValueOf(timeout);
    (void)timeout.attr("CleanUp")();
    if (!value)
        return std::nullopt;
    return _Span{value->toMSec(), value->isInfiniteTimeout()};
}

// Looks at the kind only; whether the value is usable shows later in SpanOf. A value not given
// passes, because it stands for a default.
bool IsSpanKind(nb::handle value_) {
    return !Given(value_) || _PyIsInt(value_) || _PyIsFloat(value_) ||
           _PyCheckedStatus(PyObject_IsInstance(value_.ptr(), _TimeoutClass().ptr())) == 1;
}

// Only real Booleans pass: an integer 1 or 0 is refused, though Python would take it for its
// truth.
bool IsFlagKind(nb::handle value_) {
    return !Given(value_) || PyBool_Check(value_.ptr());
}

// The attribute of the configuration extension, none when it answers None.
nb::object ConfigValue(nb::handle xtPrfExt_, const char* name_) {
    // A missing attribute raises python_error here; it does not count as none.
    return nb::getattr(xtPrfExt_, name_);
}

// A finite span's milliseconds, or nothing after reporting code_ (when refused or infinite).
std::optional<long long> FiniteMS(nb::handle timeSpan_, _EFwErrorCode code_) {
    const std::optional<_Span> span = SpanOf(timeSpan_);
    if (!span || span->infinite) {
        vlogapi::_LogOEC(true, code_);
        return std::nullopt;
    }
    return span->ms;
}

}  // namespace

std::atomic<long long> _TaskXSheet::lcMonRunPauseMS_{0};

std::shared_ptr<_TaskXSheet> _TaskXSheet::Create(const _TaskXSheetArgs& args_) {
    auto card = std::make_shared<_TaskXSheet>();
    card->_Construct(args_);
    return card;
}

void _TaskXSheet::_Construct(const _TaskXSheetArgs& args_) {
    // The view points into text owned by the Python string, hence the copy into uname. A missing
    // or empty name falls back to the class name.
    const std::optional<std::string_view> name =
        Given(args_.uniqueName) ? _PyUtf8Of(args_.uniqueName) : std::optional<std::string_view>();
    const std::string uname = name && !name->empty() ? std::string(*name) : std::string(kClassName);

    if (args_.cloneBy) {
        _TaskXSheet* src = *args_.cloneBy;
        if (!src)
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00187);
        else if (!src->isValid())
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00188);
        else {
            // The source settles its waiting revision first, so the copy takes over the settled
            // rmp2_ and bR_. This can change the source, which is why it is not const. The other
            // arguments, the name included, are ignored for a copy.
            src->_CheckForReCalculation();
            CopyFrom(*src);
            return;
        }
    }

    nb::object freq = OrNone(args_.runPhaseFreqMS);
    nb::object mpt = OrNone(args_.runPhaseMPTMS);
    nb::object cease = OrNone(args_.cceaseFreqMS);
    // A monitor card needs an injected run pause, so _ClsDepInjection must have stored one before.
    // Spans given by the caller win over the monitor's values, and the configuration extension is
    // not read for such a card.
    if (args_.bLcMonitor) {
        if (!_GetLcMonitorCyclicRunPauseTimespanMS()) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00189);
            return;
        }
        if (freq.is_none())
            freq = nb::int_(_GetLcMonCyclicRunPauseTimespanMS());
        if (mpt.is_none())
            mpt = nb::int_(kLcMonitorCyclicMaxProcTimespanMS);
        if (cease.is_none())
            cease = nb::int_(kDefaultCeaseCycleTimespanMS);
    } else if (Given(args_.xtPrfExt)) {
        if (freq.is_none())
            freq = ConfigValue(args_.xtPrfExt, "runPhaseFrequencyMS");
        if (mpt.is_none())
            mpt = ConfigValue(args_.xtPrfExt, "runPhaseMaxProcessingTimeMS");
    }

    // Kinds are checked before the first field is assigned. None read from the extension passes
    // here and becomes the default below.
    if (!IsFlagKind(args_.bStrictTiming) || !IsFlagKind(args_.bFRPermission)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00190);
        return;
    }
    if (!IsSpanKind(freq) || !IsSpanKind(mpt) || !IsSpanKind(cease)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00191);
        return;
    }

    un_ = uname;
    if (freq.is_none())
        rf_ = kDefaultCyclicRunPauseTimespanMS;
    else if (const std::optional<_Span> span = SpanOf(freq))
        rf_ = span->ms;  // the infinite span is a frequency of 0: one cycle
    else {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00192);
        return;
    }
    // Must follow the frequency, which is the default here. With neither given, rf_ and mp_ are
    // both 200, rmp_ becomes 220, and with a pause of 50 rmp2_ is 220 too. The test on the
    // assignment asks whether a value is present, so 0 ms is not a refusal.
    if (mpt.is_none())
        mp_ = rf_;
    else if (!(mp_ = FiniteMS(mpt, _EFwErrorCode::VFE_00193)))
        return;
    if (cease.is_none())
        cf_ = kDefaultCeaseCycleTimespanMS;
    else if (!(cf_ = FiniteMS(cease, _EFwErrorCode::VFE_00194)))
        return;

    bS_ = Given(args_.bStrictTiming) ? args_.bStrictTiming.ptr() == Py_True : kDefaultStrictTiming;
    bP_ = Given(args_.bFRPermission) ? args_.bFRPermission.ptr() == Py_True : kDefaultLcFailureReportPermission;
    rmp_ = _GetDeviatedTimespan(*mp_);
    _RecalculateRevisedAttributes();
    // Stays the last assignment, since it turns the card valid. True means that rmp2_ was computed
    // with the default pause of 50 and waits for an injected one.
    bR_ = !_GetLcMonitorCyclicRunPauseTimespanMS().has_value();
}

void _TaskXSheet::CopyFrom(_TaskXSheet& src_) {
    // Copies references, not contents: both cards then hold the same dict until one gets new start
    // arguments. If the source has none yet, each card makes its own at its first read.
    a_ = src_.a_;
    k_ = src_.k_;
    bP_ = src_.bP_;
    bR_ = src_.bR_;
    bS_ = src_.bS_;
    cf_ = src_.cf_;
    rf_ = src_.rf_;
    mp_ = src_.mp_;
    un_ = src_.un_;
    rmp_ = src_.rmp_;
    rmp2_ = src_.rmp2_;
}

nb::object _TaskXSheet::args() {
    if (!a_.is_valid())
        a_ = nb::tuple();
    return a_;
}

nb::object _TaskXSheet::kwargs() {
    if (!k_.is_valid())
        k_ = nb::dict();
    return k_;
}

std::optional<long long> _TaskXSheet::_revisedPerLcMonCycleTotalProcTimespanMS() const noexcept {
    if (!isValid())
        return std::nullopt;
    // Both values are present on a valid card, as _Construct sets them before bR_. With mp_ 20,
    // rf_ 100 and a pause of 50 the answer is 45 + 100 = 145.
    return *rmp2_ + *rf_;
}

void _TaskXSheet::SetLcFailureReportPermission(nb::handle bEnabled_) {
    if (isValid() && PyBool_Check(bEnabled_.ptr()))
        bP_ = bEnabled_.ptr() == Py_True;
}

void _TaskXSheet::SetSpan(std::optional<long long>& field_, nb::handle timespanMS_) {
    if (!isValid())
        return;
    if (const std::optional<_Span> span = SpanOf(timespanMS_))
        field_ = span->ms;
}

void _TaskXSheet::SetRunPhaseFreqMS(nb::handle timespanMS_) {
    SetSpan(rf_, timespanMS_);
}

void _TaskXSheet::SetRunPhaseMaxProcTimeMS(nb::handle timespanMS_) {
    SetSpan(mp_, timespanMS_);
}

void _TaskXSheet::SetCyclicCeaseTimespanMS(nb::handle timespanMS_) {
    SetSpan(cf_, timespanMS_);
}

void _TaskXSheet::_SetStartArgs(nb::handle args_, nb::handle kwargs_) {
    a_ = Given(args_) ? _PyChecked(PySequence_Tuple(args_.ptr())) : nb::object(nb::tuple());
    // A fresh dict replaces the old one, so a clone that shares the old dict keeps its arguments.
    nb::dict copy;
    if (Given(kwargs_))
        _PyCheckedStatus(PyDict_Update(copy.ptr(), kwargs_.ptr()));
    k_ = std::move(copy);
}

void _TaskXSheet::_UpdateUniqueName(nb::handle uniqueName_) {
    if (!isValid())
        return;
    if (const std::optional<std::string_view> name = _PyUtf8Of(uniqueName_); name && !name->empty())
        un_ = std::string(*name);
    // Runs also when the name was refused: a rename is an occasion to settle the revision,
    // whatever becomes of the name.
    if (bR_ == true)
        _CheckForReCalculation();
}

std::shared_ptr<_TaskXSheet> _TaskXSheet::_Clone() {
    if (!isValid())
        return nullptr;
    _TaskXSheetArgs cloneArgs;
    cloneArgs.cloneBy = this;
    std::shared_ptr<_TaskXSheet> copy = Create(cloneArgs);
    if (!copy->isValid()) {
        copy->CleanUp();
        return nullptr;
    }
    return copy;
}

std::optional<long long> _TaskXSheet::_GetLcMonitorCyclicRunPauseTimespanMS() noexcept {
    const long long pause = lcMonRunPauseMS_.load(std::memory_order_acquire);
    return pause > 0 ? std::optional<long long>(pause) : std::nullopt;
}

long long _TaskXSheet::_GetLcMonCyclicRunPauseTimespanMS() noexcept {
    return _GetLcMonitorCyclicRunPauseTimespanMS().value_or(kDefaultLcMonitorCyclicRunPauseTimespanMS);
}

bool _TaskXSheet::_ClsDepInjection(_EDepInjCmd dinjCmd_, nb::handle runPauseTimespanMS_) {
    if (IsDeInject(dinjCmd_)) {
        lcMonRunPauseMS_.store(0, std::memory_order_release);
        return true;
    }
    // An integer above 0, not a float; one beyond 64 bits is no usable pause.
    long long pause = 0;
    if (!Given(runPauseTimespanMS_) || !PyLong_Check(runPauseTimespanMS_.ptr()) ||
        !nb::try_cast(runPauseTimespanMS_, pause) || pause <= 0)
        return false;
    // Existing cards are not touched. A waiting card picks the pause up at its next check; a
    // settled one keeps its rmp2_.
    lcMonRunPauseMS_.store(pause, std::memory_order_release);
    return true;
}

long long _TaskXSheet::_GetDeviatedTimespan(long long timespan_) noexcept {
    if (timespan_ <= 0)
        return 0;
    // Adds ten percent, but at least 5 ms: 20 gives 25, as 2 is below the minimum, and 200 gives
    // 220.
    return timespan_ + std::max(timespan_ * kProcTimespanDeviationFactor / 100, kProcTimespanDeviationMinThreshold);
}

long long _TaskXSheet::_RevisedProcTimespan(long long maxProcTimeMS_, long long runPauseMS_) noexcept {
    if (maxProcTimeMS_ <= 0)
        return 0;
    // A cycle longer than the pause still runs once per monitor cycle.
    const long long base =
        maxProcTimeMS_ > runPauseMS_ ? maxProcTimeMS_ : maxProcTimeMS_ * (runPauseMS_ / maxProcTimeMS_);
    return _GetDeviatedTimespan(base);
}

void _TaskXSheet::_RecalculateRevisedAttributes() {
    rmp2_ = _RevisedProcTimespan(mp_.value_or(0), _GetLcMonCyclicRunPauseTimespanMS());
}

void _TaskXSheet::_CheckForReCalculation() {
    // Leaves on false (settled) and on an empty bR_ (invalid card) alike.
    if (bR_ != true)
        return;
    const std::optional<long long> pause = _GetLcMonitorCyclicRunPauseTimespanMS();
    if (!pause)
        return;
    // A card is settled once; later pauses do not reach it. With the default pause the value from
    // _Construct already fits. With a pause of 100 and mp_ 20, rmp2_ goes from 45 to 110.
    bR_ = false;
    if (*pause != kDefaultLcMonitorCyclicRunPauseTimespanMS)
        _RecalculateRevisedAttributes();
}

void _TaskXSheet::_CleanUp() {
    // Resetting bR_ below makes the card invalid, so a second call ends here.
    if (!isValid())
        return;
    a_.reset();
    k_.reset();
    bR_.reset();
    un_.reset();
    bS_.reset();
    rf_.reset();
    cf_.reset();
    mp_.reset();
    bP_.reset();
    rmp_.reset();
    rmp2_.reset();
}

}  // namespace velmor
