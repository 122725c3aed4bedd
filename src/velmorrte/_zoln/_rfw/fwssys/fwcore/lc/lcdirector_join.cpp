// The lifecycle manager's join of the framework: the request, the wait the runtime
// policy asks for, the pre-shutdown, the guard thread's end and the release.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_kpi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/pykit/held_interrupt.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <string>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr long long kLcdjoinPollMS = 100;
constexpr long long kLcdjoinGuardPollMS = 20;
constexpr long long kLcdjoinPreGuardJoinSleepMS = 200;
constexpr long long kLcdjoinMinDurationMS = 100;  // a mode's duration shows only above this

// The text form of each item of a host list, joined by the shared separator.
std::string LcdjoinListText(nb::handle items_) {
    const std::string sep = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_027);
    std::string text;
    for (nb::handle item : items_) {
        if (!text.empty())
            text += sep;
        text += _PyStrText(item);
    }
    return text;
}

// Whether the calling thread hosts a task the framework still drives, one the monitor
// supervises or not (a task without a queue has no life-sign block): the join would
// wait for the very thread it runs on.
bool LcdjoinOnLiveTaskThread() {
    const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
    const std::shared_ptr<_AbsCoreTask> task = tmgr ? tmgr->_GetCurTask(false) : nullptr;
    return task && !task->isAutoEnclosed() && !task->isTerminated();
}

// What the waiting phase carries from one pass to the next.
struct LcdjoinWait {
    bool bTerminal = false;
    bool bForced = false;
    bool bStop = false;
    bool bInternalStop = false;
    std::string defaultNote;
};

}  // namespace

void _LcManager::BookKbi_(const std::string& what_) {
    _FwSSCommon::_BookKBI(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_KeyboardInterrupt), _MSG_PREFIX(), what_));
}

std::optional<std::string> _LcManager::BookKbiOr_(std::exception_ptr xcp_, const std::string& what_) {
    try {
        std::rethrow_exception(xcp_);
    } catch (const nb::python_error& e) {
        if (e.matches(PyExc_KeyboardInterrupt)) {
            BookKbi_(what_);
            return std::nullopt;
        }
        return std::string(nb::str(e.value()).c_str());
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string();
    }
}

nb::object _LcManager::_JoinFW() {
    if (_ts() != _ELcScope::eFullIPC)
        return nb::bool_(true);
    // No signal cuts the join short: a Ctrl-C is booked where the join takes it, a
    // handler's exception leaves after the whole join, and the framework's end is still
    // waited for.
    return _WithHeldInterrupt([this] {
        if (!JoinFW_())
            return nb::bool_(false);
        _LogValue mainXT = _m();
        if (mainXT.isNone())
            mainXT = GetMainXTask_();
        if (!mainXT.isNone())
            (void)_PyObjectOf(mainXT).attr("DetachFromFW")();
        return nb::bool_(true);
    });
}

bool _LcManager::JoinFW_(bool bInternalRequest_) {
    // The release at the end may drop the singleton's reference to this object.
    const std::shared_ptr<_FwApiDirector> keepAlive = weak_from_this().lock();
    const std::shared_ptr<_LcWarden> gi = gi_.load();
    const std::shared_ptr<_LcMonitorImpl> mi = mi_.load();
    if (hpDivBD_() || !gi || !mi)
        return _LcFailure::IsLcErrorFree();

    // Decided under the locks, reported after them.
    enum class _Refusal { eNone, eAttachedThread, eRepeatInternal, eRepeatApi };
    _Refusal refusal = _Refusal::eNone;
    bool bWait = false;
    bool bStopMissing = false;
    bool bLogRequest = false;
    {
        _LcRecLockHold holdApi(la_.load());
        if (mi->_isCurThreadAttachedToFW() || LcdjoinOnLiveTaskThread()) {
            refusal = _Refusal::eAttachedThread;
        } else {
            _LcRecLockHold holdMarkers(ld_.load());
            const std::shared_ptr<_LcSDHelper> sdh = sdh_.load();
            if (!sdh)
                return _LcFailure::IsLcErrorFree();  // released meanwhile
            if (sdh->_isJoinRequestSubmitted()) {
                refusal = bInternalRequest_ ? _Refusal::eRepeatInternal : _Refusal::eRepeatApi;
            } else {
                sdh->_SetJoinRequest(bInternalRequest_);
                bLogRequest = !bInternalRequest_ && !rs_->_HMLZAC();
                if (sdh->_isStopRequestSubmitted())
                    bWait = !bInternalRequest_;
                else if (!bInternalRequest_)
                    bWait = true;
                else
                    bStopMissing = true;
            }
        }
    }
    switch (refusal) {
    case _Refusal::eAttachedThread:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00103,
                            _KitText(_EFwPhraseID::eLogMsg_LcManager_TID_010, _PyCurThread().attr("name")));
        return false;
    case _Refusal::eRepeatInternal:
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00561);
        return false;
    case _Refusal::eRepeatApi:
        logapi::_LogErrorEC(_EFwErrorCode::UE_00209, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_037));
        return false;
    case _Refusal::eNone:
        break;
    }
    if (bLogRequest)
        vlogapi::_LogKPI(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_043), true);
    if (bStopMissing) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00562);
        (void)StopFW_(true);
    }

    if (bWait)
        JoinWait_();
    if (!rs_->_HMLZAC())
        HMDivDA_();
    JoinGuard_(gi);

    const std::shared_ptr<_LcPhase> phase = lcPhase_();
    if (!phase || (!phase->isLcStopped() && !phase->isLcFailed()))
        (void)SetLcOpState_(_ELcCompID::eLcDirector, false);
    CleanUpByOwnerRequest(pp_);
    _LcFailure::_PrintLcResult();
    _LogRDBroker::_GetInstance()->_CloseSinks();  // the result was the log's last line
    return _LcFailure::IsLcErrorFree();
}

void _LcManager::JoinGuard_(const std::shared_ptr<_LcWarden>& gi_) {
    const std::shared_ptr<_LcXPhaseHistory> xh = xh_.load();
    for (bool bEntered = false;;) {
        try {
            if (!std::exchange(bEntered, true)) {
                if (xh)
                    xh->_AddExecutionState(_ELcXPhase::eJoinPhase, xd_.get());
                _TaskKit::SleepMS(kLcdjoinPreGuardJoinSleepMS);
            }
            // Polled first, so that on the main thread an interrupt reaches this wait: the
            // guard thread's own join blocks without looking at signals.
            while (gi_->_isThreadRunning())
                (void)gi_->_RestWhileThreadRuns(kLcdjoinGuardPollMS);  // a step that the thread's end cuts short
            gi_->_GJoin();
            if (xh)
                xh->_AddExecutionState(_ELcXPhase::eJoinPassed, xd_.get());
            // What the join took while held, its shutdown included; what a signal
            // handler raises here is reported as an exception of this join.
            if (_HeldInterrupt::Take())
                BookKbi_(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_066));
            return;
        } catch (...) {
            // An interrupt that a handler installed during the join raised is booked, and
            // the framework's end still waited for: what follows releases the framework.
            const std::optional<std::string> xcpText =
                BookKbiOr_(std::current_exception(), _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_066));
            if (!xcpText)
                continue;
            vlogapi::_LogUrgentWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_075), *xcpText), true);
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00965);
            return;
        }
    }
}

void _LcManager::JoinWait_() {
    // Only the tasks' ends or a stop end it: the interpreter's exit may stop the framework.
    const _FwWaitScope waiting;
    const std::shared_ptr<_FwRteSetup> cfg = _FwRteSetup::_GetInstance();
    LcdjoinWait w;
    w.bTerminal = cfg && cfg->_isTerminalModeEnabled();
    w.bForced = cfg && cfg->_isForcedAutoStopEnabled();
    if (cfg && cfg->_isAutoStopEnabledByDefault())
        w.defaultNote = _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_079);
    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
    const auto logKpi = [](std::string msg_) { vlogapi::_LogKPI(msg_, true); };
    const auto text = [](_EFwPhraseID id_) { return _FwTDbCore::GetText(id_); };

    try {
        bool bShutdownSeen = false;
        for (long long passes = 0;; ++passes) {
            if (rs_->_HMLZBB()) {
                bShutdownSeen = true;
                _TaskKit::SleepMS(kLcdjoinPollMS);
                --passes;  // no pass through the task check
                continue;
            }
            if (!bShutdownSeen)
                bShutdownSeen = rs_->_HMLZAJ();
            if (bShutdownSeen)
                break;
            const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
            if (!tmgr) {
                vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00564);
                break;
            }
            const nb::object running = tmgr->_GetXTasks(true, true);
            const nb::object tasks = running.is_none() ? nb::object(nb::list()) : nb::object(running[0]);
            const size_t n = tasks.is_none() ? 0 : nb::len(tasks);
            const bool bFirst = passes == 0;
            bool bWaitFlag = false;
            if (w.bTerminal) {
                bWaitFlag = true;
                if (bFirst) {
                    if (kpi)
                        (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eTerminalModeStart));
                    logKpi(n > 0 ? _FormatText(text(_EFwPhraseID::eLogMsg_LcManager_TID_055), n, LcdjoinListText(tasks))
                                 : text(_EFwPhraseID::eLogMsg_LcManager_TID_054));
                }
            } else if (w.bForced) {
                logKpi(n > 0 ? _FormatText(text(_EFwPhraseID::eLogMsg_LcManager_TID_050), LcdjoinListText(tasks))
                             : text(_EFwPhraseID::eLogMsg_LcManager_TID_052));
            } else {
                bWaitFlag = n > 0;
                if (bFirst) {
                    if (kpi)
                        (void)kpi->AddKPI(_LcKpiMember(_ELcKpiID::eAutoStopEnabledStart));
                    logKpi(n > 0 ? _FormatText(text(_EFwPhraseID::eLogMsg_LcManager_TID_061), w.defaultNote, n,
                                               LcdjoinListText(tasks))
                                 : _FormatText(text(_EFwPhraseID::eLogMsg_LcManager_TID_053), w.defaultNote));
                }
            }
            {
                _LcRecLockHold hold(ld_.load());
                const std::shared_ptr<_LcSDHelper> sdh = sdh_.load();
                w.bStop = sdh && sdh->_isStopRequestSubmitted();
                w.bInternalStop = w.bStop && sdh->_isInternalStopRequestSubmitted();
            }
            if (bWaitFlag && !w.bStop) {
                _TaskKit::SleepMS(kLcdjoinPollMS);
                // A Ctrl-C, or a handler's exception held for after the join, ends the wait
                // as a raised one does.
                if (_HeldInterrupt::Take())
                    BookKbi_(text(_EFwPhraseID::eLogMsg_LcManager_TID_068));
                else if (!_HeldInterrupt::IsRaisedHeld())
                    continue;
                break;
            }
            JoinWaitEnd_(w.bTerminal, w.bForced, w.bStop, w.bInternalStop, w.defaultNote);
            break;
        }
    } catch (...) {
        const std::optional<std::string> xcpText =
            BookKbiOr_(std::current_exception(), text(_EFwPhraseID::eLogMsg_LcManager_TID_068));
        if (xcpText) {
            vlogapi::_LogUrgentWarning(_FormatText(text(_EFwPhraseID::eLogMsg_LcManager_TID_076), *xcpText), true);
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00963);
        }
    }
    (void)GetLogRDService_(true);
}

void _LcManager::JoinWaitEnd_(bool bTerminal_, bool bForced_, bool bStop_, bool bInternalStop_,
                              const std::string& defaultNote_) {
    const auto text = [](_EFwPhraseID id_) { return _FwTDbCore::GetText(id_); };
    if (bInternalStop_)
        return;
    if (bForced_) {
        if (bStop_)
            return;
        logapi::_LogErrorEC(_EFwErrorCode::UE_00217, text(_EFwPhraseID::eLogMsg_LcManager_TID_062));
        vlogapi::_LogKPI(text(_EFwPhraseID::eLogMsg_LcManager_TID_059), true);
        return;
    }
    if (bTerminal_ && !bStop_)
        return;
    const std::string reason = text(bStop_ ? _EFwPhraseID::eLogMsg_LcManager_TID_028 : _EFwPhraseID::eLogMsg_LcManager_TID_051);
    if (bTerminal_) {
        const std::string duration = ModeDuration_(_ELcKpiID::eTerminalModeStart, _ELcKpiID::eTerminalModeEnd);
        vlogapi::_LogKPI(_FormatText(text(_EFwPhraseID::eLogMsg_LcManager_TID_057), reason, duration), true);
        return;
    }
    const std::string duration = ModeDuration_(_ELcKpiID::eAutoStopEnabledStart, _ELcKpiID::eAutoStopEnabledEnd);
    vlogapi::_LogKPI(_FormatText(text(_EFwPhraseID::eLogMsg_LcManager_TID_060), reason, defaultNote_, duration), true);
}

std::string _LcManager::ModeDuration_(_ELcKpiID start_, _ELcKpiID end_) {
    const std::string dot(_CommonDefines::_CHAR_SIGN_DOT);
    const std::shared_ptr<_KpiLogBook> kpi = _KpiLogBook::_GetStartupKPI();
    const nb::object startID = _LcKpiMember(start_);
    if (!kpi || !kpi->IsAddedKPI(startID))
        return dot;
    const nb::object endID = _LcKpiMember(end_);
    (void)kpi->AddKPI(endID);
    const std::shared_ptr<_TimeDelta> span = kpi->GetKpiTimeDelta(endID, startID);
    if (!span)
        return dot;
    const std::shared_ptr<_TimeParts> parts = span->timeParts();
    std::string duration = dot;
    // _Compare answers -1 when the given 100 ms lie below the span.
    if (parts && parts->hasParts() && parts->_Compare(0, 0, 0, 0, kLcdjoinMinDurationMS) < 0)
        duration = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_009), parts->ToText().value_or(""));
    span->CleanUp();
    return duration;
}

}  // namespace velmor
