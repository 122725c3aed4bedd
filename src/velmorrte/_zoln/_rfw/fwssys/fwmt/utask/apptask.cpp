// The app task's construction: the run-state and lifecycle checks, the configuration
// check with its ten checks, the mirror, the connection and the main-task registration.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_prefix.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_callbacks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskdefs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/support/fetch_once.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/support/pykit/names.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// The main task: none, claimed by a construction under way, or registered for good. A
// claim makes check 2 and the registration one step, so that of two main tasks built
// at once exactly one is accepted.
enum class AtMainState { eNone, eClaimed, eRegistered };
std::mutex atMainMtx;
AtMainState atMainState VELMOR_GUARDED_BY(atMainMtx) = AtMainState::eNone;

[[nodiscard]] bool AtClaimMain() {
    std::lock_guard lock(atMainMtx);
    if (atMainState != AtMainState::eNone)
        return false;
    atMainState = AtMainState::eClaimed;
    return true;
}

void AtSettleMain(bool bRegistered_) {
    std::lock_guard lock(atMainMtx);
    if (atMainState == AtMainState::eClaimed)
        atMainState = bRegistered_ ? AtMainState::eRegistered : AtMainState::eNone;
}

// The names of the two classes whose callbacks stand for none, deciphered once while
// the text database has them (every check of a task's callbacks compares with them).
using AtClassNames = std::array<std::string, 2>;
constexpr _EFwPhraseID kAtDefaultClassTexts[] = {_EFwPhraseID::eLogMsg_AppTask_TID_030, _EFwPhraseID::eLogMsg_AppTask_TID_031};

AtClassNames AtFetchDefaultClassNames() { return {_AtText(kAtDefaultClassTexts[0]), _AtText(kAtDefaultClassTexts[1])}; }

AtClassNames AtDefaultClassNames() {
    static _FetchOnce<AtClassNames> names;
    const _TextEngine& engine = _TextEngine::Process();
    for (_EFwPhraseID id : kAtDefaultClassTexts) {
        if (!engine.IsTextAvailable(id))
            return AtFetchDefaultClassNames();
    }
    return names.Get(&AtFetchDefaultClassNames);
}

std::string AtTypeName(h obj_) { return _PyStrText(obj_.type().attr(_PyName("__name__"))); }

// What the configuration check leaves, and what a failed construction gives back: a
// new extension is released, a main-task claim returned.
struct AtCfgState {
    nb::object ext = nb::none();
    bool bNew = false;
    bool bMainClaimed = false;
    bool bKept = false;

    void Release() noexcept {
        if (bMainClaimed)
            AtSettleMain(false);
        bMainClaimed = false;
        if (!bNew || bKept || ext.is_none())
            return;
        try {
            (void)ext.attr("CleanUp")();
        } catch (const nb::python_error&) {
            // best effort: an extension that refuses its release is left to the collector
        }
        ext = nb::none();
    }
};

// The configuration extension the checks read: its queries run in C++ on one this
// construction made of the runtime's own class (no other thread holds it yet, and no
// subclass overrides a query), through its face on any other.
class AtExt {
public:
    using Query = bool (_XTaskSetupExt::*)() const;

    AtExt(h ext_, bool bMadeHere_)
        : py_(ext_),
          cpp_(bMadeHere_ && ext_.type().is(_XTaskSetupExtClass())
                   ? std::dynamic_pointer_cast<_XTaskSetupExt>(_XTaskSetupImplOf(ext_))
                   : nullptr) {}

    [[nodiscard]] h Py() const { return py_; }
    [[nodiscard]] bool Flag(const char* name_, Query query_) const {
        return cpp_ ? ((*cpp_).*query_)() : _PyTruth(py_.attr(name_));
    }
    [[nodiscard]] bool IsValid() const { return Flag("isValid", &_XTaskSetupExt::isValid); }
    void BookTaskID() const {
        if (cpp_)
            cpp_->_BookTaskID();
        else
            (void)py_.attr("_BookTaskID")();
    }
    [[nodiscard]] nb::object BookedTaskID() const { return Booked("_bookedTaskID", &_XTaskSetupExt::_bookedTaskID); }
    [[nodiscard]] nb::object BookedTaskIndex() const { return Booked("_bookedTaskIndex", &_XTaskSetupExt::_bookedTaskIndex); }
    [[nodiscard]] nb::object Mirror() const { return cpp_ ? cpp_->_utaskMirror() : nb::object(py_.attr("_utaskMirror")); }
    [[nodiscard]] nb::object AliasName() const {
        if (!cpp_)
            return py_.attr("aliasName");
        const std::optional<std::string> alias = cpp_->_profile()->_aliasName();
        return alias ? nb::object(nb::str(alias->data(), alias->size())) : nb::none();
    }
    [[nodiscard]] nb::object RunPhaseFrequencyMS() const {
        return cpp_ ? cpp_->_profile()->_runPhaseFrequencyMS() : nb::object(py_.attr("runPhaseFrequencyMS"));
    }
    [[nodiscard]] nb::object RunPhaseMaxProcessingTimeMS() const {
        return cpp_ ? cpp_->_profile()->_runPhaseMaxProcessingTimeMS() : nb::object(py_.attr("runPhaseMaxProcessingTimeMS"));
    }
    // The setter's checks and reports are the profile's own, as through the face.
    void SetAliasName(h alias_) const {
        if (cpp_)
            cpp_->_profile()->_SetAliasName(alias_);
        else
            nb::setattr(py_, "aliasName", alias_);
    }

private:
    [[nodiscard]] nb::object Booked(const char* name_, std::optional<long long> (_XTaskSetupExt::*query_)() const noexcept) const {
        if (!cpp_)
            return py_.attr(name_);
        const std::optional<long long> value = ((*cpp_).*query_)();
        return value ? nb::object(nb::int_(*value)) : nb::none();
    }

    h py_;
    std::shared_ptr<_XTaskSetupExt> cpp_;  // null: read through the face
};

// The task's mirror: one this construction made of the runtime's own class is set up in
// C++ (no other thread holds it yet), one the extension brought through its face.
class AtMirror {
public:
    AtMirror(nb::object mirror_, bool bMadeHere_)
        : py_(std::move(mirror_)),
          cpp_(bMadeHere_ && py_.type().is(_UTaskMirrorClass()) ? _CppOf<_UTaskMirror>(py_) : nullptr) {}

    [[nodiscard]] h Py() const { return py_; }
    [[nodiscard]] nb::object AliasName() const { return cpp_ ? cpp_->mrAliasName() : nb::object(py_.attr("mrAliasName")); }
    void SetAliasName(h alias_) const { cpp_ ? cpp_->SetMrAliasName(alias_) : nb::setattr(py_, "mrAliasName", alias_); }
    void SetTaskCompUID(h cls_, h taskID_, h index_) const {
        if (cpp_)
            cpp_->SetMrTaskCompUIDOf(cls_, taskID_, index_);
        else
            nb::setattr(py_, "_mrTaskCompUID", cls_(taskID_, index_));
    }
    [[nodiscard]] nb::object Profile() const { return cpp_ ? cpp_->mrUTaskProfile() : nb::object(py_.attr("mrUTaskProfile")); }
    void UpdateConn(h conn_, h agent_, h bSyncTask_) const {
        if (cpp_)
            cpp_->_MrUpdateConn(conn_, agent_, bSyncTask_);
        else
            (void)py_.attr("_MrUpdateConn")(conn_, agent_, bSyncTask_);
    }

private:
    nb::object py_;
    std::shared_ptr<_UTaskMirror> cpp_;  // null: through the face
};

// Check 1: completes a missing alias name or one ending in "_" with the booked index.
bool AtCheckTaskName(const AtExt& x_) {
    if (!x_.IsValid())
        return false;
    const nb::object alias = x_.AliasName();
    const nb::object index = _AtStr(x_.BookedTaskIndex());
    if (alias.is_none()) {
        const bool bQueue = x_.Flag("isExternalQueueEnabled", &_XTaskSetupExt::isExternalQueueEnabled) ||
                            x_.Flag("isInternalQueueEnabled", &_XTaskSetupExt::isInternalQueueEnabled);
        const bool bRc = x_.Flag("isRcTask", &_XTaskSetupExt::isRcTask);
        x_.SetAliasName(nb::str(_XTaskNamePrefix(bQueue, bRc).c_str()) + index);
    } else if (nb::isinstance<nb::str>(alias) && _PyTruth(alias.attr("endswith")(_CommonDefines::_CHAR_SIGN_UNDERSCORE))) {
        x_.SetAliasName(alias + index);
    }
    return x_.IsValid();
}

// Check 3: the alias name a string, not blank, and valid.
bool AtCheckAliasName(const AtExt& x_, const std::string& cn_) {
    const nb::object alias = x_.AliasName();
    if (alias.is_none()) {
        x_.SetAliasName(nb::str(cn_.c_str()));
        return true;
    }
    if (!nb::isinstance<nb::str>(alias)) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00168, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_007, AtTypeName(alias)));
        return false;
    }
    const nb::object trimmed = alias.attr("strip")();
    if (nb::len(trimmed) == 0) {
        x_.SetAliasName(_BaseKit::_DeCapialize(nb::str(cn_.c_str())));
        logapi::_XLogWarning(_AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_008, trimmed));
        return true;
    }
    if (!_PyIsValidAliasName(trimmed)) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00268, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_029, trimmed));
        return false;
    }
    return true;
}

// Checks 4, 5, 7 and 8: a callback the configuration needs is present; one it does not
// use, if the application's own, is noted.
struct AtCallbackRule {
    _EUTaskApiID id;
    const char* flag;
    AtExt::Query query;
    _EFwErrorCode missing;
    _EFwPhraseID unused;
};
constexpr AtCallbackRule kAtInternalQueueRule{_EUTaskApiID::eProcessInternalMessage, "isInternalQueueEnabled",
                                              &_XTaskSetupExt::isInternalQueueEnabled, _EFwErrorCode::UE_00170,
                                              _EFwPhraseID::eLogMsg_AppTask_TID_010};
constexpr AtCallbackRule kAtExternalQueueRule{_EUTaskApiID::eProcessExternalMessage, "isExternalQueueEnabled",
                                              &_XTaskSetupExt::isExternalQueueEnabled, _EFwErrorCode::UE_00172,
                                              _EFwPhraseID::eLogMsg_AppTask_TID_012};
constexpr AtCallbackRule kAtSetupRule{_EUTaskApiID::eSetUpXTask, "isSetupPhaseEnabled", &_XTaskSetupExt::isSetupPhaseEnabled,
                                      _EFwErrorCode::UE_00174, _EFwPhraseID::eLogMsg_AppTask_TID_016};
constexpr AtCallbackRule kAtTeardownRule{_EUTaskApiID::eTearDownXTask, "isTeardownPhaseEnabled",
                                         &_XTaskSetupExt::isTeardownPhaseEnabled, _EFwErrorCode::UE_00175,
                                         _EFwPhraseID::eLogMsg_AppTask_TID_017};

// The rule's verdict, and the flag it read (check 5 goes on with it).
bool AtCheckCallback(const AtExt& x_, h xf_, const std::string& cn_, const AtCallbackRule& rule_, bool& flag_) {
    const _AtCallback cb(xf_, rule_.id);
    flag_ = x_.Flag(rule_.flag, rule_.query);
    if (flag_) {
        if (!cb.IsNone())
            return true;
        logapi::_XLogErrorEC(rule_.missing, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_011, cn_, _UTaskApiFunctionName(rule_.id)));
        return false;
    }
    if (!cb.IsNone() && !cb.IsDefault())
        logapi::_XLogDebug(_AtFormat(rule_.unused, cn_, _UTaskApiFunctionName(rule_.id)));
    return true;
}

// Check 6: the run callback against a blocking external queue and the run phase.
bool AtCheckRunCallback(const AtExt& x_, h xf_, const std::string& cn_) {
    const auto fn = [] { return _UTaskApiFunctionName(_EUTaskApiID::eRunXTask); };  // for a report only
    const _AtCallback cb(xf_, _EUTaskApiID::eRunXTask);
    bool bHasRun = !cb.IsNone();
    const bool bBlocking = x_.Flag("isExternalQueueEnabled", &_XTaskSetupExt::isExternalQueueEnabled) &&
                           x_.Flag("isExternalQueueBlocking", &_XTaskSetupExt::isExternalQueueBlocking);
    if (bBlocking) {
        if (bHasRun) {
            bHasRun = false;
            if (!cb.IsDefault())
                logapi::_XLogWarning(_AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_022, cn_, fn()));
        }
    } else {
        if (bHasRun && cb.IsDefault())
            bHasRun = false;
        if (!bHasRun) {
            logapi::_XLogErrorEC(_EFwErrorCode::UE_00173, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_011, cn_, fn()));
            return false;
        }
    }
    if (bHasRun != x_.Flag("isRunPhaseEnabled", &_XTaskSetupExt::isRunPhaseEnabled)) {
        logapi::_XLogFatalEC(_EFwErrorCode::FE_00922, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_015, cn_, fn()));
        return false;
    }
    return true;
}

// Checks 9 and 10: the run-phase timing. A value that is no number is not compared.
// The task's timing card makes each one a timeout: one that no timeout can hold is
// refused here as the application's error, not left to fail the card's construction.
bool AtCheckTiming(const AtExt& x_, const std::string& cn_) {
    const auto isNumber = [](const nb::object& v_) { return PyLong_Check(v_.ptr()) || PyFloat_Check(v_.ptr()); };
    const auto below = [&](const nb::object& v_, int limit_) { return isNumber(v_) && (v_ < nb::int_(limit_)); };
    const nb::int_ capMS(_Timeout::_TimeoutMaxMS());
    const auto aboveCap = [&](_EFwErrorCode code_, const nb::object& v_) {
        if (!isNumber(v_) || !(v_ > capMS))
            return false;
        logapi::_XLogErrorEC(code_, _AtFormat(_EFwPhraseID::eLogMsg_Util_TID_013, v_, capMS));
        return true;
    };
    if (const nb::object freq = x_.RunPhaseFrequencyMS(); below(freq, 0)) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00176, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_018, x_.RunPhaseFrequencyMS(), cn_));
        return false;
    }
    if (const nb::object maxMS = x_.RunPhaseMaxProcessingTimeMS(); below(maxMS, 1)) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00177,
                             _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_021, x_.RunPhaseMaxProcessingTimeMS(), cn_));
        return false;
    }
    return !aboveCap(_EFwErrorCode::UE_00176, x_.RunPhaseFrequencyMS()) &&
           !aboveCap(_EFwErrorCode::UE_00177, x_.RunPhaseMaxProcessingTimeMS());
}

// The configuration check: true with the extension in state_, else false after the
// report (state_ then holds what Release gives back).
bool AtCheckConfig(h xf_, h xtCfg_, const std::string& cn_, AtCfgState& state_) {
    if (!_IsInterfaceInstance(xtCfg_, _AtClass(_EAtClass::eITaskConfig)) || !_PyTruth(xtCfg_.attr(_PyName("isValid")))) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00165, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_003, AtTypeName(xtCfg_)));
        return false;
    }
    const h extCls = _AtClass(_EAtClass::eXTaskSetupExt);
    state_.bNew = !nb::isinstance(xtCfg_, extCls);
    state_.ext = state_.bNew ? _XTaskSetupExt::_NewPy(extCls, xtCfg_) : nb::borrow(xtCfg_);
    const h ext = state_.ext;
    const AtExt x(ext, state_.bNew);
    if (!x.IsValid()) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00166, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_004, _AtStr(ext)));
        return false;
    }
    x.BookTaskID();
    if (!AtCheckTaskName(x))
        return false;
    if (x.Flag("isMainTask", &_XTaskSetupExt::isMainTask)) {
        if (!AtClaimMain()) {
            logapi::_XLogErrorEC(_EFwErrorCode::UE_00167, _AtText(_EFwPhraseID::eLogMsg_AppTask_TID_006));
            return false;
        }
        state_.bMainClaimed = true;
    }
    if (!AtCheckAliasName(x, cn_))
        return false;
    bool flag = false;
    if (!AtCheckCallback(x, xf_, cn_, kAtInternalQueueRule, flag) || !AtCheckCallback(x, xf_, cn_, kAtExternalQueueRule, flag))
        return false;
    if (!flag && x.Flag("isExternalQueueBlocking", &_XTaskSetupExt::isExternalQueueBlocking)) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00171, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_013, cn_));
        return false;
    }
    return AtCheckRunCallback(x, xf_, cn_) && AtCheckCallback(x, xf_, cn_, kAtSetupRule, flag) &&
           AtCheckCallback(x, xf_, cn_, kAtTeardownRule, flag) && AtCheckTiming(x, cn_);
}

// The configuration the task was built with takes over the extension's settings, unless
// it is an extension itself or frozen: in C++ while its class keeps the runtime's
// isFrozen and _AssignProfile (in one critical section on both, as the assignment's own
// face takes), through its face otherwise.
void AtAssignBack(h profile_, h ext_) {
    if (nb::isinstance(profile_, _AtClass(_EAtClass::eXTaskSetupExt)))
        return;
    const std::shared_ptr<_XTaskSetupImpl> cfg = _XTaskSetupImplOf(profile_);
    if (!cfg || !_PyTakesHookBody(profile_, "isFrozen") || !_PyTakesHookBody(profile_, "_AssignProfile")) {
        if (!_PyTruth(profile_.attr("isFrozen")))
            (void)profile_.attr("_AssignProfile")(ext_);
        return;
    }
    (void)_TaskCfgAssignLocked(profile_, ext_, [&cfg](const _TaskCfgSource* src_) {
        if (!cfg->isFrozen())
            (void)cfg->_AssignProfile(src_);  // a refusal is the profile's own report
        return nb::none();
    });
}

// Steps 9 to 15, once the configuration passed: false when the connection was refused.
bool AtConnect(h self_, h uta_, h xtCfg_, const std::string& cn_, AtCfgState& state_) {
    const h ext = state_.ext;
    const AtExt x(ext, state_.bNew);
    nb::object brought = x.Mirror();
    const bool bMadeHere = brought.is_none();
    const AtMirror mirror(bMadeHere ? _NewUTaskMirror(_AtClass(_EAtClass::eUTaskMirror), uta_, xtCfg_, _AtStr(x.AliasName())) : std::move(brought),
                          bMadeHere);
    kAppTaskFieldSlots[0].Set(self_, mirror.Py());
    mirror.SetTaskCompUID(_AtClass(_EAtClass::eCompoundTUID), x.BookedTaskID(), x.BookedTaskIndex());
    const nb::object mirrorAlias = mirror.AliasName();
    if (mirrorAlias.is_none() || (nb::isinstance<nb::str>(mirrorAlias) && _PyTruth(mirrorAlias.attr("endswith")(_CommonDefines::_CHAR_SIGN_UNDERSCORE))))
        mirror.SetAliasName(_AtStr(x.AliasName()));
    const nb::object conn = _AppTaskConn::_NewPy(_AtClass(_EAtClass::eAppTaskConn), mirror.Py(), ext);
    if (!_PyTruth(conn.attr(_PyName("_isUTConnected")))) {
        kAppTaskFieldSlots[1].Set(self_, nb::none());
        kAppTaskFieldSlots[0].Set(self_, nb::none());
        logapi::_XLogFatalEC(_EFwErrorCode::FE_00921, _AtFormat(_EFwPhraseID::eLogMsg_AppTask_TID_002, cn_));
        return false;
    }
    state_.bKept = true;  // the connection holds the extension from here on
    AtAssignBack(mirror.Profile(), ext);
    if (x.Flag("isMainTask", &_XTaskSetupExt::isMainTask)) {
        const nb::object xtInst = uta_.attr(_PyName("_xtInst"));
        nb::setattr(_AtClass(_EAtClass::eAppTask), "_AppTask__sgltnID", nb::int_(reinterpret_cast<std::uintptr_t>(xtInst.ptr())));
        state_.bMainClaimed = false;
        AtSettleMain(true);
        _FwSSCommon::_SetMainXTask(xtInst.ptr());
    }
    mirror.UpdateConn(conn, uta_, xtCfg_.attr(_PyName("isSyncTask")));
    return true;
}

}  // namespace

bool _AppTaskIsDefaultCallback(h callback_) {
    if (callback_.is_none())
        return false;
    const nb::object qualname = nb::getattr(callback_, "__qualname__", nb::none());
    if (!nb::isinstance<nb::str>(qualname))
        return false;  // a callable without a qualified name is the application's own
    // The part before the first dot, compared in C++: the host's split and comparison only
    // for a name that has no UTF-8 form.
    const std::optional<std::string_view> text = _PyUtf8Of(qualname);
    const std::string_view dot = _CommonDefines::_CHAR_SIGN_DOT;
    const nb::object first =
        text ? nb::object() : nb::object(qualname.attr("split")(nb::str(dot.data(), dot.size()))[0]);
    for (const std::string& name : AtDefaultClassNames()) {
        if (text ? text->substr(0, text->find(dot)) == name : first.equal(nb::str(name.c_str())))
            return true;
    }
    return false;
}

nb::object _AppTaskDefaultClassNames() {
    nb::list names;
    for (const std::string& name : AtDefaultClassNames())
        names.append(nb::str(name.c_str()));
    return names;
}

void _AppTaskInit(h self_, h uta_, h xtCfg_) {
    for (const _PySlotName& field : kAppTaskFieldSlots)
        field.Set(self_, nb::none());
    if (!_IsInterfaceInstance(uta_, _AtClass(_EAtClass::eIUTAgent))) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00970);
        return;
    }
    if (_AtShutdownUnderWay())
        return;
    const bool bLcErrorFree = _PyTruth(_FwApiDirectorAP::_APIsLcErrorFree());
    if (_AtShutdownUnderWay()) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00164, _AtText(_EFwPhraseID::eLogMsg_AppTask_TID_028));
        return;
    }
    if (!bLcErrorFree) {
        logapi::_XLogErrorEC(_EFwErrorCode::UE_00163, _AtText(_EFwPhraseID::eLogMsg_AppTask_TID_027));
        return;
    }
    const nb::object xf = uta_.attr(_PyName("_xtInst"));
    kAppTaskFieldSlots[1].Set(self_, xf);
    const std::string cn = AtTypeName(self_);
    AtCfgState state;
    try {
        if (!AtCheckConfig(xf, xtCfg_, cn, state)) {
            kAppTaskFieldSlots[1].Set(self_, nb::none());
            state.Release();
            return;
        }
        if (!AtConnect(self_, uta_, xtCfg_, cn, state))
            state.Release();
    } catch (...) {
        state.Release();
        throw;
    }
}

}  // namespace velmor
