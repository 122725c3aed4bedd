// The task manager's application-task operations: start (creating the driver on the
// first start), stop or cancel, and join through the task's connection, and the profile
// of a new driver.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iflcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <exception>
#include <mutex>

namespace nb = nanobind;

namespace velmor {
namespace {

std::mutex tdirXTaskKitMtx;
_TaskDirectorImpl::_XTaskDriverKit tdirXTaskKit VELMOR_GUARDED_BY(tdirXTaskKitMtx);

// Hands out a copy, so the kit's callables are called with no lock held. A kit replaced during a
// start takes effect at the next call here, so one start can take its profile callable from one
// kit and its thread callable from the next.
_TaskDirectorImpl::_XTaskDriverKit TDirXTaskKit() {
    std::lock_guard lock(tdirXTaskKitMtx);
    return tdirXTaskKit;
}

constexpr long long TDirXTaskRight(_ETaskRightFlag flag_) {
    return static_cast<long long>(flag_);
}

// The application task object behind the agent, as the reports name it.
std::string TDirXTaskAgentText(const std::shared_ptr<_IUTAgent>& agent_) {
    // Turning the host object into text needs an attached thread. Where the thread can't run host
    // code, or there is no agent, the text is empty and the report goes out without a name.
    _AttachScope attached;
    if (!attached.canRun() || !agent_)
        return {};
    try {
        return _PyText(nb::str(agent_->_xtInst()));
    } catch (const nb::python_error&) {
        // A text conversion that raises must not replace the error being reported, so it is
        // dropped and the name stays empty.
        return {};
    }
}

bool TDirXTaskShutdownUnderWay() {
    const std::shared_ptr<_HCSLZ> flags = _FwSSCommon::_HMDivCF();
    // No flags object counts as no shutdown under way.
    return flags && flags->_HMLZAC();
}

}  // namespace

// Replaces the kit whole, so a reader gets either the old pair of callables or the new one. An
// empty callable is allowed: the profile and thread steps test for it before the call.
void _TaskDirectorImpl::_SetXTaskDriverKit(_XTaskDriverKit kit_) {
    std::lock_guard lock(tdirXTaskKitMtx);
    tdirXTaskKit = std::move(kit_);
}

// Frame shared by start, stop and join: bookmarks the current task, runs the body on the calling
// thread before it returns, and sorts what it throws. An exception the host can wrap goes to
// _HandleVmoBaseXcp and the request returns normally, so a caller's result keeps the value it had
// when the body broke off. Any other exception is rethrown.
void _TaskDirectorImpl::RunXTaskRequest(_EFwApiBookmarkID bookmark_,
                                        const std::function<void(const std::shared_ptr<_AbsCoreTask>&)>& body_) {
    // Declared before the reset guard, which refers to it and must be destroyed first.
    std::shared_ptr<_AbsCoreTask> bookmarked;
    // Reset on every way out: a stale request bookmark would make a later foreign
    // exception of this task count as the manager's own failure.
    struct Reset {
        _TaskDirectorImpl& mgr;
        std::shared_ptr<_AbsCoreTask>& task;
        ~Reset() {
            if (task)
                (void)mgr._BookmarkCurTask(_EFwApiBookmarkID::eNA, task);
        }
    } reset{*this, bookmarked};
    std::optional<_TDirForeignXcp> wrapped;
    try {
        // If this call throws, the task stays null: the guard then has nothing to reset and the
        // handler is given a null task.
        bookmarked = _BookmarkCurTask(bookmark_);
        body_(bookmarked);
    } catch (...) {
        wrapped = host_->WrapCurrentXcp();
        if (!wrapped)
            throw;
    }
    // Handled after the catch block has ended but before the guard runs, so the request's bookmark
    // is still set while the exception is being handled.
    if (wrapped)
        _HandleVmoBaseXcp(*wrapped, false, bookmarked);
}

// Starts the task behind the connection. One that already has a UID has a driver, which is started
// by that id; otherwise a profile is made and a driver is created from it. Answers false when the
// API is unavailable, the connection is null or not connected, the precheck refuses, or no driver
// comes about.
bool _TaskDirectorImpl::_StartUTask(std::shared_ptr<_IUTaskConn> utConn_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_) {
    if (_isApiNotAvailable())
        return false;
    if (!utConn_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00266);
        return false;
    }
    if (!utConn_->_isUTConnected()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00267);
        return false;
    }
    bool result = false;
    RunXTaskRequest(_EFwApiBookmarkID::eXTaskApiRequestStart, [&](const std::shared_ptr<_AbsCoreTask>&) {
        const std::optional<long long> taskUID = utConn_->_taskUID();
        const std::shared_ptr<_ITaskConfig> config = utConn_->_taskConfig();
        // A synchronous task runs on the calling thread: its driver encloses it.
        const std::optional<long long> enclThread =
            !taskUID && config && config->isSyncTask() ? host_->CurThreadUID() : std::nullopt;
        // An existing driver is checked by its id, a new one by the thread it would enclose, which
        // is none for an asynchronous task. A refusal leaves the result false and logs nothing
        // more here.
        const bool accepted = taskUID ? _PrecheckByTaskID(*taskUID) : _PrecheckByDescription(std::nullopt, enclThread);
        if (!accepted)
            return;
        if (taskUID) {
            result = _StartTask(*taskUID, tskOpPCheck_, true);
            return;
        }
        // A null profile has been reported by its maker already. It falls through to a null
        // driver, so the start answers false and UE_00274 is logged as well.
        const std::unique_ptr<_TDirProfile> profile = _CreateXTaskProfile(utConn_, enclThread);
        std::shared_ptr<_AbsCoreTask> driver;
        if (profile && profile->isTaskProfile()) {
            driver = _CreateStartProfiledTask(*profile, true, tskOpPCheck_);
        } else if (profile) {
            // The callable is copied out of the kit, and the lambda uses that copy. With no thread
            // callable set the lambda yields null instead of calling an empty function.
            const auto threadOf = TDirXTaskKit().thread;
            driver = _CreateStartThread(
                profile.get(), enclThread, [&]() { return threadOf ? threadOf(*profile) : nullptr; }, true, tskOpPCheck_);
        }
        // With no driver made from it, the profile is cleaned up here before its owner goes out of
        // scope.
        if (profile && !driver)
            profile->CleanUp();
        // A synchronous driver has run its whole life by now: a failed one failed the start.
        // An asynchronous start ends with the handshake, and a failure after it, which the
        // task may reach before this thread reads its state, is the task's, not the start's.
        const bool bFailed = driver && driver->isFailed();
        // For example, a driver that is already failed gives false for a synchronous task and true
        // for an asynchronous one, though UE_00275 is logged for both. A missing config counts as
        // asynchronous.
        result = driver && !(bFailed && config && config->isSyncTask());
        // During a shutdown the two error logs are left out. The result is already set, so the
        // answer is the same.
        if (TDirXTaskShutdownUnderWay())
            return;
        const std::string_view none = _CommonDefines::_STR_EMPTY;
        if (!driver)
            logapi::_LogErrorEC(_EFwErrorCode::UE_00274, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_018), none));
        else if (bFailed)
            logapi::_LogErrorEC(_EFwErrorCode::UE_00275, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_019), none));
    });
    return result;
}

// Stops or cancels the driver by its id. The bookmarked task is passed on as the one that asks for
// the stop.
bool _TaskDirectorImpl::_StopUTask(std::shared_ptr<_IUTaskConn> utConn_, bool bCancel_, bool bCleanupDriver_,
                                   std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_) {
    if (_isApiNotAvailable())
        return false;
    if (!utConn_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00271);
        return false;
    }
    if (!utConn_->_isUTConnected()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00272);
        return false;
    }
    std::optional<long long> taskUID;
    std::optional<long long> answer;
    RunXTaskRequest(_EFwApiBookmarkID::eXTaskApiRequestStop, [&](const std::shared_ptr<_AbsCoreTask>& bookmarked_) {
        const std::shared_ptr<_ITaskConfig> config = utConn_->_taskConfig();
        const bool bTeardown = config && config->isTeardownPhaseEnabled();
        taskUID = utConn_->_taskUID();
        if (taskUID)  // a driver with a tear-down phase is never cleaned up by its stop
            answer = _StopTaskByID(*taskUID, bCancel_, !bTeardown && bCleanupDriver_, tskOpPCheck_, bookmarked_, true);
    });
    // Without a UID there is no driver to stop, which counts as success. Otherwise what matters is
    // that the stop gave an answer, not which one: an answer of zero is still true, while none,
    // also after a handled exception, is false.
    return !taskUID || answer.has_value();
}

bool _TaskDirectorImpl::_JoinUTask(std::shared_ptr<_IUTaskConn> utConn_, std::optional<_Timeout> timeout_,
                                   std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_) {
    if (_isApiNotAvailable())
        return false;
    if (!utConn_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00273);
        return false;
    }
    // Unlike start and stop, a join on a connection that is not connected answers false without a
    // report.
    if (!utConn_->_isUTConnected())
        return false;
    bool result = false;
    RunXTaskRequest(_EFwApiBookmarkID::eXTaskApiRequestJoin, [&](const std::shared_ptr<_AbsCoreTask>& bookmarked_) {
        const std::optional<long long> taskUID = utConn_->_taskUID();
        // A task that has no driver yet has nothing to wait for, so the join succeeds at once. The
        // timeout pointer refers to this method's own parameter and is good for this call only;
        // null means that no timeout was given.
        result = !taskUID || _JoinTask(*taskUID, timeout_ ? &*timeout_ : nullptr, tskOpPCheck_, bookmarked_);
    });
    return result;
}

// ---- The driver's profile.

std::optional<long long> _TaskDirectorImpl::_XTaskRightsOf(std::optional<long long> rightsMask_) {
    // No mask means the plain application-task right. The core-task bit is refused with none,
    // which makes the profile null; any other mask is kept and gains the eXTaskTask bit.
    long long mask = rightsMask_.value_or(TDirXTaskRight(_ETaskRightFlag::eAppTask));
    if ((mask & TDirXTaskRight(_ETaskRightFlag::eCoreTask)) != 0) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00314);
        return std::nullopt;
    }
    mask |= TDirXTaskRight(_ETaskRightFlag::eXTaskTask);
    return mask;
}

// Makes the profile through the kit's callable and checks it before handing it over. The caller
// owns the result; null means failure, and each failure that doesn't throw has been logged by
// then.
std::unique_ptr<_TDirProfile> _TaskDirectorImpl::_CreateXTaskProfile(const std::shared_ptr<_IUTaskConn>& utConn_,
                                                                     std::optional<long long> enclThreadUID_,
                                                                     std::optional<long long> rightsMask_) {
    if (!utConn_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00276);
        return nullptr;
    }
    const std::shared_ptr<_IUTAgent> agent = utConn_->_utAgent();
    if (!agent) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00277);
        return nullptr;
    }
    const std::optional<long long> rights = _XTaskRightsOf(rightsMask_);
    if (!rights)
        return nullptr;
    const std::shared_ptr<_ITaskConfig> config = utConn_->_taskConfig();
    const bool bQueued = config && (config->isInternalQueueEnabled() || config->isExternalQueueEnabled());
    const _XTaskDriverKit kit = TDirXTaskKit();
    std::unique_ptr<_TDirProfile> profile;
    if (!kit.profile) {
        if (bQueued)
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00279);  // no app-task runnable yet
    } else {
        try {
            profile = kit.profile(utConn_, enclThreadUID_, bQueued, *rights);
        } catch (...) {
            // Outside release mode the exception goes on to the caller, where a start passes it
            // through RunXTaskRequest. In release mode it is reported and the profile stays null,
            // which leads to the UE_00092 error below.
            if (!logapi::_IsReleaseModeEnabled())
                throw;
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00280);
        }
    }
    // A profile that is invalid or not meant for driving an application task must not reach the
    // driver's creation. It is cleaned up before it is released, and the null pointer then also
    // triggers the general error.
    if (profile && !(profile->isValid() && profile->isDrivingXTaskTaskProfile())) {
        logapi::_LogImplErrorEC(_EFwErrorCode::FE_00689,
                                _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_010), TDirXTaskAgentText(agent)));
        profile->CleanUp();
        profile.reset();
    }
    if (!profile)
        logapi::_LogErrorEC(_EFwErrorCode::UE_00092,
                            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_002), TDirXTaskAgentText(agent)));
    return profile;
}

}  // namespace velmor
