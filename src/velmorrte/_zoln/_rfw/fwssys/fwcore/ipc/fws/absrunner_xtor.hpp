#pragma once
// _RunnableApiExecutor: runs one hook of one runnable and turns whatever the hook does
// (a result of any type, an exception of any kind) into an execution command. Used by
// the runnable's own thread only, one call at a time. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_delivery.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"

#include <memory>
#include <optional>

namespace velmor {

class _AbsRunnable;
class _TaskXSheet;
enum class _EExecutionCmdID : int;

// A message hook whose body is C++ (rbl_: the runnable it is bound to; delivery_: the
// message's delivery record, of rbl_). An executor whose hook is exactly that body bound to its own
// runnable runs it without the host's call of the bound method; an override (another
// function) takes the host's call. What the body raises other than a host exception
// reaches the executor as the host would raise it.
using _RblMessageHookBody = nanobind::object (*)(nanobind::handle rbl_, nanobind::handle msg_, nanobind::handle callback_,
                                                 const _RblDelivery& delivery_);

// A run hook whose body is C++, bound to rbl_ (part_: its C++ object), for one cycle whose
// record cycle_ (of rbl_) holds a view of the driving task standing with no Python code run
// since. An executor whose hook is exactly that body bound to its own runnable, called with
// no start arguments, runs it without the host's call of the bound method. It answers as
// the hook would, or with the member of the command the hook's answer converts to.
using _RblRunHookBody = nanobind::object (*)(nanobind::handle rbl_, const std::shared_ptr<_AbsRunnable>& part_,
                                             const _RblDelivery& cycle_);

// _SetExecutorParams and _Execute of an executor (self_), for the processors of its runnable.
void _RblSetExecutorParams(nanobind::handle self_, nanobind::handle p1_, nanobind::handle p2_, nanobind::handle args_,
                           nanobind::handle kwargs_);
[[nodiscard]] nanobind::object _RblExecute(nanobind::handle self_);
// The same, answering the recorded result's command.
[[nodiscard]] _EExecutionCmdID _RblExecuteCmd(nanobind::handle self_);
// The executor's fields both hook calls read once, with the words they compare in place,
// read after the executor's class tag xtorTag_ (a change meanwhile leaves a tag that no
// longer matches). Call_: _RblMessageHookCall or _RblRunHookCall.
template <class Call_>
void _RblReadExecutorFields(Call_& call_, nanobind::handle executor_, PyTypeObject* xtorType_, unsigned int xtorTag_);

// An executor's message hook as one run phase finds it: the fields each call reads, read
// once (an executor changes them only at its clean-up, which empties its tag: a call that
// finds the tag changed takes the executor's own way). For the runnable's own thread.
class _RblMessageHookCall {
public:
    // None unless executor_ is of the executor class itself and holds a message hook.
    [[nodiscard]] static std::optional<_RblMessageHookCall> Of(nanobind::handle executor_);
    // As _RblSetExecutorParams(executor, msg_, callback_, None, None) then _RblExecuteCmd,
    // the message handed to the hook without passing through the executor's fields.
    // delivery_: the message's delivery record, its view standing with no Python code run
    // since (null, or a record of another runnable: the call reads the task itself).
    [[nodiscard]] _EExecutionCmdID Execute(nanobind::handle msg_, nanobind::handle callback_,
                                           const _RblDelivery* delivery_ = nullptr) const;
    // The whole evaluation of one delivered message without callback, as _RblEvalXR with
    // this hook (the mode checked after it), on the batch's record delivery_ of rbl_, the
    // runnable its face is of: for the runtime's own body and a plain task one walk from
    // the phase set through the hook to the error processing, else the evaluation's layers.
    [[nodiscard]] _EExecutionCmdID Deliver(nanobind::handle msg_, _AbsRunnable* rbl_, const _RblDelivery& delivery_) const;
    // Whether this hook is the runtime's own body bound to face_, the face of rblPart_, with a
    // phase of the phase class: what the plain walk needs of the hook, fixed for its life.
    // A run phase asks it once.
    [[nodiscard]] bool ServesPlain(nanobind::handle face_, const _AbsRunnable* rblPart_) const noexcept {
        return face_.is(rbl_) && rblPart_ != nullptr && rblPart_ == part_.get() && body_ != nullptr && xphID_.has_value();
    }
    // Deliver for a caller that found ServesPlain(delivery_.face, &rblPart_), msg_ no None and
    // no callback: the walk checks only what Python code may have changed since (the view's
    // task, the executor's clean-up).
    [[nodiscard]] _EExecutionCmdID DeliverPlain(nanobind::handle msg_, _AbsRunnable& rblPart_, const _RblDelivery& delivery_) const;

private:
    // The evaluation's layers for msg_ on delivery_: after the hook's answer res_, or with
    // the hook itself (none).
    [[nodiscard]] _EExecutionCmdID Evaluated(nanobind::handle msg_, _AbsRunnable* rbl_, const _RblDelivery& delivery_,
                                             std::optional<_EExecutionCmdID> res_) const;
    [[nodiscard]] bool Given(const _RblDelivery* delivery_) const;
    [[nodiscard]] bool RunsPlain(nanobind::handle msg_, nanobind::handle callback_, const _RblDelivery* delivery_) const;
    // The phase set, the body and the hook's end on delivery_, the result recorded; judged_:
    // whether the hook's end judged the task view's class as it was, no Python code run since.
    [[nodiscard]] _EExecutionCmdID RunPlain(nanobind::handle msg_, const _RblDelivery& delivery_, bool* judged_ = nullptr) const;
    // task_.Stands(rbl_), the field compared in place while rbl_'s class stands, the view's
    // class judged as it was by the hook's end (bJudged_).
    [[nodiscard]] bool TaskStands(const _RblTaskView& task_, bool bJudged_) const;

    nanobind::object executor_, fid_, rbl_, xph_, af_, ag_;
    // What af_ and xph_ stand for, judged once: the registered body af_ runs (null: the
    // host's call), and the phase xph_ names when it is a member of the phase class.
    _RblMessageHookBody body_ = nullptr;
    std::optional<_ETaskXPhaseID> xphID_;
    // rbl_'s C++ object and connection, found once: a clean-up leaves the object on rbl_
    // (answering invalid), and the connection stands only while rbl_'s field holds it.
    std::shared_ptr<_AbsRunnable> part_;
    _RblConnPart conn_;
    long long tag_ = 0;
    // What each message compares of the executor (its tag and its result), of the guide
    // (the command recorded) and of rbl_ (its driving task), in place while their classes
    // keep the tags judged here.
    _RblKnownWord fidWord_, erWord_, cmdWord_, taskWord_;

    template <class Call_>
    friend void _RblReadExecutorFields(Call_&, nanobind::handle, PyTypeObject*, unsigned int);
};

// An executor's run hook as one run phase finds it: the executor's fields read once (they
// change only at its clean-up, which empties its tag), and what the runnable's class and its
// card answer of its type and start arguments, judged once per class version. A cycle that
// finds the tag or a class changed takes the executor's own way. For the runnable's own thread.
class _RblRunHookCall {
public:
    // None unless executor_ is of the executor class itself, holds the run hook's tag as an
    // integer, and its runnable's class takes the runtime's bodies of its type and card.
    [[nodiscard]] static std::optional<_RblRunHookCall> Of(nanobind::handle executor_);
    // Whether executor_ is the very executor this call was found of, still of the executor
    // class itself.
    [[nodiscard]] bool IsOf(nanobind::handle executor_) const noexcept {
        return executor_.is(this->executor_) && Py_TYPE(executor_.ptr()) == xtorType_;
    }
    // As _RblExecuteCmd(executor). cycle_: the cycle's record, its view standing with no
    // Python code run since (null, or a record of another runnable: the call reads the task
    // itself).
    [[nodiscard]] _EExecutionCmdID Execute(const _RblDelivery* cycle_ = nullptr) const;

private:
    [[nodiscard]] bool Stands() const;

    nanobind::object executor_, fid_, rbl_, xph_, af_, ag_, card_;
    PyTypeObject* xtorType_ = nullptr;  // the executor class, executor_'s when found
    std::shared_ptr<_AbsRunnable> part_;
    // The card's C++ object while its class keeps its start arguments' accessors (null: not).
    std::shared_ptr<_TaskXSheet> sheet_;
    unsigned int rblTag_ = 0, cardTag_ = 0;
    std::optional<_ETaskXPhaseID> xphID_;
    _RblRunHookBody body_ = nullptr;  // the registered body af_ runs (null: the host's call)
    _RblKnownWord fidWord_, erWord_, cmdWord_;

    template <class Call_>
    friend void _RblReadExecutorFields(Call_&, nanobind::handle, PyTypeObject*, unsigned int);
};

// An exception caught in a runnable's work, as its task's handling receives it: the
// framework's own and the API's recognised task exceptions as they are, anything else
// wrapped in a _VmoBaseException with its traceback.
[[nodiscard]] nanobind::object _RblXcpAsHandled(nanobind::handle xcp_);

// Registers body_ as what calling the method fn_ (a C++ function object of a runnable
// class, doing what body_ does without a part) does; at module set-up, at most a few.
void _RblRegisterMessageHookBody(nanobind::handle fn_, _RblMessageHookBody body_);
// The same for a run hook.
void _RblRegisterRunHookBody(nanobind::handle fn_, _RblRunHookBody body_);

// Creates the class on m_.
[[nodiscard]] nanobind::object _MakeRunnableApiExecutorClass(nanobind::module_& m_);

}  // namespace velmor
