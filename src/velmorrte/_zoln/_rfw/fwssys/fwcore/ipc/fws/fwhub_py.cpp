// The Python class _FwHub: a framework task (its task part is a _CoreTask) that owns
// the main runnable and its task profile; construction with its set-up failures, start,
// stop, the wait for the custom set-up, the forwarding of shutdown requests and the
// clean-up. The fields are the instance's slots; the registration is ours.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/fwhub.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_class_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfwhublink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <mutex>
#include <optional>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

constexpr const char* kFwhubMpAttr = "_FwHub__mp";
constexpr const char* kFwhubMrAttr = "_FwHub__mr";

std::atomic<_SvcMainMaker> fwhubMainMaker{nullptr};
_PyProcessRef fwhubClass;

// The registered framework main, a strong reference like a class attribute. Its one
// owner constructs and cleans it up; the mutex guards the pointer, held only to read,
// set or clear it.
std::mutex fwhubSgltnMtx;
PyObject* fwhubSgltn VELMOR_GUARDED_BY(fwhubSgltnMtx) = nullptr;

bool FwhubAnyRegistered() {
    std::lock_guard lock(fwhubSgltnMtx);
    return fwhubSgltn != nullptr;
}

void FwhubRegister(h self_) {
    std::lock_guard lock(fwhubSgltnMtx);
    fwhubSgltn = self_.inc_ref().ptr();
}

// True when self_ was the registered one; its reference goes (the caller holds one).
bool FwhubUnregister(h self_) {
    {
        std::lock_guard lock(fwhubSgltnMtx);
        if (fwhubSgltn != self_.ptr())
            return false;
        fwhubSgltn = nullptr;
    }
    self_.dec_ref();
    return true;
}

// The field as the instance holds it; None also before it was ever set.
nb::object FwhubField(h self_, const char* attr_) {
    return nb::getattr(self_, attr_, nb::none());
}

nb::object FwhubRightsMask() {
    return _PyTaskRightMask(_ETaskRightFlag::eCoreTask) | _PyTaskRightMask(_ETaskRightFlag::eDieXcpTarget) |
           _PyTaskRightMask(_ETaskRightFlag::eErrorObserver) | _PyTaskRightMask(_ETaskRightFlag::eDieXcpDelegateTarget);
}

nb::object FwhubMakeRunnable(h lcMon_) {
    const _SvcMainMaker maker = fwhubMainMaker.load();
    return maker ? maker(lcMon_) : nb::none();
}

// A runnable that keeps no monitor is let go; cleaned up, so that a runnable its own
// construction completed leaves the service table free for the next framework main.
nb::object FwhubRunnableWithMonitor(h lcMon_) {
    nb::object rbl = FwhubMakeRunnable(lcMon_);
    if (rbl.is_none() || !nb::getattr(rbl, "_lcMonitorImpl", nb::none()).is_none())
        return rbl;
    if (_IsFwObject(rbl))
        (void)rbl.attr("CleanUp")();
    return nb::none();
}

void FwhubRecordSetupFailure(_EFwErrorCode setupCode_, _EFwErrorCode report_) {
    _LcFailure::CheckSetLcSetupFailure(setupCode_);
    vlogapi::_LogOEC(true, report_);
}

// Builds the runnable, its profile and the task part; the set-up failure code, or none
// with both fields' objects handed to the caller.
std::optional<_EFwErrorCode> FwhubBuild(h self_, _CoreTask& part_, h lcMon_, nb::object& rbl_, nb::object& prf_) {
    nb::dict attrs;
    const h prfClass = _CoreTaskProfileClass();
    attrs[prfClass.attr("_ATTR_KEY_TASK_RIGHTS")] = FwhubRightsMask();
    attrs[prfClass.attr("_ATTR_KEY_ON_SIZE_BLOCKING_XQUEUE")] = nb::bool_(false);
    rbl_ = FwhubRunnableWithMonitor(lcMon_);
    if (rbl_.is_none())
        return _EFwErrorCode::FE_LCSF_012;
    prf_ = prfClass(nb::arg("rbl_") = rbl_, nb::arg("tpAttrs_") = attrs);
    if (!_PyTruth(prf_.attr("isValid")))
        return _EFwErrorCode::FE_LCSF_013;
    part_._Construct(self_, {.fwtPrf = prf_, .bFwHub = true});
    if (part_.taskEmblem() != nullptr)
        return std::nullopt;
    (void)self_.attr("CleanUp")();
    return _EFwErrorCode::FE_LCSF_014;
}

void FwhubCleanUp(h self_) {
    const std::shared_ptr<_CoreTask> part = _CoreTaskOf(self_);
    const bool wasRegistered = FwhubUnregister(self_);
    // Any task part goes, also that of a failed construction (never registered): it
    // would keep its instance alive for good.
    if (part)
        part->_OwnerCleanUp();
    if (!wasRegistered)
        return;
    for (const char* attr : {kFwhubMrAttr, kFwhubMpAttr})
        if (const nb::object held = FwhubField(self_, attr); !held.is_none())
            (void)held.attr("CleanUp")();
    nb::setattr(self_, kFwhubMpAttr, nb::none());
    nb::setattr(self_, kFwhubMrAttr, nb::none());
}

std::shared_ptr<_SemaphoreBase> FwhubSemOf(h sem_) {
    return std::dynamic_pointer_cast<_SemaphoreBase>(_LockResOf(sem_));
}

nb::object MakeFwHubClass(h m_) {
    const auto opt = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", &_InitFwHub, nb::arg("lcMon_").none())},
        {"_StartFwHub", _PyMethod("_StartFwHub",
                                  [](h self, h sem) { return _StartFwHub(self, !sem.is_none(), FwhubSemOf(sem)); },
                                  nb::arg("semStart_").none())},
        {"_StopFwHub", _PyMethod("_StopFwHub", [](h self, h sem) { return _StopFwHub(self, FwhubSemOf(sem)); }, opt("semStop_"))},
        {"_FinalizeCustomSetup", _PyMethod("_FinalizeCustomSetup", &_FinalizeCustomSetup)},
        {"_ProcShutdownAction", _PyMethod("_ProcShutdownAction", &_ProcShutdownAction, nb::arg("sdAction_").none(),
                                          opt("failedCompID_"), opt("frcError_"), opt("atask_"))},
        {"_CleanUp", _PyMethod("_CleanUp", &FwhubCleanUp)},
    };
    const nb::object iface = nb::module_::import_(modpath::iffwhub).attr("_IFwHub");
    return _MakePyClass(m_, {.name = "_FwHub",
                             .bases = nb::make_tuple(_CoreTaskClass(), iface),
                             .attrs = std::move(attrs),
                             .slots = nb::make_tuple("__mp", "__mr")});
}

}  // namespace

void _SetSvcMainMaker(_SvcMainMaker maker_) noexcept {
    fwhubMainMaker.store(maker_);
}

nb::handle _FwHubClass() {
    return fwhubClass.Get();
}

void _InitFwHub(h self_, h lcMon_) {
    if (_CoreTaskOf(self_))
        throw nb::type_error("_FwHub: the object is initialised already");
    nb::setattr(self_, kFwhubMpAttr, nb::none());
    nb::setattr(self_, kFwhubMrAttr, nb::none());
    // The task part is carried from the start, not yet built: the object base counts
    // the object as not cleaned up, and the task part is set up last.
    auto part = std::make_shared<_CoreTask>();
    _InitAbsCoreTask(self_, part);
    (void)nb::module_::import_(modpath::iffwhub).attr("_IFwHub").attr("__init__")(self_);

    std::optional<_EFwErrorCode> refusal;
    std::optional<_EFwErrorCode> report;
    if (FwhubAnyRegistered()) {
        refusal = _EFwErrorCode::FE_LCSF_010;
        report = _EFwErrorCode::VFE_00079;
    } else if (!_PyIsInstance(lcMon_, nb::module_::import_(modpath::lcwatchimpl).attr("_LcMonitorImpl"))) {
        refusal = _EFwErrorCode::FE_LCSF_011;
        report = _EFwErrorCode::VFE_00080;
    }
    if (refusal) {
        (void)self_.attr("CleanUp")();
        return FwhubRecordSetupFailure(*refusal, *report);
    }

    nb::object rbl = nb::none();
    nb::object prf = nb::none();
    if (const std::optional<_EFwErrorCode> error = FwhubBuild(self_, *part, lcMon_, rbl, prf)) {
        for (const h held : {h(prf), h(rbl)})
            if (!held.is_none())
                (void)held.attr("CleanUp")();
        return FwhubRecordSetupFailure(*error, *error);
    }
    FwhubRegister(self_);
    nb::setattr(self_, kFwhubMpAttr, prf);
    nb::setattr(self_, kFwhubMrAttr, rbl);
}

bool _StartFwHub(h self_, bool bSemGiven_, std::shared_ptr<_SemaphoreBase> semStart_) {
    const std::shared_ptr<_CoreTask> part = _CoreTaskOf(self_);
    const bool bStarted = part && part->StartGiven(bSemGiven_, semStart_, nullptr, nullptr);
    if (!bStarted) {
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00002);
        return false;
    }
    // Only an accepted start gives it: the host thread at the end of the runnable's
    // pre-run checks, or the start itself when it found nothing to do.
    if (semStart_)
        (void)semStart_->Take();
    const bool bRunning = part->isRunning();
    if (!bRunning)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00003);
    return bRunning;
}

bool _StopFwHub(h self_, std::shared_ptr<_SemaphoreBase> semStop_) {
    const std::shared_ptr<_CoreTask> part = _CoreTaskOf(self_);
    const bool bAccepted = part && part->StopTask(false, std::move(semStop_), nullptr, nullptr);
    if (!bAccepted)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00004);
    return bAccepted;
}

bool _FinalizeCustomSetup(h self_) {
    const std::shared_ptr<_CoreTask> part = _CoreTaskOf(self_);
    const std::shared_ptr<_LcDelegateClient> client = _FwObjectOf<_LcDelegateClient>(self_);
    if (!part || !client || !client->_PcIsLcDelegateModeNormal()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00081);
        return false;
    }
    const nb::object rbl = FwhubField(self_, kFwhubMrAttr);
    bool bDone = false;
    if (!rbl.is_none()) {
        const nb::object card = rbl.attr("_xcard");
        long long periodMS = 0;
        if (!card.is_none())
            (void)nb::try_cast<long long>(card.attr("runPhaseFreqMS"), periodMS);
        // The runnable stops awaiting once its task thread has started the services;
        // a task that ended or a lifecycle that left its normal mode never gets there.
        while (_PyTruth(rbl.attr("_isAwaitingCustomSetup")) && part->isRunning() && client->_PcIsLcDelegateModeNormal())
            _TaskKit::SleepMS(periodMS);
        bDone = _PyTruth(rbl.attr("_isCustomSetupDone"));
    }
    if (!bDone)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00005);
    return bDone;
}

bool _ProcShutdownAction(h self_, h sdAction_, h failedCompID_, h frcError_, h atask_) {
    // Read once: a clean-up running meanwhile lets go of the field, not of this reference.
    const nb::object rbl = FwhubField(self_, kFwhubMrAttr);
    if (rbl.is_none() || rbl.attr("_rblType").is_none())
        return false;
    return _PyTruth(rbl.attr("_OnProcShutdownAction")(sdAction_, nb::arg("failedCompID_") = failedCompID_,
                                                      nb::arg("frcError_") = frcError_, nb::arg("atask_") = atask_));
}

void _BindFwHub(nb::module_& m_) {
    nb::object cls = MakeFwHubClass(m_);
    _KeepPlainTaskClass(cls);  // it adds the hub's own operations only: a task's readers may take its C++ part
    (void)fwhubClass.BindOnce(cls);
    _SetFwHubMaker(&_MakeFwHubLink);
}

}  // namespace velmor
