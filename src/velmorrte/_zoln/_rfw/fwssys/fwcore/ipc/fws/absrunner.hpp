#pragma once
// _AbsRunnable: the executable unit behind every task. Its Python references (guide,
// plan, executor table, card, connection, profile, queues, driving task, data mutex)
// live in the instance's declared fields, where the host's collector sees them; the C++
// side keeps the type and the guide's bits, so the hot queries need no Python. Built on
// the constructing thread; afterwards any thread may query: the type and guide are
// atomics, each field is read once per query. Clean-up holds the data mutex. Needs an
// attached thread where a function takes Python objects.
//
// Where _AbsRunnable lives (beside this header, in fws/):
//   absrunner.cpp            construction checks, guide, plan and executor table; clean-up
//   absrunner_py.cpp         the Python classes _AbsFwXUnit and _AbsRunnable: properties,
//                            filter requests, end states, start/stop/join via the task manager
//   absrunner_fields_py.cpp  the declared fields of the instance, named once, read by slot
//   absrunner_state_py.cpp   the driving task's state, API context and the published dispatcher
//   absrunner_nested_py.cpp  execution plan, executor table and hook executor classes
//   absrunner_xtor.cpp       _RunnableApiExecutor: one hook's call turned into a command
//   absrunner_run.cpp        run loop: start checks, handshake, set-up, teardown, progress
//   absrunner_cycle.cpp      run phase: external-queue hook, message-driven loop, cycles
//   cyclepause.cpp           the rest of an idle cycle until its work announces itself
//   absrunner_queues.cpp     queue processors and the queue processing on request
//   absrunner_eval.cpp       result evaluation and clearing of the task's user error
//   absrunner_cease.cpp      lifecycle cease mode at the end of a run
//   absrunner_react.cpp      error-handler callback, lifecycle reactions, self check
//   absrunner_owner.cpp      the runnable as its error handler's owner
//   absrunner_intake.cpp     message intake into the external queue, sending, the runnable
//                            as its face's dispatch agent in C++
//   absrunner_msg.cpp        _ARBackLogItem: a delivered message in the external queue
//   absrunner_module.cpp     the module entry
// Subclasses have files of their own: the app-task runnable (fwmt/utask/apptaskrbl.cpp),
// the framework facility and main service (afwfacility*, svcmain* here).
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifmsgsender.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/cyclepause.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_guides.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace velmor {

class _RblTaskMemoScope;

class _AbsRunnable : public _PcFaultHandler, public _IDispAgentBody, public _IMsgSender {
public:
    // The type, none while the runnable is invalid (not set up, or cleaned up).
    [[nodiscard]] std::optional<_ERblType> _rblType() const noexcept {
        const int t = t_.load(std::memory_order_acquire);
        return t == kNoType ? std::nullopt : std::optional<_ERblType>(static_cast<_ERblType>(t));
    }
    // The word alone: every delivery asks a few times, and the type's optional is not needed.
    [[nodiscard]] bool _isInvalid() const noexcept { return t_.load(std::memory_order_acquire) == kNoType; }
    // The guide's C++ side; null without one.
    [[nodiscard]] std::shared_ptr<_ARblApiGuide> _apiGuide() const noexcept { return ag_.load(std::memory_order_acquire); }

    // The capabilities, from the guide: false without one.
    [[nodiscard]] bool _IsProviding(_ERblApiFuncTag tag_) const noexcept {
        const std::shared_ptr<_ARblApiGuide> guide = _apiGuide();
        return guide && guide->_IsProvidingApiFunction(tag_);
    }
    // The same for either tag, the guide read once: a send asks it, and each read of the
    // guide's atomic pointer costs more than the question.
    [[nodiscard]] bool _IsProvidingEither(_ERblApiFuncTag a_, _ERblApiFuncTag b_) const noexcept {
        const std::shared_ptr<_ARblApiGuide> guide = _apiGuide();
        return guide && (guide->_IsProvidingApiFunction(a_) || guide->_IsProvidingApiFunction(b_));
    }
    [[nodiscard]] bool _isProvidingRunExecutable() const noexcept { return _IsProviding(_ERblApiFuncTag::eRFTRunExecutable); }
    [[nodiscard]] bool _isProvidingAutoManagedExternalQueue() const noexcept {
        return _IsProviding(_ERblApiFuncTag::eRFTProcessExternalMsg);
    }
    [[nodiscard]] bool _isProvidingInternalQueue() const noexcept {
        return _IsProvidingEither(_ERblApiFuncTag::eRFTProcessInternalQueue, _ERblApiFuncTag::eRFTProcessInternalMsg);
    }
    [[nodiscard]] bool _isProvidingExternalQueue() const noexcept {
        return _IsProvidingEither(_ERblApiFuncTag::eRFTProcessExternalQueue, _ERblApiFuncTag::eRFTProcessExternalMsg);
    }

    // The set-up of the constructor (self_: the Python instance carrying this object).
    // Leaves the runnable invalid and cleaned up after one reported code; raises only
    // when that report raises, after everything built was released.
    void _Init(nanobind::handle self_, nanobind::handle rblType_, nanobind::handle utaskConn_, nanobind::handle rblXM_,
               nanobind::handle runLogAlert_, nanobind::handle txCard_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Releases what the runnable owns and empties every field, holding the data mutex.
    // A release that raises does not stop the others; the first exception is passed on
    // at the end. Needs an attached thread.
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return "_AbsRunnable"; }

    // What the error handler reads of its owner: the driving task's emblem, error and
    // run number, through the Python face; neutral while the face is gone.
    [[nodiscard]] std::optional<_PcTaskEmblemView> _PcOwnerTaskEmblem() override;
    [[nodiscard]] bool _PcOwnerHasTaskEmblem() override;
    [[nodiscard]] bool _PcOwnerHasTaskError() override;
    [[nodiscard]] bool _PcOwnerHasXrNumber() override;
    [[nodiscard]] bool _PcOwnerIsAborting() override;
    [[nodiscard]] _PcOwnerStanding _PcOwnerEmblemAndAborting() override;
    [[nodiscard]] _EExecutionCmdID _PcOwnerStateCommand() override;
    [[nodiscard]] std::string _PcOwnerClassName() override;

    // The reactions, answered by the Python face's operations so that C++ callers and
    // Python callers get the same answers; neutral while the face is gone.
    [[nodiscard]] _EExecutionCmdID _ProcErrorHandlerCallback(_EPcFaultHandlerCBID cbID_, std::shared_ptr<_LogItem> curFE_,
                                                            std::optional<_PcErrorList> lstFFE_) override;
    [[nodiscard]] _EExecutionCmdID _HMPKME(std::optional<_ELcOperationModeID> nm_) override;
    [[nodiscard]] bool _PcIsMonitoringLcModeChange() override;
    [[nodiscard]] _ETaskSelfCheckResultID _PcSelfCheck() override;
    [[nodiscard]] std::string _PcClientName() override;

    // The runnable as the dispatch agent of its face face_, answering in C++ while the
    // face's class keeps the agent's members (absrunner_intake.cpp). Needs an attached thread.
    [[nodiscard]] std::shared_ptr<_IDispAgent> _DispAgentFor(_object* face_) override;
    // The send of the runnable's task's own message (absrunner_intake.cpp).
    [[nodiscard]] nanobind::object _SendMsgAs(nanobind::handle face_, const _MsgInTransit& msg_,
                                              const _MsgSenderRead* read_) override;
    // The same where the calling thread's scope_ (null: none) for face_ was found already.
    [[nodiscard]] nanobind::object _SendMsgInScope(nanobind::handle face_, const _MsgInTransit& msg_,
                                                   const _MsgSenderRead* read_, const _RblTaskMemoScope* scope_);

    // Whether the class of face_ (this runnable's face) keeps every member through which
    // the error handler and the mode check read the driving task: the answers may then
    // come from the task in C++. A class that overrides one is asked through its face.
    // Decided once per class version of the face. Needs an attached thread.
    [[nodiscard]] bool _KeepsTaskQueries(nanobind::handle face_) {
        // In line: the kept answer stands while the face class keeps its tag.
        const unsigned int tag = __atomic_load_n(&Py_TYPE(face_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE);
        const std::uint64_t known = tq_.load(std::memory_order_acquire);
        return tag != 0 && (known >> 1) == tag ? (known & 1) != 0 : JudgeTaskQueries(face_);
    }
    // The error processing after a hook on face_ (this runnable's face), the owner's
    // answers read of task_, the caller's view of the driving task, while nothing is filed
    // and the face's class keeps the task queries; else _ProcErrors() as it stands.
    // modeWord_: the mode word as the caller read it for the mode check before; bCalm_:
    // the caller found the task neither aborting nor in cease mode at the check point
    // task_ serves, which the processing then takes as read.
    [[nodiscard]] _EExecutionCmdID _ProcErrorsOn(nanobind::handle face_, const _RblTaskView& task_,
                                                 std::uint64_t modeWord_ = _LcModeWordNow(), bool bCalm_ = false);

    // The classes of the chain's objects judged over kRblDeliveryMembers (see
    // _RblKeepsMember): the kept answers about object i of the chain.
    [[nodiscard]] const _RblKeptMembers& _deliveryMembers(std::size_t object_) const noexcept { return deliveryMembers_[object_]; }
    // Whether obj_, the object of this runnable's chain member_ belongs to, keeps member_
    // (_RblKeepsMember). In line: with the member named at the call, the object's table is
    // found as the compiler reads the code.
    [[nodiscard]] bool _KeepsDeliveryMember(nanobind::handle obj_, _ERblDeliveryMember member_) const {
        const auto index = static_cast<std::size_t>(member_);
        std::size_t object = 0;
        while (index >= kRblDeliveryObjectStarts[object + 1])
            ++object;
        return deliveryMembers_[object].Keeps(obj_, index - kRblDeliveryObjectStarts[object]);
    }

    // Whether the next run cycle has nothing to do that would not be announced by a
    // _WakeCycle(): the run loop may then rest until one instead of cycling on the
    // run-phase period. Read by the run loop's thread; no lock.
    [[nodiscard]] virtual bool _CycleIsIdle() const noexcept { return false; }
    // The run loop's rest: ended by _WakeCycle() from any thread.
    [[nodiscard]] _CyclePause& _cyclePause() noexcept { return cyclePause_; }
    void _WakeCycle() noexcept { cyclePause_.Wake(); }

private:
    friend class _AbsRunnableSetUp;
    // _KeepsTaskQueries judged of the face's class, and kept with its tag.
    [[nodiscard]] bool JudgeTaskQueries(nanobind::handle face_);
    static constexpr int kNoType = -1;
    std::atomic<int> t_{kNoType};
    std::atomic<std::shared_ptr<_ARblApiGuide>> ag_;  // set once by _Init, dropped by clean-up
    // The face class's answer of _KeepsTaskQueries: version tag << 1 | answer; 0 while unasked.
    std::atomic<std::uint64_t> tq_{0};
    static constexpr std::span<const char* const> DeliveryMembersOf(std::size_t object_) noexcept {
        return std::span(kRblDeliveryMembers)
            .subspan(kRblDeliveryObjectStarts[object_], kRblDeliveryObjectStarts[object_ + 1] - kRblDeliveryObjectStarts[object_]);
    }
    const _RblKeptMembers deliveryMembers_[3] = {_RblKeptMembers(DeliveryMembersOf(0)), _RblKeptMembers(DeliveryMembersOf(1)),
                                                 _RblKeptMembers(DeliveryMembersOf(2))};
    _CyclePause cyclePause_;
};

// The command the runnable's execution state maps to, on task_, a view of the driving
// task made for the caller's query (rbl_: the runnable's C++ object, null: none). A runnable
// cleaned up meanwhile answers invalid on its C++ object as well. In line: a plain task that
// runs outside cease mode answers Continue in one phase read, at every message.
// bOutOfCease_: the caller found the task out of cease mode at the check point task_ serves.
[[nodiscard, gnu::always_inline]] inline _EExecutionCmdID _RblStateCommand(const _AbsRunnable* rbl_, const _RblTaskView& task_,
                                                                          bool bOutOfCease_ = false) {
    if (rbl_ == nullptr || rbl_->_isInvalid())
        return _EExecutionCmdID::eAbortOrFailed;
    if (task_.part && (bOutOfCease_ || !task_.InLcCeaseMode()) && task_.Is(_ERblTaskPredicate::eIsRunning))
        return _EExecutionCmdID::eContinueOrOK;
    return _RblStateMapped(task_);
}

// The Python class _AbsRunnable; imports absrunner first when needed.
[[nodiscard]] nanobind::handle _AbsRunnableClass();
// The runnable a Python instance carries, or null.
[[nodiscard]] std::shared_ptr<_AbsRunnable> _AbsRunnableOf(nanobind::handle rbl_) noexcept;
// The runnable's _RblSetTask(coretask_) and its _dTask: run directly while the class of
// rbl_ keeps them, else through its face.
void _RblBindTask(nanobind::handle rbl_, nanobind::handle coretask_);
[[nodiscard]] nanobind::object _RblBoundTask(nanobind::handle rbl_);

// The set-up of the module absrunner.
void _BindAbsRunnable(nanobind::module_& m_);

}  // namespace velmor
