#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore.hpp"

#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore_seam.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapiexit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/held_interrupt.hpp"
#include "velmorrte/support/seam_slot.hpp"
#include "velmorrte/support/text_format.hpp"

#include <atomic>
#include <filesystem>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

_SeamSlot<_FwApiStartSeam> fwApiCoreSeam;

constexpr const char* kFwApiCoreInterruptedUndone =
    "The framework's start was interrupted by {0}: the framework is stopped and joined, and the start did not happen.";
constexpr const char* kFwApiCoreInterruptedRefused = "The framework's start was interrupted by {0}, and it was refused.";
constexpr const char* kFwApiCoreByCtrlC = "Ctrl-C";
constexpr const char* kFwApiCoreByHandler = "a signal handler's exception, raised after the start";

// Set from the director test to the end of the creation, so that two starts at once
// cannot both pass the test and create two frameworks.
std::atomic<bool> fwApiCoreStarting{false};

class FwApiCoreStartClaim {
public:
    FwApiCoreStartClaim() : bOwned_(!fwApiCoreStarting.exchange(true, std::memory_order_acq_rel)) {}
    ~FwApiCoreStartClaim() {
        if (bOwned_)
            fwApiCoreStarting.store(false, std::memory_order_release);
    }
    FwApiCoreStartClaim(const FwApiCoreStartClaim&) = delete;
    FwApiCoreStartClaim& operator=(const FwApiCoreStartClaim&) = delete;
    [[nodiscard]] bool owned() const noexcept { return bOwned_; }

private:
    const bool bOwned_;
};

void FwApiCoreRefuse(_EFwErrorCode code_, const std::string& msg_) { logapi::_XLogErrorEC(code_, msg_); }

// Whether a keyboard interrupt ended the wait for the start record's semaphore: only a
// handler installed during the start raises one here, the others are held.
bool FwApiCoreTakeSyncSem(_PySemaphore& sem_) {
    try {
        (void)sem_.Acquire(true, std::nullopt);  // detached; signals every 100 ms
        return false;
    } catch (const nb::python_error& e) {
        if (!e.matches(PyExc_KeyboardInterrupt))
            throw;
        return true;
    }
}

// A start that a signal interrupted ends what it started: a Ctrl-C is booked, and a
// framework that came up is stopped and joined as a Ctrl-C in its join would end it.
// One line says so; the join's lifecycle result would call a start that did not happen
// a success, and is left out.
void FwApiCoreEndInterruptedStart(bool bStarted_, bool bCtrlC_) {
    const char* const cause = bCtrlC_ ? kFwApiCoreByCtrlC : kFwApiCoreByHandler;
    if (bCtrlC_)
        _FwSSCommon::_BookKBI(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_KeyboardInterrupt),
                                          "_FwApiCore", "FwApiStartVmoFW"));
    if (!bStarted_) {
        vlogapi::_LogUrgentWarning(_FormatText(kFwApiCoreInterruptedRefused, cause), true);
        return;
    }
    vlogapi::_LogUrgentWarning(_FormatText(kFwApiCoreInterruptedUndone, cause), true);
    _LcFailure::_SkipRunResult();
    (void)_FwApiDirectorAP::_APStopFW();
    (void)_FwApiDirectorAP::_APJoinFW();
}

std::shared_ptr<_FwStartupRules> FwApiCoreCreateStartupPolicy(const _FwApiStartSeam& seam_, long long ppass_) {
    const nb::int_ pass(ppass_);
    return seam_.createStartupPolicy ? seam_.createStartupPolicy(pass) : _LcManager::_CreateStartupPolicy(pass);
}

std::shared_ptr<_LcManager::_FwApiReturnRecord> FwApiCoreCreateLcDirector(const _FwApiStartSeam& seam_,
                                                                          std::shared_ptr<_FwStartupRules> policy_,
                                                                          nb::handle startOptions_) {
    return seam_.createLcDirector ? seam_.createLcDirector(std::move(policy_), startOptions_)
                                  : _LcManager::_CreateLcDirector(std::move(policy_), startOptions_);
}

// The options are the lifecycle manager's to read: a stand-in for it reads them itself.
bool FwApiCoreRefusesOptions(const _FwApiStartSeam& seam_, const std::shared_ptr<_FwStartupRules>& policy_,
                             nb::handle options_) {
    return !seam_.createLcDirector && _LcManager::_RefuseStartOptions(policy_, options_);
}

bool FwApiCoreAsk(const std::function<bool()>& seamed_, bool (*real_)()) { return seamed_ ? seamed_() : real_(); }

}  // namespace

_FwApiStartSeam _SetFwApiStartSeam(_FwApiStartSeam seam_) { return fwApiCoreSeam.Exchange(std::move(seam_)); }

// ---- The forwards.

nb::object _FwApiCore::FwApiIsLcErrorFree() { return _FwApiDirectorAP::_APIsLcErrorFree(); }
bool _FwApiCore::FwApiIsFwAvailable() { return _FwApiDirectorAP::_APIsFwApiDirected(); }
nb::object _FwApiCore::FwApiIsXTaskRunning(nb::handle xtUID_) { return _FwApiDirectorAP::_APIsXTaskRunning(xtUID_); }
bool _FwApiCore::FwApiIsFTPythonVersion() { return _SystemInfo::_IsPyVersionSupportedOfficialFTPython(); }
nb::object _FwApiCore::FwApiGetLcFailure() { return _FwApiDirectorAP::_APGetLcFailure(); }
std::string _FwApiCore::FwApiGetVelmorFeVer() { return _FwVersion::_GetFeVersionInfo(false, true); }
std::string _FwApiCore::FwApiGetVelmorRteVer() { return _FwVersion::_GetRteVersionInfo(false, true); }
std::string _FwApiCore::FwApiGetPythonVer() { return _SystemInfo::_GetPythonVer(); }
std::string _FwApiCore::FwApiGetPlatform() { return _SystemInfo::_GetPlatform(); }
int _FwApiCore::FwApiAvailableCpuCoresCount() { return _SystemInfo::_GetCpuCoresCount(); }
nb::object _FwApiCore::FwApiStopVmoFW() { return _FwApiDirectorAP::_APStopFW(); }
nb::object _FwApiCore::FwApiJoinVmoFW() { return _FwApiDirectorAP::_APJoinFW(); }
nb::object _FwApiCore::FwApiJoinTasks(nb::handle tasks_, nb::handle timeout_) {
    return _FwApiDirectorAP::_APJoinTasks(tasks_, timeout_);
}
nb::object _FwApiCore::FwApiJoinProcesses(nb::handle procs_, nb::handle timeout_) {
    return _FwApiDirectorAP::_APJoinProcesses(procs_, timeout_);
}
nb::object _FwApiCore::FwApiTerminateProcesses(nb::handle procs_) {
    return _FwApiDirectorAP::_APTerminateProcesses(procs_);
}

// ---- The start.

nb::object _FwApiCore::_NormalizeStartOptions(nb::handle startOptions_) {
    if (!PyUnicode_Check(startOptions_.ptr()))
        return nb::borrow(startOptions_);
    nb::object words = _PyChecked(PyUnicode_Split(startOptions_.ptr(), nullptr, -1));
    return PyList_GET_SIZE(words.ptr()) == 0 ? nb::none() : words;
}

long long _FwApiCore::_DeriveOwnerPass(nb::handle startOptions_) {
    const nb::object file = nb::module_::import_(modpath::fwapicore).attr("__file__");
    const std::string path = nb::str(file).c_str();
    const std::string dirName = std::filesystem::path(path).parent_path().filename().string();
    const std::int64_t first = _TimeKitHashOf(nb::make_tuple(file, nb::str(dirName.data(), dirName.size())));
    if (!PyList_Check(startOptions_.ptr()) || PyList_GET_SIZE(startOptions_.ptr()) == 0)
        return first;
    nb::object copy = _PyChecked(PySequence_List(startOptions_.ptr()));
    _PyCheckedStatus(PyList_Append(copy.ptr(), nb::int_(first).ptr()));
    return _TimeKitHashOf(copy);
}

bool _FwApiCore::FwApiStartVmoFW(nb::handle startOptions_) {
    return _WithHeldInterrupt([startOptions_] {
        bool bInterrupted = false;
        const bool bStarted = StartHeld_(startOptions_, bInterrupted);
        // Armed first: a signal handler run below may raise past the rest.
        if (bStarted)
            _FwApiExitGuard::_Register();
        // Taken here, not where it arrived: nothing of the start is cut short. A handler's
        // held exception ends the start as a Ctrl-C does, and is raised after it.
        const bool bCtrlC = _HeldInterrupt::Take() || bInterrupted;
        if (!bCtrlC && !_HeldInterrupt::IsRaisedHeld())
            return bStarted;
        FwApiCoreEndInterruptedStart(bStarted, bCtrlC);
        return false;
    });
}

bool _FwApiCore::StartHeld_(nb::handle startOptions_, bool& bInterrupted_) {
    const _FwApiStartSeam seam = fwApiCoreSeam.Get();
    const std::string rteVer = FwApiGetVelmorRteVer();
    if (!FwApiCoreAsk(seam.isPyVersionSupported, &_SystemInfo::_IsPyVersionSupported)) {
        FwApiCoreRefuse(_EFwErrorCode::UE_00160, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwApiCore_TID_014), rteVer));
        return false;
    }
    // Frozen from here on, whatever becomes of this start.
    const std::shared_ptr<_FwRteSetup> rteCfg = _FwRteSetup::_GetInstance(true);
    if (!rteCfg->_isValid()) {
        FwApiCoreRefuse(_EFwErrorCode::UE_00210,
                        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwApiCore_TID_016), rteCfg->_ToString()));
        return false;
    }
    if (FwApiCoreAsk(seam.isGilDisabled, &_SystemInfo::_IsGilDisabled) &&
        !FwApiCoreAsk(seam.isPyVersionSupportedFTPython, &_SystemInfo::_IsPyVersionSupportedFTPython)) {
        FwApiCoreRefuse(_EFwErrorCode::UE_00161, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwApiCore_TID_017),
                                                             _SystemInfo::_GetPythonVer(), rteVer));
        return false;
    }
    std::shared_ptr<_LcManager::_FwApiReturnRecord> record;
    {
        const FwApiCoreStartClaim claim;
        if (!claim.owned() || _FwApiDirectorAP::_APIsFwApiDirected()) {
            FwApiCoreRefuse(_EFwErrorCode::UE_00001, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwApiCore_TID_001));
            return false;
        }
        const nb::object options = _NormalizeStartOptions(startOptions_);
        // Refused here with the reason the application can act on: the lifecycle manager
        // would refuse the kind too, but only with an internal check and its own failure.
        if (!_FwSChoicesImpl::_IsStartOptionsKind(options))
            return false;
        const long long ppass = _DeriveOwnerPass(options);
        std::shared_ptr<_FwStartupRules> policy = FwApiCoreCreateStartupPolicy(seam, ppass);
        if (!policy)
            return false;  // the lifecycle manager reported it
        // Refused before anything is made, so that a corrected start may follow.
        if (FwApiCoreRefusesOptions(seam, policy, options))
            return false;
        record = FwApiCoreCreateLcDirector(seam, std::move(policy), options);
        if (!record) {
            FwApiCoreRefuse(_EFwErrorCode::UE_00162, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_FwApiCore_TID_004));
            return false;
        }
    }
    if (const std::shared_ptr<_PySemaphore>& sem = record->syncSem())
        bInterrupted_ = FwApiCoreTakeSyncSem(*sem);
    return true;
}

}  // namespace velmor
