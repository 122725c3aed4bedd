#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/cross_cast.hpp"
#include "velmorrte/support/text_format.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace velmor {
namespace {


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

// A thread's last answers of one kind of row look-up, with the table generation each was
// read at: a send looks up its sender and its receiver (by id twice: the request and the
// hand-over) over and over, and while the table stands the answers do, without the data
// mutex. Only the control blocks of the rows and of their tasks are kept, so a thread's
// end lets nothing of a task go.
class TDirRowMemo {
public:
    // The kept answer for key_, when the table is still at the generation it was read at.
    [[nodiscard]] std::optional<_TaskTable::_Row> Answer(std::uint64_t gen_, long long key_) const {
        const Kept* k = Find(gen_, key_);
        if (k == nullptr)
            return std::nullopt;
        if (!k->bFound)
            return _TaskTable::_Row();
        _TaskTable::_Row row = k->row.lock();  // the table holds a row while its generation stands
        return row ? std::optional<_TaskTable::_Row>(std::move(row)) : std::nullopt;
    }
    // The task of the kept row for key_, taken without the row: a row holds its task from
    // its making until its clean-up, which follows its leaving the table. Null where none
    // is kept, or no row was found then (the row's look-up answers that, and warns).
    [[nodiscard]] std::shared_ptr<_AbsCoreTask> TaskAnswer(std::uint64_t gen_, long long key_) const {
        const Kept* k = Find(gen_, key_);
        return k != nullptr && k->bFound ? k->task.lock() : nullptr;
    }
    void Keep(std::uint64_t gen_, long long key_, const _TaskTable::_Row& row_) {
        kept_[next_] = {gen_, key_, row_, row_ ? row_->teTaskInst() : nullptr, row_ != nullptr};
        next_ = (next_ + 1) % kept_.size();
    }

private:
    struct Kept {
        std::uint64_t gen = 0;  // no table's: nothing kept
        long long key = 0;
        std::weak_ptr<_TaskEntry> row;
        std::weak_ptr<_AbsCoreTask> task;  // the row's when it was kept
        bool bFound = false;
    };
    [[nodiscard]] const Kept* Find(std::uint64_t gen_, long long key_) const {
        for (const Kept& k : kept_)
            if (k.gen == gen_ && k.key == key_)
                return &k;
        return nullptr;
    }
    std::array<Kept, 4> kept_;
    std::size_t next_ = 0;
};

// Asked by every send for its receiver's task: its word in the static TLS block.
[[gnu::tls_model("initial-exec")]] thread_local constinit _ThreadRecord<TDirRowMemo> tdirByIDMemo;

// The service a message peer names, or none for a peer the table does not resolve.
std::optional<_EFwsID> TDirPeerService(long long taskID_) {
    if (taskID_ == static_cast<long long>(_EMessagePeer::ePFwHub))
        return _EFwsID::eSvcMain;
    if (taskID_ == static_cast<long long>(_EMessagePeer::ePTmrMgr))
        return _EFwsID::eFwsTmrMgr;
    return std::nullopt;
}

// Whether the id names a message peer, which the service that runs it answers rather
// than a row kept under its id: only while messaging is on.
bool TDirIsMessagePeer(long long taskID_) {
    return taskID_ <= static_cast<long long>(_EMessagePeer::ePDontCare) &&
           taskID_ >= static_cast<long long>(_EMessagePeer::ePTmrMgr) && !_FwSSCommon::_IsSubsysMsgDisabled();
}

bool TDirRunsService(const _TaskEntry& row_, _EFwsID service_) {
    const std::shared_ptr<_TaskEmblem> emblem = row_.teTaskEmblem();
    if (!emblem || !emblem->isValid() || !emblem->IsOfType(&IsCoreTask) || emblem->IsOfType(&IsXTaskTask))
        return false;
    // The service id may be the host's enumeration member: compared as the host compares.
    return emblem->fwSID() == _LogValue(static_cast<long long>(service_));
}

}  // namespace

// ---- What a host without an interpreter answers.

bool _TDirHost::IsOrdinaryXcp() {
    try {
        throw;
    } catch (const std::exception&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool _TDirHost::SleepCheckInterrupt(int ms_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms_));
    return false;
}

bool _TDirHost::SleepCheckInterruptUnless(int ms_, const std::function<bool()>& bOver_) {
    (void)bOver_;  // a plain sleep: the caller looks again after it
    return SleepCheckInterrupt(ms_);
}

// ---- The singleton.

_TaskDirectorImpl::_TaskDirectorImpl(std::shared_ptr<_TDirHost> host_) : host_(std::move(host_)) {}

_TaskDirectorImpl::~_TaskDirectorImpl() = default;

std::shared_ptr<_TaskDirectorImpl> _TaskDirectorImpl::_theTMgrImpl() noexcept {
    // Every send asks: the cast is judged once per class of the published manager.
    std::shared_ptr<_ITTMgr> mgr = _TTaskDirector();
    _TaskDirectorImpl* const impl = _CrossCast<_TaskDirectorImpl>(mgr.get());
    return impl != nullptr ? std::shared_ptr<_TaskDirectorImpl>(std::move(mgr), impl) : nullptr;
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
    if (_TTaskDirector() || !host_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00265);
        return false;
    }
    ma_ = _Mutex::Create();
    md_ = _Mutex::Create();
    s_ = _BinarySemaphore::Create(true);
    valid_.store(true, std::memory_order_release);
    if (!EncloseCurThread(true)) {
        logapi::_XLogFatalEC(_EFwErrorCode::FE_00925, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_TaskDirector_TID_001));
        return false;
    }
    // Two injections racing: the one that publishes first wins, the other is refused.
    if (!_PublishTTaskDirector(self_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00265);
        return false;
    }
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
    _WithdrawTTaskDirector(this);
    // Every running task is asked to stop, the start-up thread's included, but for the
    // application tasks an earlier stop-all left alone on request.
    (void)_StopAll(false, _SkippedToStop(), false);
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
    // A start still waiting for its handshake ends as a failed start.
    s_->CleanUp();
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
    thread_local constinit _ThreadRecord<TDirRowMemo> memo;
    if (std::optional<_TaskTable::_Row> known = memo->Answer(table_.generation(), threadUID_))
        return *std::move(known);
    _MutexScope lock(*md_);
    if (_isInvalid())
        return nullptr;
    _TaskTable::_Row row = table_.ByThread(threadUID_);
    memo->Keep(table_.generation(), threadUID_, row);
    return row;
}

_TaskTable::_Row _TaskDirectorImpl::_RowByName(const std::string& name_) {
    if (_isInvalid())
        return nullptr;
    _MutexScope lock(*md_);
    return _isInvalid() ? nullptr : table_.ByName(name_);
}

std::shared_ptr<_AbsCoreTask> _TaskDirectorImpl::_GetTask(long long taskID_, bool bDoWarn_) {
    if (_isApiNotAvailable())
        return nullptr;
    // A send's receiver, asked over and over: its task straight from the thread's memo.
    if (!TDirIsMessagePeer(taskID_))
        if (std::shared_ptr<_AbsCoreTask> known = tdirByIDMemo->TaskAnswer(table_.generation(), taskID_))
            return known;
    const _TaskTable::_Row row = _RowByTaskID(taskID_, bDoWarn_);
    return row ? row->teTaskInst() : nullptr;
}

_TaskTable::_Row _TaskDirectorImpl::_RowByTaskID(long long taskID_, bool bDoWarn_) {
    if (_isInvalid())
        return nullptr;
    const bool peer = TDirIsMessagePeer(taskID_);
    TDirRowMemo& memo = tdirByIDMemo.Get();
    _TaskTable::_Row row;
    if (std::optional<_TaskTable::_Row> known = peer ? std::nullopt : memo.Answer(table_.generation(), taskID_)) {
        row = *std::move(known);
    } else {
        _MutexScope lock(*md_);
        if (_isInvalid())
            return nullptr;
        if (peer) {
            const std::optional<_EFwsID> service = TDirPeerService(taskID_);
            return service ? table_.First([&](const _TaskEntry& e_) { return TDirRunsService(e_, *service); }) : nullptr;
        }
        row = table_.ByUID(taskID_);
        memo.Keep(table_.generation(), taskID_, row);
    }
    if (!row && bDoWarn_)
        vlogapi::_LogOEC(false, _EFwErrorCode::VUE_00027);
    return row;
}

_TaskTable::_Row _TaskDirectorImpl::CurRow() {
    // A host thread's own task knows its thread's id; the host is asked on other threads.
    if (const _CurHostTask* own = _CurHostTaskOfThread())
        return _RowByThread(own->threadUID);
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
        // Through the task's own operation, which hands the delegate on to its runnable.
        if (outcome == _TaskTable::_EAddOutcome::eAdded && _PcIsLcDelegateModeNormal() && taskInst_->_lcClient() != nullptr)
            taskInst_->_PcSetLcDelegate(_PcGetLcDelegate());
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
                _PcNotifyLcFailure(_ELcCompID::eTMgr, _FatalLogMadeBy(logapi::_CreateLogImplErrorEC(_EFwErrorCode::FE_00030)));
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
    // The monitor and the hooks only for an enclosing task: every send asks for its sender.
    if (_EmblemIsAutoEnclosed(emblem) || !_EmblemIsEnclosing(emblem))
        return {emblem, task};
    const std::shared_ptr<_LcMonitorImpl> monitor = _lcMonitor();
    const _TaskInstHooks* hooks = _HooksOf(*task);
    if (monitor && monitor->_isCsdsEnabled() && hooks && hooks->_hasSupervisedTLB() && !task->isInLcCeaseMode() && task->isRunning()) {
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
        const bool inPlay = bRunningOnly_ ? task->isRunning() : (_TaskIsStarted(*task) && !_TaskIsTerminated(*task));
        if (!inPlay || (lstUIDs_ && !requested(*uid)))
            continue;
        if (bJoinableOnly_ && !row->teIsJoinableEntry(curThread, startupThread)) {
            selection.nonJoinable.emplace().push_back(*uid);
            continue;
        }
        selection.uids.push_back(*uid);
        selection.tasks.push_back(task);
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
    const std::shared_ptr<_ILcDelegate> delegate = _PcGetLcDelegate();
    for (const _TaskTable::_Row& row : table_.Rows()) {
        const std::shared_ptr<_AbsCoreTask> task = row->teTaskInst();
        _LcDelegateClient* client = task ? task->_lcClient() : nullptr;
        if (client != nullptr && !client->_PcIsLcDelegateSet())
            task->_PcSetLcDelegate(delegate);  // hands it on to the task's runnable too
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
    if (bRemoveAutoEnclTE_ && host && _EmblemIsEnclosing(taskInst_->taskEmblem())) {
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
    bool inTable = false;
    {
        _MutexScope lock(*md_);
        const std::optional<long long> host = taskInst_->dHThrdUID();
        inTable = host && _RowByThread(*host);
    }
    // After md_: the clean-up runs the application's clean-up and finalizers, which may
    // call the API and take the lifecycle's locks that come before md_.
    if (inTable && cleanup_)
        (void)_CleanUpTaskInstance(taskInst_);
}

}  // namespace velmor
