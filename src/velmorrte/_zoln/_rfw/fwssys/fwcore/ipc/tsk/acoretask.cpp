#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <optional>
#include <utility>

namespace velmor {

namespace {

constexpr int kAcoreNoEnum = -1;

template <class E>
int AcoreEnumValue(std::optional<E> v_) {
    return v_ ? static_cast<int>(*v_) : kAcoreNoEnum;
}

template <class E>
std::optional<E> AcoreEnumOf(int v_) {
    return v_ == kAcoreNoEnum ? std::nullopt : std::optional<E>(static_cast<E>(v_));
}

// The API-context pair as one word: current in the low half, previous in the high.
constexpr std::uint64_t AcoreCtxPack(int current_, int previous_) {
    return static_cast<std::uint32_t>(current_) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(previous_)) << 32);
}
constexpr int AcoreCtxCurrent(std::uint64_t pair_) { return static_cast<int>(static_cast<std::uint32_t>(pair_)); }
constexpr int AcoreCtxPrevious(std::uint64_t pair_) { return static_cast<int>(static_cast<std::uint32_t>(pair_ >> 32)); }

constexpr int kAcoreDontCare = static_cast<int>(_ETaskApiContextID::eDontCare);

std::optional<long long> AcoreIntegerOf(const _LogValue& v_) {
    const long long* i = v_.integer();
    return i != nullptr ? std::optional(*i) : std::nullopt;
}

// Reads a run value under the task-data mutex, when the task has one. The mutex's lock
// itself is held and given back here: a clean-up racing the read invalidates the mutex,
// a give through it is refused from then on, and the lock would stay taken for good,
// blocking every later reader. The lock object outlives the clean-up.
class AcoreLockHold {
public:
    explicit AcoreLockHold(std::shared_ptr<_HostLock> lock_)
        : lock_(std::move(lock_)), held_(this->lock_ && this->lock_->Acquire(true, std::nullopt)) {}
    ~AcoreLockHold() {
        if (held_)
            (void)lock_->Release();
    }
    AcoreLockHold(const AcoreLockHold&) = delete;
    AcoreLockHold& operator=(const AcoreLockHold&) = delete;

private:
    const std::shared_ptr<_HostLock> lock_;
    const bool held_;
};

template <class Read>
auto AcoreUnderDataMutex(const std::shared_ptr<_Mutex>& md_, Read read_) {
    const AcoreLockHold hold(md_ ? md_->_resLock() : nullptr);
    return read_();
}

// What the life-sign blocks keep of the task: a weak link, so that a block never keeps
// its task alive; the aging store's clean-up still reaches a living task.
class AcoreTLBLink final : public _ILcTLBTask {
public:
    explicit AcoreTLBLink(std::weak_ptr<_AbsCoreTask> task_) : task_(std::move(task_)) {}
    bool isValid() const override {
        const std::shared_ptr<_AbsCoreTask> t = task_.lock();
        return t && t->isValid();
    }
    void CleanUp() override {
        if (const std::shared_ptr<_AbsCoreTask> t = task_.lock())
            t->CleanUp();
    }

private:
    const std::weak_ptr<_AbsCoreTask> task_;
};

}  // namespace

std::optional<_LcTLBEmblem> _LcTLBEmblemOf(const std::shared_ptr<_TaskEmblem>& em_) {
    if (!em_ || !em_->isValid())
        return std::nullopt;
    _LcTLBEmblem e;
    e.dtaskUID = AcoreIntegerOf(em_->dtaskUID());
    e.dtaskName = em_->dtaskName().value_or(std::string());
    e.threadUID = AcoreIntegerOf(em_->threadUID()).value_or(0);
    e.isFwHub = em_->IsOfType(&IsFwHub);
    return e;
}


_AbsCoreTask::_AbsCoreTask() noexcept
    : sr_(static_cast<int>(_ETaskSelfCheckResultID::eScrNA)),
      xrn_(-1),
      abm_(static_cast<int>(_EFwApiBookmarkID::eNA)),
      ctx_(AcoreCtxPack(kAcoreDontCare, kAcoreDontCare)),
      tphid_(static_cast<int>(_ETaskXPhaseID::eNA)) {}

_AbsCoreTask::~_AbsCoreTask() = default;

// ---- Hook defaults.

_ELcCompID _AbsCoreTask::_GetLcCompID() {
    return _ELcCompID::eMiscComp;
}

bool _AbsCoreTask::_StartTask(std::shared_ptr<_SemaphoreBase>, std::shared_ptr<_ATaskActPreCheck>,
                              std::shared_ptr<_AbsCoreTask>) {
    return false;
}

bool _AbsCoreTask::_StopTask(bool, std::shared_ptr<_SemaphoreBase>, std::shared_ptr<_ATaskActPreCheck>,
                             std::shared_ptr<_AbsCoreTask>) {
    return false;
}

bool _AbsCoreTask::_JoinTask(std::shared_ptr<_Timeout>, std::shared_ptr<_ATaskActPreCheck>, std::shared_ptr<_AbsCoreTask>) {
    return false;
}

_ETaskSelfCheckResultID _AbsCoreTask::_PcSelfCheck() {
    _LcDelegateClient* client = _lcClient();
    return client != nullptr ? client->_LcDelegateClient::_PcSelfCheck() : _ETaskSelfCheckResultID::eScrStop;
}

_EExecutionCmdID _AbsCoreTask::_ProcErrors() {
    auto* handler = dynamic_cast<_PcFaultHandler*>(_lcClient());
    return handler != nullptr ? handler->_ProcErrors() : _EExecutionCmdID::eContinueOrOK;
}

// ---- Identity and kind.

std::optional<long long> _AbsCoreTask::dtaskUID() const {
    const _TaskEmblem* const em = tb_.get();
    return Invalid() || em == nullptr ? std::nullopt : em->dtaskUIDValue();
}

std::optional<std::string> _AbsCoreTask::dtaskName() const {
    const _TaskEmblem* const em = tb_.get();
    return Invalid() || em == nullptr ? std::nullopt : em->dtaskName();
}

std::optional<long long> _AbsCoreTask::threadUID() const {
    const _TaskEmblem* const em = tb_.get();
    return Invalid() || em == nullptr ? std::nullopt : AcoreIntegerOf(em->threadUID());
}

std::optional<long long> _AbsCoreTask::threadNID() const {
    const _TaskEmblem* const em = tb_.get();
    return Invalid() || em == nullptr ? std::nullopt : AcoreIntegerOf(em->threadNID());
}

bool _AbsCoreTask::EmblemIs(bool (*pred_)(const _TaskEmblem&)) {
    if (_isInvalid())
        return false;
    const std::shared_ptr<_TaskEmblem> em = taskEmblem();
    return em && pred_(*em);
}

bool _AbsCoreTask::isCoreTask() const {
    return const_cast<_AbsCoreTask*>(this)->EmblemIs([](const _TaskEmblem& e) { return e.IsOfType(&IsCoreTask); });
}
bool _AbsCoreTask::_isCoreThread() {
    return EmblemIs([](const _TaskEmblem& e) { return e.IsOfType(&IsCoreThread); });
}
bool _AbsCoreTask::isFwHub() {
    return EmblemIs([](const _TaskEmblem& e) { return e.IsOfType(&IsFwHub); });
}
bool _AbsCoreTask::isCCoreThread() {
    return EmblemIs([](const _TaskEmblem& e) { return e.IsOfType(&IsCCoreThread); });
}
bool _AbsCoreTask::isEnclosingPyThread() {
    return EmblemIs([](const _TaskEmblem& e) { return e.isEnclosingPyThread(); });
}

bool _EmblemNeverEncloses(_AbsCoreTask& task_) {
    if (task_._isInvalid())
        return false;
    const std::shared_ptr<_TaskEmblem> em = task_.taskEmblem();
    return em && !em->isEnclosingPyThread();
}

void _AbsCoreTask::_tskBadge(std::shared_ptr<_TaskEmblem> vv_) {
    tb_.store(std::move(vv_));
    if (_TaskPhase* const phase = tst_.get())
        phase->_OwnerEmblemChanged();
}
bool _AbsCoreTask::isEnclosingStartupThread() {
    return EmblemIs([](const _TaskEmblem& e) { return e.HasMiscInfo(_TaskEmblem::_EMiscInfo::ebfEnclStartupThrd); });
}
bool _AbsCoreTask::isAutoEnclosed() {
    return EmblemIs([](const _TaskEmblem& e) { return e.HasMiscInfo(_TaskEmblem::_EMiscInfo::ebfAutoEnclPyThrd); });
}
bool _AbsCoreTask::isErrorHandlingAvailable() {
    return EmblemIs([](const _TaskEmblem& e) { return !e.IsOfType(&IsCCoreThread); });
}

bool _AbsCoreTask::isAutoStartEnclHThrdEnabled() {
    return !_isInvalid() && _isAutoStartEnclHThrdEnabled();
}

bool _AbsCoreTask::isErrorFree() {
    if (_isInvalid())
        return false;
    const std::shared_ptr<_CoreTaskError> te = taskError();
    return te && te->isErrorFree();
}

bool _AbsCoreTask::_isErrorHolderFree() {
    const std::shared_ptr<_CoreTaskError> te = taskError();
    return !te || te->isErrorFree();
}

std::shared_ptr<_AbsFwProfile> _AbsCoreTask::daprofile() {
    return _isInvalid() ? nullptr : _daprofile();
}

std::optional<long long> _AbsCoreTask::dHThrdUID() const {
    const std::shared_ptr<_IHostThread> t = _dHThrd();
    return t ? t->uid() : std::nullopt;
}

std::optional<std::string> _AbsCoreTask::dHThrdName() const {
    const std::shared_ptr<_IHostThread> t = _dHThrd();
    return t ? t->name() : std::nullopt;
}

bool _AbsCoreTask::_isAlive() {
    const std::shared_ptr<_IHostThread> t = _dHThrd();
    if (!t)
        return false;
    if (const std::shared_ptr<_TaskPhase> ph = _tskState())
        (void)ph->_GetStateID();  // brings the phase up to date with a thread that has ended
    return t->isAlive();
}

bool _AbsCoreTask::isCurrentTask() {
    if (_isInvalid())
        return false;
    const std::shared_ptr<_IHostThread> t = _dHThrd();
    return t && t->isCurrent();
}

// ---- Phase.

std::optional<_ETaskState> _AbsCoreTask::dtaskPhaseID() {
    if (_isInvalid())
        return std::nullopt;
    _TaskPhase* const ph = tst_.get();  // kept alive by tst_ for the task's life, replaced or not
    return ph ? ph->_GetStateID() : std::nullopt;
}

// The phase query answers none for an invalid task, so the predicates answer false.
bool _AbsCoreTask::PhaseIs(bool (*pred_)(_ETaskState)) {
    const std::optional<_ETaskState> phase = dtaskPhaseID();
    return phase && pred_(*phase);
}

bool _AbsCoreTask::isStarted() { return PhaseIs(&IsStarted); }
bool _AbsCoreTask::isPendingRun() { return PhaseIs(&IsPendingRun); }
bool _AbsCoreTask::isRunning() { return PhaseIs(&IsRunning); }
bool _AbsCoreTask::isDone() { return PhaseIs(&IsDone); }
bool _AbsCoreTask::isCanceled() { return PhaseIs(&IsCanceled); }
bool _AbsCoreTask::isFailed() { return PhaseIs(&IsFailed); }
bool _AbsCoreTask::isTerminated() { return PhaseIs(&IsTerminated); }
bool _AbsCoreTask::isTerminating() { return PhaseIs(&IsTerminating); }
bool _AbsCoreTask::isPendingStopRequest() { return PhaseIs(&IsPendingStopRequest); }
bool _AbsCoreTask::isPendingCancelRequest() { return PhaseIs(&IsPendingCancelRequest); }
bool _AbsCoreTask::isStopping() { return PhaseIs(&IsStopping); }
bool _AbsCoreTask::isCanceling() { return PhaseIs(&IsCanceling); }
bool _AbsCoreTask::isAborting() { return PhaseIs(&IsAborting); }

// ---- Run values.

_ETaskXPhaseID _AbsCoreTask::_GetTaskXPhase() {
    if (_isInvalid())
        return _ETaskXPhaseID::eNA;
    return AcoreUnderDataMutex(_tdMtx(), [this] { return _tskXPhase(); }).value_or(_ETaskXPhaseID::eNA);
}

_ETaskApiContextID _AbsCoreTask::_GetTaskApiContext() {
    if (_isInvalid())
        return _ETaskApiContextID::eDontCare;
    return AcoreUnderDataMutex(_tdMtx(), [this] { return _tskApiCtx(); }).value_or(_ETaskApiContextID::eDontCare);
}

_LogValue _AbsCoreTask::xrNumber() {
    const std::optional<long long> n = _xrNumber();
    return n ? _LogValue(*n) : _LogValue();
}

static_assert(_ELcCeaseTLBState{} == _ELcCeaseTLBState::eNone);

_ELcCeaseTLBState _AbsCoreTask::HeldCeaseTLBState() const {
    const std::shared_ptr<_LcCeaseTLB> c = _lcCeaseTLB();
    return c ? c->ceaseState() : _ELcCeaseTLBState::eNone;
}

bool _AbsCoreTask::isInLcCeaseMode() {
    return ceaseTLBState() != _ELcCeaseTLBState::eNone;
}

std::string _AbsCoreTask::_ToString() {
    if (_isInvalid())
        return _ClassName();
    const std::shared_ptr<_TaskEmblem> em = taskEmblem();
    const std::shared_ptr<_TaskPhase> ph = _tskState();
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_AbsTask_TID_001), _ClassName(),
                       em ? em->_ToText(false, false).value_or(std::string()) : std::string(),
                       isRunning() ? "True" : "False",
                       ph ? ph->_ToString() : std::string());
}

// ---- Life-sign blocks.

void _AbsCoreTask::UpdateDynTLB(std::optional<long long> euRNumber_, std::optional<_ETaskXPhaseID> xphaseID_,
                                std::optional<_ETaskState> tskState_, std::optional<bool> bCleanedUp_) {
    _LcDynamicTLB* const block = dtlb_.get();
    if (block == nullptr || block->_isDummyTLB())
        return;
    block->_UpdateDynTLB(euRNumber_, xphaseID_, tskState_, bCleanedUp_);
}

// Tasks that the monitor does not supervise: auto-enclosed threads and C framework
// threads (the emblem's kind, asked whether or not the task is still valid).
bool _AbsCoreTask::IsUnsupervised() {
    if (isAutoEnclosed())
        return true;
    const std::shared_ptr<_TaskEmblem> em = taskEmblem();
    return em && em->IsOfType(&IsCCoreThread);
}

std::shared_ptr<_LcDynamicTLB> _AbsCoreTask::CreateLcTLB() {
    if (std::shared_ptr<_LcDynamicTLB> held = _lcDynTLB())
        return held;
    if (IsUnsupervised()) {
        return dtlb_.StoreIfEmpty(_LcDynamicTLB::_GetDummyTLB());
    }
    if (!isRunning())
        return nullptr;
    const std::shared_ptr<_TaskEmblem> em = _tskBadge();
    std::shared_ptr<_LcDynamicTLB> block = _LcDynamicTLB::_CreateTLB(
        std::make_shared<AcoreTLBLink>(weak_from_this()), _LcTLBEmblemOf(em), xCard(), em && em->isDrivingXTask());
    if (!block)
        return nullptr;
    // One block for the task's life: a racing creator keeps the first one stored.
    if (std::shared_ptr<_LcDynamicTLB> held = dtlb_.StoreIfEmpty(block); held != block)
        return held;
    UpdateDynTLB(_xrNumber(), taskXPhase(), dtaskPhaseID(), std::nullopt);
    return block;
}

std::shared_ptr<_LcCeaseTLB> _AbsCoreTask::CreateLcCeaseTLB(std::shared_ptr<_Mutex> md_, bool bEnding_) {
    const std::shared_ptr<_LcDynamicTLB> dyn = _lcDynTLB();
    if (!dyn)
        return nullptr;
    if (std::shared_ptr<_LcCeaseTLB> held = _lcCeaseTLB())
        return held;
    if (IsUnsupervised())
        return nullptr;
    std::shared_ptr<_LcCeaseTLB> cease = dyn->_CreateCeaseTLB(std::move(md_), bEnding_);
    if (!cease)
        return nullptr;
    bCtlbEver_.store(true, std::memory_order_release);
    std::shared_ptr<_LcCeaseTLB> none;
    return ctlb_.compare_exchange_strong(none, cease) ? cease : none;
}

// ---- Templates.

bool _AbsCoreTask::StartTask(std::shared_ptr<_SemaphoreBase> semStart_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                             std::shared_ptr<_AbsCoreTask> curTask_) {
    return !_isInvalid() && _StartTask(std::move(semStart_), std::move(tskOpPCheck_), std::move(curTask_));
}

bool _AbsCoreTask::StopTask(bool bCancel_, std::shared_ptr<_SemaphoreBase> semStop_,
                            std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_, std::shared_ptr<_AbsCoreTask> curTask_) {
    return !_isInvalid() && _StopTask(bCancel_, std::move(semStop_), std::move(tskOpPCheck_), std::move(curTask_));
}

bool _AbsCoreTask::JoinTask(std::shared_ptr<_Timeout> timeout_, std::shared_ptr<_ATaskActPreCheck> tskOpPCheck_,
                            std::shared_ptr<_AbsCoreTask> curTask_) {
    return !_isInvalid() && _JoinTask(std::move(timeout_), std::move(tskOpPCheck_), std::move(curTask_));
}

_ETaskSelfCheckResultID _AbsCoreTask::_SelfCheckTask() {
    if (_isInvalid())
        return _ETaskSelfCheckResultID::eScrStop;
    const _ETaskSelfCheckResultID stored = _selfCheckResult();
    if (IsScrNOK(stored))
        return stored;
    _LcDelegateClient* client = _lcClient();
    const _ETaskSelfCheckResultID base =
        client != nullptr ? client->_LcDelegateClient::_PcSelfCheck() : _ETaskSelfCheckResultID::eScrStop;
    if (IsScrNOK(base)) {
        _selfCheckResult(base);
        return base;
    }
    const std::shared_ptr<_IHostThread> t = _dHThrd();
    if (!t || !t->isCurrent() || !isStarted())
        return stored;
    const _ETaskSelfCheckResultID own = _PcSelfCheck();
    _selfCheckResult(own);
    return own;
}

// ---- Setters.

void _AbsCoreTask::_SetTaskXPhase(_ETaskXPhaseID xphaseID_) {
    if (!_isInvalid())
        StoreXPhase(xphaseID_);
}

void _AbsCoreTask::StoreXPhase(_ETaskXPhaseID xphaseID_) noexcept {
    tphid_.store(AcoreEnumValue(std::optional(xphaseID_)), std::memory_order_release);
    if (_LcDynamicTLB* const block = dtlb_.get())
        block->_UpdateXPhase(xphaseID_);
}

void _AbsCoreTask::_SetTaskApiContext(_ETaskApiContextID eApiCtxID_) {
    if (!_isInvalid())
        _tskApiCtx(eApiCtxID_);
}

void _AbsCoreTask::_SetFwApiBookmark(_EFwApiBookmarkID eFwApiBookmarkID_) {
    if (!_isInvalid())
        _fwapiBM(eFwApiBookmarkID_);
}

long long _AbsCoreTask::_IncEuRNumber() { return _isInvalid() ? -1 : StepEuRNumber(); }

long long _AbsCoreTask::StepEuRNumber() noexcept {
    // A run number dropped by a racing clean-up stays dropped.
    long long cur = xrn_.load(std::memory_order_relaxed);
    do {
        if (cur == kNoNumber)
            return -1;
    } while (!xrn_.compare_exchange_weak(cur, cur + 1));
    if (_LcDynamicTLB* const block = dtlb_.get())
        block->_UpdateEuRNumber(cur + 1);
    return cur + 1;
}

void _AbsCoreTask::_PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_) {
    _LcDelegateClient* client = _lcClient();
    if (client == nullptr)
        return;
    client->_LcDelegateClient::_PcSetLcDelegate(std::move(lcPxy_), bForceUnset_);
    if (client->_PcIsLcDelegateSet())
        _PropagateLcDelegate();
}

// ---- Phase changes.

std::optional<_ETaskState> _AbsCoreTask::_SetGetTaskPhase(_ETaskState newSt_) {
    if (_isInvalid())
        return _ETaskState::eInitialized;
    const std::shared_ptr<_TaskPhase> ph = _tskState();
    if (!ph)
        return std::nullopt;
    const _ETaskState now = ph->_SetGetStateID(newSt_);
    UpdateDynTLB(std::nullopt, std::nullopt, now, std::nullopt);
    return now;
}

std::optional<_ETaskState> _AbsCoreTask::_CheckSetTaskPhase(_ETaskState newState_, bool bSetOnly_) {
    const std::shared_ptr<_AbsCoreTask> self = _dTask();
    return self ? _LcDelegateClient::_HMPKUSTZ(self, newState_, bSetOnly_) : std::nullopt;
}

bool _AbsCoreTask::_CheckNotifyLcFailure() {
    const std::shared_ptr<_AbsCoreTask> self = _dTask();
    return self && _LcDelegateClient::_HMPKUSLF(self);
}

_EExecutionCmdID _AbsCoreTask::_HandleXcp(const _EscapedXcp& xcp_, bool bCaughtByApiXtor_) {
    const std::shared_ptr<_AbsCoreTask> self = _dTask();
    return self ? _LcDelegateClient::_HMPKBA(self, xcp_, bCaughtByApiXtor_) : _EExecutionCmdID::eAbortOrFailed;
}

// ---- Clean-up.

void _AbsCoreTask::CleanUp() {
    if (!cleanedUp_.exchange(true, std::memory_order_acq_rel))
        _CleanUp();
}

void _AbsCoreTask::_CleanUp() {
    if (_tskState()) {
        UpdateDynTLB(std::nullopt, std::nullopt, std::nullopt, true);
        _CleanUpFaultHandler();
    }
    // Dropped, not released: others own them.
    _xrNum(std::nullopt);
    _utConn(nullptr);
    _dHThrd(nullptr);
    _fwapiBM(std::nullopt);
    _lcDynTLB(nullptr);
    _tskApiCtx(std::nullopt);
    _tskXPhase(std::nullopt);
    _lcCeaseTLB(nullptr);
    // Owned: each is taken out of its field before it is released, so a racing query
    // finds the field empty or holds the object it read, never a freed one.
    if (const std::shared_ptr<_TaskPhase> ph = tst_.exchange(nullptr))
        ph->CleanUp();
    if (const std::shared_ptr<_CoreTaskError> te = te_.exchange(nullptr))
        te->CleanUp();
    if (const std::shared_ptr<_TaskEmblem> em = tb_.exchange(nullptr))
        em->CleanUp();
    if (const std::shared_ptr<_Mutex> m = mst_.exchange(nullptr))
        m->CleanUp();
    ctx_.store(AcoreCtxPack(kAcoreNoEnum, kAcoreNoEnum));
}

void _AbsCoreTask::_CleanUpFaultHandler() {
    if (_LcDelegateClient* client = _lcClient())
        client->CleanUp();
}

// ---- Accessors.

void _AbsCoreTask::_lcCeaseTLB(std::shared_ptr<_LcCeaseTLB> vv_) {
    if (vv_)
        bCtlbEver_.store(true, std::memory_order_release);
    ctlb_.store(std::move(vv_));
}

std::optional<_ETaskXPhaseID> _AbsCoreTask::_tskXPhase() const { return AcoreEnumOf<_ETaskXPhaseID>(tphid_.load()); }
void _AbsCoreTask::_tskXPhase(std::optional<_ETaskXPhaseID> vv_) { tphid_.store(AcoreEnumValue(vv_)); }

std::optional<_ETaskApiContextID> _AbsCoreTask::_tskApiCtx() const {
    const std::uint64_t pair = ctx_.load();
    const int current = AcoreCtxCurrent(pair);
    return AcoreEnumOf<_ETaskApiContextID>(current == kAcoreDontCare ? AcoreCtxPrevious(pair) : current);
}

void _AbsCoreTask::_tskApiCtx(std::optional<_ETaskApiContextID> vv_) {
    const int v = AcoreEnumValue(vv_);
    std::uint64_t pair = ctx_.load();
    while (!ctx_.compare_exchange_weak(pair, AcoreCtxPack(v, AcoreCtxCurrent(pair)))) {
    }
}

std::optional<long long> _AbsCoreTask::_xrNum() const {
    const long long v = xrn_.load();
    return v == kNoNumber ? std::nullopt : std::optional(v);
}
void _AbsCoreTask::_xrNum(std::optional<long long> vv_) { xrn_.store(vv_.value_or(kNoNumber)); }

std::optional<_EFwApiBookmarkID> _AbsCoreTask::_fwapiBM() const { return AcoreEnumOf<_EFwApiBookmarkID>(abm_.load()); }
void _AbsCoreTask::_fwapiBM(std::optional<_EFwApiBookmarkID> vv_) { abm_.store(AcoreEnumValue(vv_)); }

void _AbsCoreTask::_selfCheckResult(_ETaskSelfCheckResultID scr_) { sr_.store(static_cast<int>(scr_)); }

}  // namespace velmor
