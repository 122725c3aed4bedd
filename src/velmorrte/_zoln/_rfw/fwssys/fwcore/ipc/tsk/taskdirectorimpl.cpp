#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>

namespace velmor {
namespace {

std::atomic<std::shared_ptr<_TaskDirectorImpl>> tdirSlot;

// The class lists: UIDs the stop-all run skipped, and task instances whose clean-up was
// postponed. One plain lock, innermost: held only to append, copy or swap.
std::mutex tdirListsMtx;
std::vector<std::shared_ptr<_AbsCoreTask>> tdirPendingCleanup VELMOR_GUARDED_BY(tdirListsMtx);

void TDirPostponeCleanup(const std::shared_ptr<_AbsCoreTask>& task_) {
    std::lock_guard lock(tdirListsMtx);
    tdirPendingCleanup.push_back(task_);
}

std::optional<_ETaskState> TDirPhaseOf(_AbsCoreTask& task_) {
    return task_.dtaskPhaseID();
}
bool TDirIsStarted(_AbsCoreTask& task_) {
    const auto phase = TDirPhaseOf(task_);
    return phase && IsStarted(*phase);
}
bool TDirIsTerminated(_AbsCoreTask& task_) {
    const auto phase = TDirPhaseOf(task_);
    return phase && IsTerminated(*phase);
}
bool TDirIsAutoEnclosed(const std::shared_ptr<_TaskEmblem>& emblem_) {
    return emblem_ && emblem_->HasMiscInfo(_TaskEmblem::_EMiscInfo::ebfAutoEnclPyThrd);
}
bool TDirIsEnclosing(const std::shared_ptr<_TaskEmblem>& emblem_) {
    return emblem_ && emblem_->isEnclosingPyThread();
}

// Leaves the bag of threads being enclosed on every way out.
class TDirBagStay {
public:
    explicit TDirBagStay(_TDirHost& host_) : host_(host_) { host_.EnterEnclosing(); }
    ~TDirBagStay() { host_.LeaveEnclosing(); }
    TDirBagStay(const TDirBagStay&) = delete;
    TDirBagStay& operator=(const TDirBagStay&) = delete;

private:
    _TDirHost& host_;
};

// The service a message peer names, or none for a peer the table does not resolve.
std::optional<_EFwsID> TDirPeerService(long long taskID_) {
    if (taskID_ == static_cast<long long>(_EMessagePeer::ePFwHub))
        return _EFwsID::eSvcMain;
    if (taskID_ == static_cast<long long>(_EMessagePeer::ePTmrMgr))
        return _EFwsID::eFwsTmrMgr;
    return std::nullopt;
}
bool TDirIsMessagePeer(long long taskID_) {
    return taskID_ <= static_cast<long long>(_EMessagePeer::ePDontCare) &&
           taskID_ >= static_cast<long long>(_EMessagePeer::ePTmrMgr);
}

bool TDirRunsService(const _TaskEntry& row_, _EFwsID service_) {
    const std::shared_ptr<_TaskEmblem> emblem = row_.teTaskEmblem();
    if (!emblem || !emblem->isValid() || !emblem->IsOfType(&IsCoreTask) || emblem->IsOfType(&IsXTaskTask))
        return false;
    // The service id may be the host's enumeration member: compared as the host compares.
    return emblem->fwSID() == _LogValue(static_cast<long long>(service_));
}

}  // namespace

// Turns a created fatal entry into what the lifecycle takes; defined with the host side.
std::shared_ptr<_FatalLog> _TDirFatalOf(const _LogValue& made_);

_ETDirRootCause _TDirRootCauseOf(bool bCausedByTMgr_, const std::optional<_TDirTaskFacts>& task_) {
    if (bCausedByTMgr_)
        return _ETDirRootCause::eTMgr;
    if (!task_ || !task_->bValid || task_->bTerminated)
        return _ETDirRootCause::eTMgr;
    if (task_->bAutoEnclosed)
        return _ETDirRootCause::eLogOnly;
    if (task_->bookmark && IsXTaskApiRequest(*task_->bookmark))
        return _ETDirRootCause::eTMgr;
    if (task_->bookmark && IsXTaskApiBeginAction(*task_->bookmark))
        return _ETDirRootCause::eLogOnly;
    return _ETDirRootCause::eFwSrv;
}

_TDirTaskFacts _TDirFactsOf(_AbsCoreTask& task_) {
    _TDirTaskFacts facts;
    facts.bValid = task_.isValid();
    if (!facts.bValid)
        return facts;
    facts.bAutoEnclosed = TDirIsAutoEnclosed(task_.taskEmblem());
    facts.bTerminated = TDirIsTerminated(task_);
    facts.bRunning = task_.isRunning();
    if (const _TaskInstHooks* hooks = _HooksOf(task_))
        facts.bookmark = hooks->_fwApiBookmark();
    return facts;
}

// ---- The singleton.

_TaskDirectorImpl::_TaskDirectorImpl(std::shared_ptr<_TDirHost> host_) : host_(std::move(host_)) {}

_TaskDirectorImpl::~_TaskDirectorImpl() = default;

std::shared_ptr<_TaskDirectorImpl> _TaskDirectorImpl::_theTMgrImpl() noexcept {
    return tdirSlot.load(std::memory_order_acquire);
}

bool _TaskDirectorImpl::_ClsDepInjection(_EDepInjCmd dinjCmd_) {
    return _ClsDepInjectionWith(dinjCmd_, IsDeInject(dinjCmd_) ? nullptr : _TDirPyHost());
}

bool _TaskDirectorImpl::_ClsDepInjectionWith(_EDepInjCmd dinjCmd_, const std::shared_ptr<_TDirHost>& host_) {
    if (IsDeInject(dinjCmd_)) {
        if (const std::shared_ptr<_TaskDirectorImpl> mgr = _theTMgrImpl())
            mgr->CleanUp();
        return !_theTMgrImpl();
    }
    const auto mgr = std::make_shared<_TaskDirectorImpl>(host_);
    const bool built = mgr->Init(mgr);
    if (!built)
        mgr->CleanUp();
    return built;
}

bool _TaskDirectorImpl::Init(const std::shared_ptr<_TaskDirectorImpl>& self_) {
    if (_theTMgrImpl() || !host_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00265);
        return false;
    }
    ma_ = _Mutex::Create();
    md_ = _Mutex::Create();
    valid_.store(true, std::memory_order_release);
    if (!EncloseCurThread(true)) {
        logapi::_XLogFatalEC(_EFwErrorCode::FE_00925, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_001));
        return false;
    }
    // Two injections racing: the one that publishes first wins, the other is refused.
    std::shared_ptr<_TaskDirectorImpl> none;
    if (!tdirSlot.compare_exchange_strong(none, self_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00265);
        return false;
    }
    _SetTTaskDirector(self_);
    return true;
}

std::shared_ptr<_ILcDelegate> _TaskDirectorImpl::_GetLcDelegate() {
    const std::shared_ptr<_TaskDirectorImpl> mgr = _theTMgrImpl();
    if (!mgr || mgr->_isInvalid())
        return nullptr;
    return mgr->_PcGetLcDelegate();
}

bool _TaskDirectorImpl::_isTMgrAvailable() const {
    return !_isApiNotAvailable();
}

std::string _TaskDirectorImpl::_PcClientName() {
    return _FwTDbCore::GetText(_EFwPhraseID::eELcCompID_TMgr);
}

void _TaskDirectorImpl::_CleanUp() {
    if (_isInvalid() || cleaning_.exchange(true, std::memory_order_acq_rel))
        return;
    std::shared_ptr<_TaskDirectorImpl> self = _theTMgrImpl();
    if (self.get() == this) {
        (void)tdirSlot.compare_exchange_strong(self, nullptr);
        if (_TTaskDirector().get() == static_cast<_ITTMgr*>(this))
            _SetTTaskDirector(nullptr);
    }
    _HMPCU();
    std::vector<_TaskTable::_Row> rows;
    std::vector<std::shared_ptr<_AbsCoreTask>> released;
    {
        _MutexScope lock(*md_);
        valid_.store(false, std::memory_order_release);
        rows = table_.Clear();
        for (const _TaskTable::_Row& row : rows)
            released.push_back(row->CleanUp());
    }
    m_.store(nullptr, std::memory_order_release);
    _LcDelegateClient::_CleanUp();
}

// ---- The table.

std::vector<_TaskTable::_Row> _TaskDirectorImpl::_Rows() {
    if (_isInvalid())
        return {};
    _MutexScope lock(*md_);
    return _isInvalid() ? std::vector<_TaskTable::_Row>() : table_.Rows();
}

_TaskTable::_Row _TaskDirectorImpl::_RowByThread(long long threadUID_) {
    if (_isInvalid())
        return nullptr;
    _MutexScope lock(*md_);
    return _isInvalid() ? nullptr : table_.ByThread(threadUID_);
}

_TaskTable::_Row _TaskDirectorImpl::_RowByName(const std::string& name_) {
    if (_isInvalid())
        return nullptr;
    _MutexScope lock(*md_);
    return _isInvalid() ? nullptr : table_.ByName(name_);
}

_TaskTable::_Row _TaskDirectorImpl::_RowByTaskID(long long taskID_, bool bDoWarn_) {
    if (_isInvalid())
        return nullptr;
    const bool peer = !_FwSSCommon::_IsSubsysMsgDisabled() && TDirIsMessagePeer(taskID_);
    _TaskTable::_Row row;
    {
        _MutexScope lock(*md_);
        if (_isInvalid())
            return nullptr;
        if (peer) {
            const std::optional<_EFwsID> service = TDirPeerService(taskID_);
            return service ? table_.First([&](const _TaskEntry& e_) { return TDirRunsService(e_, *service); }) : nullptr;
        }
        row = table_.ByUID(taskID_);
    }
    if (!row && bDoWarn_)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00027);
    return row;
}

_TaskTable::_Row _TaskDirectorImpl::CurRow() {
    const std::optional<long long> uid = host_->CurThreadUID();
    return uid ? _RowByThread(*uid) : nullptr;
}

bool _TaskDirectorImpl::_AddToTable(const std::shared_ptr<_AbsCoreTask>& taskInst_) {
    if (!taskInst_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00286);
        return false;
    }
    std::vector<_TaskTable::_Row> purged;  // let go after the lock
    _TaskTable::_EAddOutcome outcome = _TaskTable::_EAddOutcome::eNoUID;
    {
        _MutexScope lock(*md_);
        if (_isInvalid())
            return false;
        outcome = table_.Add(taskInst_, purged);
        if (outcome == _TaskTable::_EAddOutcome::eAdded && _PcIsLcDelegateModeNormal())
            if (_LcDelegateClient* client = taskInst_->_lcClient())
                client->_PcSetLcDelegate(*this);
    }
    if (outcome == _TaskTable::_EAddOutcome::eUIDTaken)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00287);
    else if (outcome == _TaskTable::_EAddOutcome::eNoUID)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00286);
    return outcome == _TaskTable::_EAddOutcome::eAdded;
}

bool _TaskDirectorImpl::_RemoveFromTable(const std::shared_ptr<_AbsCoreTask>& taskInst_) {
    if (!taskInst_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00288);
        return false;
    }
    _TaskTable::_Row removed;
    std::shared_ptr<_AbsCoreTask> released;  // let go after the lock
    {
        _MutexScope lock(*md_);
        if (_isInvalid() || table_.Remove(*taskInst_, removed) != _TaskTable::_ERemoveOutcome::eRemoved)
            return false;
        released = removed->CleanUp();
    }
    return true;
}

// ---- Enclosing.

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::EncloseCurThread(bool bAEnclosed_) {
    std::shared_ptr<_AbsCoreTask> result;
    std::optional<_TDirForeignXcp> wrapped;
    {
        _MutexScope lock(*ma_);
        try {
            std::shared_ptr<_AbsCoreTask> task = host_->CreateEnclosingTask(bAEnclosed_);
            if (task) {
                if (_AddToTable(task))
                    result = std::move(task);
                else
                    _ReleaseTaskInst(*task);
            }
        } catch (...) {
            wrapped = host_->WrapCurrentXcp();
            if (!wrapped)
                throw;  // the scope gives ma_ back on the way out
            if (!_theTMgrImpl()) {
                vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00312);
                wrapped.reset();
            }
        }
    }
    if (wrapped)
        _HandleVmoBaseXcp(*wrapped, true, nullptr);
    return result;
}

std::pair<std::shared_ptr<_TaskEmblem>, std::shared_ptr<_AbsCoreTask>> _TaskDirectorImpl::_CurTaskEmblemPair(bool bAutoEncl_) {
    _TaskTable::_Row row = CurRow();
    if (!row && bAutoEncl_ && !_isInvalid() && !host_->IsEnclosingCurThread()) {
        std::shared_ptr<_AbsCoreTask> task;
        {
            TDirBagStay inBag(*host_);
            task = EncloseCurThread(true);
        }
        if (!task && _isInvalid()) {
            return {};  // cleaned up meanwhile: a neutral answer, no failure
        } else if (!task) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00283);
            if (!_PcIsTaskDirectorFailed())
                _PcNotifyLcFailure(_ELcCompID::eTMgr, _TDirFatalOf(logapi::_CreateLogImplErrorEC(_EFwErrorCode::FE_00030)));
        } else if (const std::optional<long long> uid = task->dtaskUID()) {
            row = _RowByTaskID(*uid, true);
        }
    }
    const std::shared_ptr<_AbsCoreTask> task = row ? row->teTaskInst() : nullptr;
    const std::shared_ptr<_TaskEmblem> emblem = task ? task->taskEmblem() : nullptr;
    if (!emblem)
        return {};
    // While the coordinated shutdown runs, a supervised task that encloses its thread is
    // asked to stop the moment it asks for itself.
    const std::shared_ptr<_LcMonitorImpl> monitor = _lcMonitor();
    const _TaskInstHooks* hooks = _HooksOf(*task);
    if (!TDirIsAutoEnclosed(emblem) && TDirIsEnclosing(emblem) && monitor && monitor->_isCsdsEnabled() && hooks &&
        hooks->_hasSupervisedTLB() && !task->isInLcCeaseMode() && task->isRunning()) {
        const std::optional<_ETaskState> phase = task->_CheckSetTaskPhase(_ETaskState::ePendingStopRequest, true);
        if (!phase || !IsPendingStopRequest(*phase))
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00284);
    }
    return {emblem, task};
}

// ---- Queries.

bool _TaskDirectorImpl::_IsCurTask(long long taskID_) {
    if (_isInvalidOrFailed())
        return false;
    const auto [emblem, task] = _CurTaskEmblemPair(false);
    return emblem && task->dtaskUID() == taskID_;
}

std::shared_ptr<_TaskEmblem> _TaskDirectorImpl::_GetCurTaskEmblem() {
    if (_isApiNotAvailable())
        return nullptr;
    return _CurTaskEmblemPair(false).first;
}

std::shared_ptr<_CoreTaskError> _TaskDirectorImpl::_GetTaskError(std::optional<long long> taskID_) {
    if (_isApiNotAvailable())
        return nullptr;
    const std::shared_ptr<_AbsCoreTask> task = taskID_ ? _GetTask(*taskID_, false) : _CurTaskEmblemPair(false).second;
    return task ? task->taskError() : nullptr;
}

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::_GetTask(long long taskID_, bool bDoWarn_) {
    if (_isApiNotAvailable())
        return nullptr;
    const _TaskTable::_Row row = _RowByTaskID(taskID_, bDoWarn_);
    return row ? row->teTaskInst() : nullptr;
}

std::shared_ptr<_TaskEmblem> _TaskDirectorImpl::_GetTaskEmblem(long long taskID_, bool bDoWarn_) {
    if (_isApiNotAvailable())
        return nullptr;
    const _TaskTable::_Row row = _RowByTaskID(taskID_, bDoWarn_);
    return row ? row->teTaskEmblem() : nullptr;
}

std::optional<long long> _TaskDirectorImpl::_GetTaskID(const std::string& taskName_) {
    if (_isApiNotAvailable())
        return std::nullopt;
    const _TaskTable::_Row row = _RowByName(taskName_);
    return row ? row->teTaskID() : std::nullopt;
}

bool _TaskDirectorImpl::_HMDivCH() {
    const _HCSLZ* runState = _FwSSCommon::_PeekRunState();
    return runState != nullptr && runState->_HMLZAC();
}

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::_GetCurTask(bool bAutoEncl_) {
    if (_isInvalid())
        return nullptr;
    return _CurTaskEmblemPair(bAutoEncl_).second;
}

_TaskDirectorImpl::_XTaskSelection _TaskDirectorImpl::_SelectXTasks(bool bRunningOnly_, bool bJoinableOnly_,
                                                                     const std::optional<std::vector<long long>>& lstUIDs_) {
    _XTaskSelection selection;
    if (_isInvalid())
        return selection;
    const std::optional<long long> curThread = host_->CurThreadUID();
    const std::optional<long long> startupThread = host_->StartupThreadUID();
    const auto requested = [&](long long uid_) {
        return lstUIDs_ && std::ranges::find(*lstUIDs_, uid_) != lstUIDs_->end();
    };
    std::vector<long long> found;
    std::vector<_TaskTable::_Row> rows = _Rows();
    for (const _TaskTable::_Row& row : rows) {
        const std::optional<long long> uid = row->uidKey();
        if (!uid)
            continue;
        if (requested(*uid))
            found.push_back(*uid);
        const std::shared_ptr<_AbsCoreTask> task = row->teTaskInst();
        if (!task || !task->taskEmblem() || !row->teIsXTaskEntry())
            continue;
        const bool inPlay = bRunningOnly_ ? task->isRunning() : (TDirIsStarted(*task) && !TDirIsTerminated(*task));
        if (!inPlay || (lstUIDs_ && !requested(*uid)))
            continue;
        if (bJoinableOnly_ && !row->teIsJoinableEntry(curThread, startupThread)) {
            selection.nonJoinable.emplace().push_back(*uid);
            continue;
        }
        selection.uids.push_back(*uid);
    }
    // The warning is logged with no lock held: logging asks the manager on this thread.
    if (bJoinableOnly_ && lstUIDs_ && found.size() != lstUIDs_->size()) {
        std::string& missing = selection.missing.emplace();
        for (const long long uid : *lstUIDs_) {
            if (std::ranges::find(found, uid) != found.end())
                continue;
            if (!missing.empty())
                missing += ' ';
            missing += std::to_string(uid);
        }
        logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_016), missing));
    }
    return selection;
}

std::optional<_TaskDirectorImpl::_ProxyInfoData> _TaskDirectorImpl::_ProxyInfoReplacement() {
    if (_isInvalid())
        return std::nullopt;
    const std::optional<long long> uid = host_->CurThreadUID();
    if (const _TaskTable::_Row row = uid ? _RowByThread(*uid) : nullptr)
        return _ProxyInfoData{row->teTaskName(), row->teIsXTaskEntry()};
    if (_isInvalid())
        return std::nullopt;
    return _ProxyInfoData{host_->CurThreadName(), false};
}

std::optional<std::pair<std::string, bool>> _TaskDirectorImpl::_GetProxyInfoReplacementData() {
    const std::optional<_ProxyInfoData> data = _ProxyInfoReplacement();
    if (!data)
        return std::nullopt;
    return std::pair<std::string, bool>{data->name.value_or(std::string()), data->bXTask};
}

std::shared_ptr<_CoreTaskError> _TaskDirectorImpl::_GetTaskErrorByTID(long long taskID_) {
    if (_isInvalid())
        return nullptr;
    const _TaskTable::_Row row = _RowByTaskID(taskID_, true);
    const std::shared_ptr<_AbsCoreTask> task = row ? row->teTaskInst() : nullptr;
    return task ? task->taskError() : nullptr;
}

// ---- Lifecycle hooks.

void _TaskDirectorImpl::_SetLcMonitorImpl(std::shared_ptr<_LcMonitorImpl> lcWatchImpl_) {
    if (lcWatchImpl_ && lcWatchImpl_->isValid() && !lcWatchImpl_->_isDummyMonitor())
        m_.store(std::move(lcWatchImpl_), std::memory_order_release);
}

bool _TaskDirectorImpl::_InjectLcDelegate(std::shared_ptr<_ILcDelegate> lcDelegate_) {
    if (_isInvalid())
        return false;
    _PcSetLcDelegate(std::move(lcDelegate_), true);
    if (!_PcIsLcDelegateSet())
        return true;
    _MutexScope lock(*md_);
    if (_isInvalid())
        return true;
    for (const _TaskTable::_Row& row : table_.Rows()) {
        const std::shared_ptr<_AbsCoreTask> task = row->teTaskInst();
        _LcDelegateClient* client = task ? task->_lcClient() : nullptr;
        if (client != nullptr && !client->_PcIsLcDelegateSet())
            client->_PcSetLcDelegate(*this);
    }
    return true;
}

std::optional<long long> _TaskDirectorImpl::_AddTaskEntryUID(std::shared_ptr<_AbsCoreTask> taskInst_, bool bRemoveAutoEnclTE_) {
    if (_isInvalid())
        return std::nullopt;
    if (!taskInst_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00274);
        return std::nullopt;
    }
    _MutexScope lock(*ma_);
    const std::optional<long long> host = taskInst_->dHThrdUID();
    if (bRemoveAutoEnclTE_ && host && TDirIsEnclosing(taskInst_->taskEmblem())) {
        const _TaskTable::_Row row = _RowByThread(*host);
        if (row && row->teIsAutoEnclosedEntry()) {
            const std::shared_ptr<_AbsCoreTask> enclosed = row->teTaskInst();
            if (!enclosed || !_RemoveFromTable(enclosed))
                return std::nullopt;
            _ReleaseTaskInst(*enclosed);
        }
    }
    if (!_AddToTable(taskInst_))
        return std::nullopt;
    return taskInst_->dtaskUID();
}

void _TaskDirectorImpl::_DetachTask(std::shared_ptr<_AbsCoreTask> taskInst_, bool cleanup_) {
    if (_isInvalid())
        return;
    if (!taskInst_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00275);
        return;
    }
    _MutexScope lock(*md_);
    const std::optional<long long> host = taskInst_->dHThrdUID();
    if (host && _RowByThread(*host) && cleanup_)
        (void)_CleanUpTaskInstance(taskInst_);
}

// ---- Exceptions of task operations.

void _TaskDirectorImpl::_HandleVmoBaseXcp(const _TDirForeignXcp& xcp_, bool bCausedByTMgr_,
                                          const std::shared_ptr<_AbsCoreTask>& curTask_) {
    if (_PcIsTaskDirectorFailed())
        return;
    if (!xcp_.isVmoBaseXcp) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00281);
        return;
    }
    const std::optional<_TDirTaskFacts> facts = curTask_ ? std::optional(_TDirFactsOf(*curTask_)) : std::nullopt;
    const _ETDirRootCause cause = _TDirRootCauseOf(bCausedByTMgr_, facts);
    if (cause == _ETDirRootCause::eLogOnly) {
        logapi::_LogSysExceptionEC(_EFwErrorCode::FE_00016, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_003),
                                   xcp_.enclosedXcp, xcp_.traceback);
        return;
    }
    if (cause == _ETDirRootCause::eTMgr)
        bF_.store(true, std::memory_order_release);
    const _ELcCompID compID = cause == _ETDirRootCause::eTMgr ? _ELcCompID::eTMgr : _ELcCompID::eFwSrv;
    const bool alive = facts && facts->bValid && !facts->bTerminated;
    std::shared_ptr<_FatalLog> entry;
    if (!alive || facts->bAutoEnclosed || !facts->bRunning) {
        entry = _TDirFatalOf(logapi::_CreateLogFatalEC(
            true, _EFwErrorCode::FE_00024,
            _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_009), xcp_.text)));
    } else {
        logapi::_LogUnhandledVmoBaseXcpEC(_EFwErrorCode::FE_00021, xcp_.wrapper);
        if (const std::shared_ptr<_CoreTaskError> error = curTask_->taskError(); error && error->isFatalError())
            entry = std::dynamic_pointer_cast<_FatalLog>(error->_currentErrorEntry());
    }
    if (entry)
        _PcNotifyLcFailure(compID, std::move(entry), curTask_);
}

// ---- Clean-up of task instances.

bool _TaskDirectorImpl::_CleanUpTaskInstance(const std::shared_ptr<_AbsCoreTask>& tskInst_, bool bIgnoreCeaseMode_) {
    if (!tskInst_ || !tskInst_->isValid())
        return true;
    const std::shared_ptr<_TaskEmblem> emblem = tskInst_->taskEmblem();
    if (!emblem)
        return true;
    const bool started = TDirIsStarted(*tskInst_);
    if (started && !TDirIsTerminated(*tskInst_)) {
        TDirPostponeCleanup(tskInst_);
        return false;
    }
    _TaskInstHooks* hooks = _HooksOf(*tskInst_);
    const bool ceaseNone = hooks == nullptr || hooks->_isCeaseBlockNone();
    const bool immediate = !started || TDirIsAutoEnclosed(emblem) || ceaseNone || (bIgnoreCeaseMode_ && !emblem->isDrivingXTask());
    const bool taskKind = emblem->IsOfType(&IsCoreTask);
    if (immediate) {
        (void)_RemoveFromTable(tskInst_);
        _ReleaseTaskInst(*tskInst_);
        if (taskKind && hooks != nullptr)
            hooks->_ReleaseExecUnit();
    } else {
        TDirPostponeCleanup(tskInst_);
    }
    if (!taskKind && hooks != nullptr)
        hooks->_ReleaseUTConn();
    return true;
}

void _TaskDirectorImpl::_HMPCU() {
    if (_isInvalid())
        return;
    std::vector<std::shared_ptr<_AbsCoreTask>> pending;  // let go after the lock
    _MutexScope lock(*md_);
    {
        std::lock_guard lists(tdirListsMtx);
        pending.swap(tdirPendingCleanup);
    }
    for (const std::shared_ptr<_AbsCoreTask>& task : pending)
        if (task && task->isValid())
            (void)_CleanUpTaskInstance(task);
}

std::size_t _TaskDirectorImpl::_PendingCleanupCount() {
    std::lock_guard lock(tdirListsMtx);
    return tdirPendingCleanup.size();
}

// ---- Precheck of executable requests.

void _TaskDirectorImpl::PurgeDisconnectedXTasks() {
    std::vector<_TaskTable::_Row> purged;  // let go after the lock
    _MutexScope lock(*md_);
    if (_isInvalid())
        return;
    purged = table_.DropIf([](const _TaskEntry& row_) {
        if (!row_.teIsXTaskEntry())
            return false;
        const std::shared_ptr<_AbsCoreTask> task = row_.teTaskInst();
        const _TaskInstHooks* hooks = task ? _HooksOf(*task) : nullptr;
        return hooks != nullptr && !hooks->_isUTConnected();
    });
}

void _TaskDirectorImpl::ReportRefusal(const _TaskTable::_Row& curRow_, _EFwErrorCode fatalCode_, _EFwErrorCode userCode_,
                                      const std::string& msg_) {
    if (curRow_ && !curRow_->teIsAutoEnclosedEntry() && !curRow_->teIsXTaskEntry())
        vlogapi::_LogOEC(true, fatalCode_);
    else
        logapi::_LogErrorEC(userCode_, msg_);
}

bool _TaskDirectorImpl::_PrecheckByTaskID(long long tskID_) {
    if (_isInvalid())
        return false;
    PurgeDisconnectedXTasks();
    _MutexScope lock(*ma_);
    const _TaskTable::_Row row = _RowByTaskID(tskID_, true);
    if (!row) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00298);
        return false;
    }
    const std::shared_ptr<_AbsCoreTask> task = row->teTaskInst();
    const _TaskTable::_Row curRow = CurRow();
    const std::string text = row->_ToString().value_or(std::string());
    const std::shared_ptr<_TaskEmblem> emblem = task ? task->taskEmblem() : nullptr;
    std::string msg;
    if (!task || !task->isValid()) {
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_006), tskID_, text);
    } else if (TDirIsAutoEnclosed(emblem)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00299);
        return false;
    } else if (TDirIsStarted(*task)) {
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_005), tskID_, text);
    } else if (!TDirIsEnclosing(emblem)) {
        return true;
    } else if (task->dHThrdUID() != host_->CurThreadUID()) {
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_007), tskID_,
                          task->dHThrdName().value_or(std::string()), host_->CurThreadName());
    } else if (curRow && !curRow->teIsAutoEnclosedEntry() && curRow->teTaskInst() != task) {
        msg = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_008), tskID_,
                          task->dtaskName().value_or(std::string()), _LogValue(curRow->teTaskID().value_or(0)),
                          curRow->teTaskName().value_or(std::string()));
    } else {
        return true;
    }
    ReportRefusal(curRow, _EFwErrorCode::VFE_00300, _EFwErrorCode::UE_00096, msg);
    return false;
}

bool _TaskDirectorImpl::_PrecheckByDescription(const std::optional<_ExecProfile>& aprofile_,
                                               std::optional<long long> enclThreadUID_) {
    if (_isInvalid())
        return false;
    PurgeDisconnectedXTasks();
    std::optional<long long> toEnclose;
    if (!aprofile_) {
        if (!enclThreadUID_)
            return true;
        toEnclose = enclThreadUID_;
    } else if (aprofile_->bEnclosing) {
        if (!aprofile_->enclosedThreadUID || (enclThreadUID_ && enclThreadUID_ != aprofile_->enclosedThreadUID)) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00293);
            return false;
        }
        toEnclose = aprofile_->enclosedThreadUID;
    } else {
        if (!enclThreadUID_)
            return true;
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00294);
        return false;
    }
    const std::optional<long long> cur = host_->CurThreadUID();
    if (toEnclose != cur) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00296);
        return false;
    }
    const _TaskTable::_Row row = cur ? _RowByThread(*cur) : nullptr;
    if (!row || row->teIsAutoEnclosedEntry())
        return true;
    const std::shared_ptr<_AbsCoreTask> owner = row->teTaskInst();
    const _LogValue ownerID = row->teTaskID() ? _LogValue(*row->teTaskID()) : _LogValue();
    const std::string ownerName = row->teTaskName().value_or(std::string());
    const std::string msg =
        owner && TDirIsEnclosing(owner->taskEmblem())
            ? _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_004), host_->CurThreadName(), ownerID,
                          ownerName)
            : _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_017), ownerID, ownerName);
    ReportRefusal(row, _EFwErrorCode::VFE_00297, _EFwErrorCode::UE_00095, msg);
    return false;
}

}  // namespace velmor
