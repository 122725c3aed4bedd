#pragma once
// _LcManager: the process-wide lifecycle manager. It creates and starts the framework,
// is the API connector behind the control calls and queries, and is the lifecycle
// manager the guard reports to. Construction and creation run on the API caller's
// thread, the set-up on the guard thread, the queries and control calls on any
// application thread, the guard callbacks on the guard thread or on the thread that
// reported a failure.
//
// Locks: la_ (the API lock, shared with the connector base) before ld_ (the stop and
// join lock); both re-entrant, both taken detached when they have to wait. They open the
// one lock order (docs/lock-order.md), which every lock a task's life passes through
// follows. A join holds la_ while it asks the task manager, a start holds the manager's
// ma_ while it waits for the new task's state mutex: so nothing that runs under a task's
// or the task manager's lock may wait for la_ or ld_ (the access point's director test
// reads without la_).
// Every field that a reader uses without those locks is an atomic shared reference, or a
// kept one (the guard and the delegate), so a release racing a reader frees nothing under
// it; a released manager answers neutrally.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_links.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ssdoverseer.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/xtview_room.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/kept_shared.hpp"

#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

struct _LcLookupGates;
struct _XMsgReceiverFound;
struct _XMsgSenderFound;

class _AbsCoreTask;
class _FatalLog;
class _FwStartupRules;
class _HCLZ;
class _ILogRDService;
class _KpiLogBook;
class _LcDelegate;
class _LcDepManager;
class _LcMonitorImpl;
class _LcPhase;
class _LcRecLock;
class _LcWarden;
class _PySemaphore;
class _XtView;

class _LcManager final : public _FwApiDirector, public _ILcWardenMgr {
    struct _Token {};

public:
    // ---- Nested records.

    // What the start call gets back: the main task and a synchronisation semaphore
    // (always none from the creation). Immutable.
    class _FwApiReturnRecord {
    public:
        _FwApiReturnRecord(_LogValue mainXT_, std::shared_ptr<_PySemaphore> syncSem_) noexcept
            : m_(std::move(mainXT_)), s_(std::move(syncSem_)) {}
        [[nodiscard]] const std::shared_ptr<_PySemaphore>& syncSem() const noexcept { return s_; }
        [[nodiscard]] const _LogValue& mainXTask() const noexcept { return m_; }

    private:
        const _LogValue m_;
        const std::shared_ptr<_PySemaphore> s_;
    };

    // The set-up order handed to the guard: the creator writes it, the guard thread
    // reads the three values and stores the result; the start semaphore orders the two.
    // Its own lock guards the fields, as the guard may release it on its thread.
    class _LcDirectorSetupRunner final : public _AbsSlotsObject, public _ILcWardenRunner {
    public:
        _LcDirectorSetupRunner(std::optional<long long> ppass_, _LogValue startOptions_, _LogValue mainXT_ = {});

        [[nodiscard]] std::optional<long long> _p() const VELMOR_EXCLUDES(mtx_);
        [[nodiscard]] _LogValue _m() const VELMOR_EXCLUDES(mtx_);
        [[nodiscard]] _LogValue _a() const VELMOR_EXCLUDES(mtx_);
        // None once cleaned up; false until the guard stored a result.
        [[nodiscard]] std::optional<bool> _bS() const VELMOR_EXCLUDES(mtx_);
        void _bS(std::optional<bool> val_) VELMOR_EXCLUDES(mtx_);

        [[nodiscard]] bool isLcDirectorSetupRunnerSucceeded() override { return _bS().value_or(false); }
        void CleanUp() override { _AbsSlotsObject::CleanUp(); }
        [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
        void _CleanUp() override VELMOR_EXCLUDES(mtx_);

    private:
        mutable std::mutex mtx_;  // guards the four fields
        _LogValue a_ VELMOR_GUARDED_BY(mtx_);
        _LogValue m_ VELMOR_GUARDED_BY(mtx_);
        std::optional<long long> p_ VELMOR_GUARDED_BY(mtx_);
        std::optional<bool> bS_ VELMOR_GUARDED_BY(mtx_);
    };

    // The stop and join markers. The manager reads and writes them under ld_; each
    // field is atomic as well, since the release clears them without that lock.
    class _LcSDHelper final : public _AbsSlotsObject {
    public:
        _LcSDHelper() noexcept;

        [[nodiscard]] bool _isStopRequestSubmitted() const noexcept;
        [[nodiscard]] bool _isInternalStopRequestSubmitted() const noexcept;
        [[nodiscard]] bool _isJoinRequestSubmitted() const noexcept;
        // The first request of a kind wins; nothing once cleaned up.
        void _SetStopRequest(bool bInternal_ = false) noexcept;
        void _SetJoinRequest(bool bInternal_ = false) noexcept;

        // The fields as the record shows them; none once cleaned up.
        [[nodiscard]] std::optional<int> _iSR() const noexcept { return Get(iSR_); }
        [[nodiscard]] std::optional<int> _iJR() const noexcept { return Get(iJR_); }
        [[nodiscard]] std::optional<bool> _bFIPC() const noexcept { return GetBool(bFIPC_); }
        [[nodiscard]] std::optional<bool> _bAS() const noexcept { return GetBool(bAS_); }

        [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
        void _CleanUp() override;

    private:
        static constexpr int kNone = INT_MIN;
        [[nodiscard]] static std::optional<int> Get(const std::atomic<int>& f_) noexcept {
            const int v = f_.load(std::memory_order_acquire);
            return v == kNone ? std::nullopt : std::optional<int>(v);
        }
        [[nodiscard]] static std::optional<bool> GetBool(const std::atomic<int>& f_) noexcept {
            const std::optional<int> v = Get(f_);
            return v ? std::optional<bool>(*v != 0) : std::nullopt;
        }
        [[nodiscard]] bool _isValid() const noexcept { return Get(bAS_).has_value(); }
        static void SetFirst(std::atomic<int>& f_, bool bInternal_) noexcept;

        std::atomic<int> iSR_{kNone};
        std::atomic<int> iJR_{kNone};
        std::atomic<int> bFIPC_{kNone};
        std::atomic<int> bAS_{kNone};
    };

    // ---- Construction and creation.

    // The construction: never fails loudly. Its outcome is in the failure record and the
    // run state; a refused or failed manager comes back released. startOptions_ is kept
    // as given (None or a list is accepted). made_ sees the new object before any check
    // can report: a face attaches there. ppass_ none (a pass that is no integer) makes
    // the object without constructing it: the caller refuses it. Needs an attached thread.
    [[nodiscard]] static std::shared_ptr<_LcManager> _Create(
        std::optional<long long> ppass_, std::shared_ptr<_FwStartupRules> suPolicy_, nanobind::handle startOptions_,
        const std::function<void(const std::shared_ptr<_LcManager>&)>& made_ = {});
    _LcManager(_Token, long long ppass_);

    // The start-up policy, made by its class from ppass_ as given, with the text database
    // created; null after a recorded set-up failure. Log output is held from then on.
    // Needs an attached thread.
    [[nodiscard]] static std::shared_ptr<_FwStartupRules> _CreateStartupPolicy(nanobind::handle ppass_);
    // Whether the start is refused for its options, read as the creation would read them:
    // then the parser's report, one line that names the refused option, and the failure
    // that the API's failure object names are all that is left of it, the held log output
    // released and the policy given back, so that a corrected start may follow. A policy
    // that is not valid is left to the creation to report. Needs an attached thread.
    [[nodiscard]] static bool _RefuseStartOptions(const std::shared_ptr<_FwStartupRules>& startupPolicy_,
                                                  nanobind::handle startOptions_);
    // Creates and starts the framework: blocks, detached, until the guard thread has made
    // its set-up attempt. The record on success, else null after the recorded failure.
    // Needs an attached thread.
    [[nodiscard]] static std::shared_ptr<_FwApiReturnRecord> _CreateLcDirector(std::shared_ptr<_FwStartupRules> startupPolicy_,
                                                                              nanobind::handle startOptions_);

    // The singleton, or null.
    [[nodiscard]] static std::shared_ptr<_LcManager> _sgltn() noexcept { return sgltn_.load(); }
    // The prefix of the manager's messages, fetched once.
    [[nodiscard]] static const std::string& _MSG_PREFIX();

    // ---- The API connector's operations (answers as Python objects).
    [[nodiscard]] nanobind::object _IsLcErrorFree() override;
    [[nodiscard]] nanobind::object _IsXTaskRunning(nanobind::handle xtUID_) override;
    [[nodiscard]] nanobind::object _GetLcFailure() override;
    [[nodiscard]] nanobind::object _GetXTask(nanobind::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_ = nullptr) override;
    [[nodiscard]] nanobind::object _GetCurXTask() override { return _GetCurXTaskAs(false); }
    [[nodiscard]] nanobind::object _GetCurXTaskAs(bool bRcTask_);
    [[nodiscard]] nanobind::object _GetCurXTaskOnly(std::shared_ptr<_TaskEmblem>* emblem_ = nullptr) override;
    // What _GetCurXTaskOnly finds on a host thread whose run looked itself up before,
    // without the API lock, the task manager or the walk from the task to its object: the
    // view its connection holds (the thread's record keeps it while found_ stands), found_
    // the thread's own task, its emblem and its id, the task left null where the
    // task object is detached or the task's id is not to be read. Null, with nothing set,
    // where it holds none current: the caller asks _GetCurXTaskOnly.
    // gates_ (here and in the two look-ups below): the calling operation's reading of the
    // look-ups' gates, null to read them for this look-up alone.
    [[nodiscard]] const _XtView* _SenderView(_XMsgSenderFound& found_, _LcLookupGates* gates_ = nullptr) const;
    // _GetXTask's answer for another task's id, its gates read without the API lock (a
    // send asks it for every receiver named by id): nullopt where a gate is closed, and
    // the caller asks _GetXTask. The caller has found that xtUID_ does not name the
    // calling task (_FwApiIsCurrentTaskUID).
    [[nodiscard]] std::optional<nanobind::object> _GetXTaskUnlocked(nanobind::handle xtUID_,
                                                                    std::shared_ptr<_TaskEmblem>* emblem_,
                                                                    _LcLookupGates* gates_ = nullptr) const;
    // The same look-up for a send's receiver named by a plain id (not 0), found from the
    // task table's row up in C++ alone: the view of its task object that the send's checks
    // read (the one its connection holds, then held by found_, else made in the
    // operation's view scope or in spare_), found_ its framework task, connection and
    // emblem; gates_ as the send read them (_ReadForSend). Null, with nothing set, where a
    // gate is closed, no attached task object has that id or its chain is not the
    // runtime's own: the caller then asks _GetXTaskUnlocked, which reports.
    [[nodiscard]] const _XtView* _ReceiverView(long long uid_, _XtViewRoom& spare_, _XMsgReceiverFound& found_,
                                               const _LcLookupGates& gates_) const;
    [[nodiscard]] nanobind::object _GetCurRcTask() override;
    [[nodiscard]] nanobind::object _StopFW() override;
    [[nodiscard]] nanobind::object _JoinFW() override;
    [[nodiscard]] nanobind::object _JoinTasks(nanobind::handle tasks_, nanobind::handle timeout_) override;
    [[nodiscard]] nanobind::object _JoinProcesses(nanobind::handle procs_, nanobind::handle timeout_) override;
    [[nodiscard]] nanobind::object _TerminateProcesses(nanobind::handle procs_) override;

    // The C++ answers behind the first query.
    [[nodiscard]] bool _IsLcErrorFreeNow();
    // The same answer read without the API lock, for a reader that may not wait for it
    // (a send asks it on every request): a change racing it is one made just after.
    [[nodiscard]] bool _IsLcErrorFreeUnlocked() const;
    // A send's one reading of the manager without the API lock: _IsLcErrorFreeUnlocked's
    // answer and, where it is error free, the gates of the send's look-ups read into
    // gates_ (the later look-ups take them as read).
    [[nodiscard]] bool _ReadForSend(_LcLookupGates& gates_) const;

    // ---- The guard's calls.
    void _HMBS(_ILcWardenRunner& runner_) override;
    // The set-up with the runner's values: true when it passed.
    [[nodiscard]] bool _HMBSWith(std::optional<long long> ppass_, const _LogValue& startOptions_,
                                 const _LogValue& mainXT_ = {});
    void _TIFOnLcFailure(_ELcCompID failedCompID_, const std::shared_ptr<_FatalLog>& frcError_,
                         const _LcWardenReportTask& atask_, bool bPrvRequestReply_) override;
    void _TIFOnLcShutdownRequest(_ELcSDRequest sdRequest_) override { (void)_OnLcShutdownRequest(sdRequest_); }
    void _TIFFinalizeStopFW(bool bCleanUpLcDirector_) override { (void)_FinalizeStopFW(bCleanUpLcDirector_); }
    // The two callbacks with their answers; none stands for a request that is no member.
    [[nodiscard]] bool _OnLcShutdownRequest(std::optional<_ELcSDRequest> sdRequest_);
    [[nodiscard]] bool _FinalizeStopFW(bool bCleanUpLcDirector_);

    // ---- Object protocol.
    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    // None (nullopt) before the set-up made the dependency manager and after release.
    [[nodiscard]] std::optional<std::string> _Render();
    [[nodiscard]] std::string _ToString() override { return _Render().value_or(std::string()); }
    void _CleanUpByOwnerRequest() override;

    // ---- Read-only views for the face and the tests; none takes a lock.
    [[nodiscard]] std::shared_ptr<_LcWarden> _gi() const noexcept { return gi_.load(); }
    [[nodiscard]] std::shared_ptr<_LcDepManager> _dm() const noexcept { return dm_.load(); }
    [[nodiscard]] std::shared_ptr<_LcDelegate> _pi() const noexcept { return pi_.load(); }
    [[nodiscard]] std::shared_ptr<_LcMonitorImpl> _mi() const noexcept { return mi_.load(); }
    [[nodiscard]] std::shared_ptr<_LcXPhaseHistory> _xh() const noexcept { return xh_.load(); }
    [[nodiscard]] std::shared_ptr<_KpiLogBook> _kpi() const noexcept { return kpi_.load(); }
    [[nodiscard]] std::shared_ptr<_LcSDHelper> _sdh() const noexcept { return sdh_.load(); }
    [[nodiscard]] std::shared_ptr<_FwStartupRules> _sup() const noexcept { return sup_.load(); }
    [[nodiscard]] std::shared_ptr<_PySemaphore> _s() const noexcept { return s_.load(); }
    [[nodiscard]] std::shared_ptr<_LcRecLock> _la() const noexcept { return la_.load(); }
    [[nodiscard]] std::shared_ptr<_LcRecLock> _ld() const noexcept { return ld_.load(); }
    [[nodiscard]] const std::shared_ptr<_HCLZ>& _rs() const noexcept { return rs_; }
    [[nodiscard]] std::optional<_ELcScope> _ts() const noexcept {
        const int v = ts_.load(std::memory_order_acquire);
        return v == kNoScope ? std::nullopt : std::optional<_ELcScope>(static_cast<_ELcScope>(v));
    }
    [[nodiscard]] _LogValue _m() const;

    // Test seams, C++ only: how the guard thread is made (empty: a host thread) and the
    // subsystem deputies the set-up's dependency manager gets (empty: the real ones).
    static void _SetThreadMaker(_LcWardenThreadMaker maker_);
    static void _SetDeputyMaker(_SSDeputySupervisor::_DeputyMaker maker_);

private:
    // The calling thread's API task, its remote-call task into rc_ and its emblem into
    // emblem_ when given.
    [[nodiscard]] nanobind::object CurXTask_(bool bRcTask_, nanobind::object* rc_,
                                             std::shared_ptr<_TaskEmblem>* emblem_ = nullptr);

    // ---- Private queries and setters; none takes a lock of the manager.
    [[nodiscard]] static bool hpDivBD_() noexcept { return sgltnPeek_.load(std::memory_order_acquire) == nullptr; }
    [[nodiscard]] bool hpDivBC_() const;
    [[nodiscard]] bool hpDivBE_() const noexcept { return mi_.load() != nullptr; }
    // Null stands for the placeholder that answers every query false.
    [[nodiscard]] std::shared_ptr<_LcPhase> lcPhase_() const;
    // eIdle without a dependency manager; none while it has no scope.
    [[nodiscard]] std::optional<_ELcScope> curLcScope_() const;
    // Whether tasks may be looked up: no coordinated shutdown (bStrict_: API control
    // available), a task manager, and a delegate in normal mode.
    [[nodiscard]] bool LookupAllowed_(const std::shared_ptr<class _ITTMgr>& tmgr_, bool bStrict_) const;
    // The gates of the look-ups without the API lock, read into gates_ unless it holds
    // them already (into a reading of the caller's own where null).
    [[nodiscard]] const _LcLookupGates& LookupGates_(_LcLookupGates* gates_, _LcLookupGates& own_) const;
    // LookupGates_'s reading into g_ once the manager is known to stand.
    void ReadGates_(_LcLookupGates& g_) const;
    // The gates while a look-up by id without the API lock is allowed (_GetXTaskUnlocked's
    // gates), else null.
    [[nodiscard]] const _LcLookupGates* UnlockedLookupGates_(_LcLookupGates* gates_, _LcLookupGates& own_) const;
    // The task object of the task with id xtUID_ once the look-up is allowed; None, with
    // a warning, where there is none or it is detached.
    [[nodiscard]] static nanobind::object FoundXTask_(const std::shared_ptr<class _ITTMgr>& tmgr_, nanobind::handle xtUID_,
                                                      std::shared_ptr<_TaskEmblem>* emblem_);
    [[nodiscard]] static bool HMDivDD_() noexcept { return sgltnPeek_.load(std::memory_order_acquire) != nullptr; }
    [[nodiscard]] static _LogValue GetMainXTask_();
    [[nodiscard]] static std::shared_ptr<_ILogRDService> GetLogRDService_(bool bEnablePM_ = false);
    [[nodiscard]] bool SetLcOpState_(_ELcCompID lcCID_, bool bStartStopFlag_, std::shared_ptr<_AbsCoreTask> atask_ = nullptr);

    // ---- Construction and creation steps.
    void _Construct(std::shared_ptr<_FwStartupRules> suPolicy_, nanobind::handle startOptions_);
    [[nodiscard]] static std::shared_ptr<_FwApiReturnRecord> CreateSequence_(const std::shared_ptr<_FwStartupRules>& startupPolicy_,
                                                                            nanobind::handle startOptions_);
    [[nodiscard]] bool StartHandshake_(const std::shared_ptr<_LcDirectorSetupRunner>& runner_);
    void ReleaseHeldLogs_(bool bSetupOK_);
    [[nodiscard]] bool Publish_(bool bSkipAutoStartMainXT_);
    [[nodiscard]] std::shared_ptr<_FwApiReturnRecord> Judge_(bool bAsyncStartupOK_, bool bSkipAutoStartMainXT_);
    void TakeBackSetupPhases_(_LcXPhaseHistory& xh_);

    // ---- Set-up, boost and scope steps (guard thread).
    [[nodiscard]] bool SetUp_(std::optional<long long> ppass_, const _LogValue& startOptions_, const _LogValue& mainXT_);
    // From the boost to the runtime phase, once the dependency manager is kept.
    [[nodiscard]] bool FinishSetUp_();
    void LogKpiTable_(bool bForce_ = false);
    static void LogKpiSpan_(_KpiLogBook& kpi_, _EFwPhraseID textID_, _ELcKpiID lhs_, std::optional<_ELcKpiID> rhs_);
    [[nodiscard]] bool Boost_();
    [[nodiscard]] bool BoostSemiIPC_();
    [[nodiscard]] bool BoostFullIPC_();
    void CreateMonitorAndDelegate_();
    [[nodiscard]] bool UpdateScope_(std::optional<_ELcScope> srcScope_, std::optional<_ELcScope> dstScope_,
                                    bool bFinalize_ = false);
    void SetTs_(_ELcScope scope_) noexcept { ts_.store(static_cast<int>(scope_), std::memory_order_release); }

    // ---- Stop, join and shutdown (built with the guard callbacks).
    [[nodiscard]] bool StopFW_(bool bInternalRequest_ = false);
    // Runs with the signals held (held_interrupt.hpp) by the start or by _JoinFW: a
    // Ctrl-C, or a handler's exception held for after the call, ends the wait for the
    // application's tasks; the framework's end is waited for all the same.
    [[nodiscard]] bool JoinFW_(bool bInternalRequest_ = false);
    // The pair (number joined, units left or None).
    [[nodiscard]] nanobind::object JoinXUnits_(bool bTasks_, nanobind::handle xunits_, nanobind::handle timeout_);
    void HMDivDA_(std::optional<_ELcSDRequest> sdRequest_ = std::nullopt,
                  std::optional<_ELcCompID> failedCompID_ = std::nullopt, std::shared_ptr<_AbsCoreTask> atask_ = nullptr);

    // Stop, join, dispatch and guard callbacks: helpers

    // A keyboard interrupt that ended a wait is booked with the prefix and what_, and
    // answers none; any other exception answers its text, for the caller's report.
    [[nodiscard]] static std::optional<std::string> BookKbiOr_(std::exception_ptr xcp_, const std::string& what_);
    static void BookKbi_(const std::string& what_);
    // The join's waiting phase as the runtime policy asks; no lock held.
    void JoinWait_();
    void JoinWaitEnd_(bool bTerminal_, bool bForced_, bool bStop_, bool bInternalStop_, const std::string& defaultNote_);
    // The mode's end recorded in the start-up KPI log book; its duration text.
    [[nodiscard]] static std::string ModeDuration_(_ELcKpiID start_, _ELcKpiID end_);
    // Blocks until the guard thread has ended, polling its state first (signals reach
    // the main thread between polls); an interrupt is booked and the wait goes on.
    void JoinGuard_(const std::shared_ptr<_LcWarden>& gi_);

    // The ids the API named (positive integers of any size; one beyond 64 bits keeps
    // its host value for the host's queries), the main task's resolved.
    struct _XUnitIds {
        std::vector<long long> ids;
        nanobind::list pyIds;
    };
    // The units to poll, or the result when there is nothing to wait for.
    struct _XUnitsToWait {
        nanobind::list units;
        nanobind::object result;
    };
    [[nodiscard]] std::optional<_XUnitIds> XUnitIds_(bool bTasks_, nanobind::handle xunits_, const std::string& kind_);
    // Under la_: the caller's own task left out, the joinable tasks asked of the task manager.
    [[nodiscard]] _XUnitsToWait JoinableTasks_(_XUnitIds& ids_);
    [[nodiscard]] _XUnitsToWait JoinableProcs_(const _XUnitIds& ids_);
    [[nodiscard]] nanobind::object WaitForXUnits_(bool bTasks_, nanobind::list units_, long long timeoutMS_,
                                                  const std::string& kind_);

    // The preparation of a dispatch: run gates, log line, the task manager's failure path.
    void PrepareShutdown_(const std::shared_ptr<_AbsCoreTask>& atask_);
    // The final stop's joins of the tasks the delegate hands back, and the wait for the
    // task on the interpreter's main thread.
    void JoinRemainingTasks_(const std::shared_ptr<_LcDelegate>& pi_, std::optional<long long> uidMainXT_);
    void WaitForMainThreadTask_(const std::shared_ptr<_AbsCoreTask>& task_, std::optional<long long> uidMainXT_);

    // The singleton holds the manager from construction step 4 until its release.
    static std::atomic<std::shared_ptr<_LcManager>> sgltn_;
    // The manager it holds, for the presence checks every API query makes: a plain load,
    // not a reference. Set right after the claim; cleared by the release only while it
    // still names the released manager, so a successor claimed meanwhile stays.
    static inline std::atomic<const _LcManager*> sgltnPeek_{nullptr};

    const long long pp_;  // the owner pass, kept after the base drops it at release
    // The phase driver the manager records execution phases with.
    const std::shared_ptr<_LcXPhaseDriver> xd_;
    std::atomic<std::shared_ptr<_LcRecLock>> la_;
    std::atomic<std::shared_ptr<_LcDepManager>> dm_;
    // The guard and the delegate: every send reads both, as plain pointers, which the
    // fields keep valid for the manager's life (the send holds the manager through its
    // reading of the director). Each is stored once and emptied by the release, after
    // its own clean-up let go of what it held.
    _KeptShared<_LcWarden> gi_;
    _KeptShared<_LcDelegate> pi_;
    static constexpr int kNoScope = -1;
    std::atomic<int> ts_{kNoScope};
    std::atomic<std::shared_ptr<const _LogValue>> m_;
    std::atomic<std::shared_ptr<_PySemaphore>> s_;
    std::atomic<std::shared_ptr<_LcMonitorImpl>> mi_;
    std::atomic<std::shared_ptr<_LcRecLock>> ld_;  // acquired after la_
    std::atomic<std::shared_ptr<_LcXPhaseHistory>> xh_;
    std::atomic<std::shared_ptr<_KpiLogBook>> kpi_;
    std::atomic<std::shared_ptr<_LcSDHelper>> sdh_;
    std::atomic<std::shared_ptr<_FwStartupRules>> sup_;
    const std::shared_ptr<_HCLZ> rs_;  // kept for the object's life, also after release
};

}  // namespace velmor
