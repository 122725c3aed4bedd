// The queue processors of a runnable and the queue processing on request.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_queues.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_delivery.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_nested_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_xtor.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp_backlog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _EExecutionCmdID;

// A main-thread wait gives the host a chance at its signals this often.
constexpr std::chrono::milliseconds kQueueWaitSlice{100};

// One entry taken from a queue: a back-log item (obj: its Python item, or null when the
// queue held it in C++), or (internal queue) the message itself. Made in its batch's room
// from what it takes out of e_: the item first, which a Python item's object names.
struct QueueEntry {
    explicit QueueEntry(_FwFifoEntry& e_) noexcept : item(_BackLogItemTaken(e_)), obj(e_.TakePy()) {}

    std::shared_ptr<_ARBackLogItem> item;
    nb::object obj;
};

nb::object QueueMessageOf(const QueueEntry& e_, bool bSelfMessages_) {
    if (e_.item)
        return e_.item->_message();
    return bSelfMessages_ ? e_.obj : nb::object(e_.obj.attr("_message"));
}

nb::object QueueCallbackOf(const QueueEntry& e_, bool bSelfMessages_) {
    if (e_.item)
        return e_.item->_callback();
    return bSelfMessages_ ? nb::none() : nb::object(e_.obj.attr("_callback"));
}

// A Python entry's clean-up, by its class's protocol: apart from the walk's own items.
[[gnu::noinline]] void ReleaseQueueFace(const QueueEntry& e_) {
    (void)e_.obj.attr("CleanUp")();
}

// In line in the walks: an item the queue held goes to its clean-up with no call between.
inline void ReleaseQueueEntry(const QueueEntry& e_) {
    if (!e_.item) {
        ReleaseQueueFace(e_);
        return;
    }
    e_.item->_CleanUpProcessed();
}

nb::object QueueSortKeyOf(const QueueEntry& e_) {
    return e_.item ? e_.item->_sortKey() : nb::object(e_.obj.attr("_sortKey"));
}

bool QueueEntrySortsBefore(const QueueEntry& a_, const QueueEntry& b_) {
    if (a_.item && b_.item)
        return _ARBackLogItem::_SortsBefore(*a_.item, *b_.item);
    const int less = PyObject_RichCompareBool(QueueSortKeyOf(a_).ptr(), QueueSortKeyOf(b_).ptr(), Py_LT);
    if (less < 0)
        throw nb::python_error();
    return less == 1;
}

std::shared_ptr<_FwFifo> QueueOf(h self_, _ERblField field_) {
    return _FwObjectOf<_FwFifo>(_GetField(self_, field_));
}

// A queue built to raise on emptiness counts as empty here.
_FwFifoEntry QueuePopQuietly(_FwFifo& q_) {
    try {
        return q_._PopEntryNowait();
    } catch (const nb::builtin_exception&) {
        return {};
    }
}

// Takes up to count_ entries without waiting.
void QueueTakeUpTo(_FwFifo& q_, std::size_t count_, std::vector<QueueEntry>& batch_) {
    for (; count_ > 0; --count_) {
        _FwFifoEntry got = QueuePopQuietly(q_);
        if (got.isNone())
            return;
        batch_.emplace_back(got);
    }
}

// Moves what one pop of the whole queue took into batch_. A None in the queue is no
// entry: a pop of it finds the queue empty.
void QueueEntriesOf(std::vector<_FwFifoEntry>& popped_, std::vector<QueueEntry>& batch_) {
    try {
        for (_FwFifoEntry& got : popped_)
            if (!got.isNone())
                batch_.emplace_back(got);
    } catch (...) {
        popped_.clear();  // the room holds nothing past the step, also when a move failed
        throw;
    }
    popped_.clear();
}

// Entries that reached no hook go back ahead of the queue, in their order; a queue
// that no longer takes them (cleaned up, shutting down) has them released instead, each
// message named as lost for the task.
void QueuePutBack(h self_, _FwFifo& q_, std::vector<QueueEntry>::iterator from_, std::vector<QueueEntry>::iterator to_) {
    if (from_ == to_)
        return;  // most batches reach their end: no queue to make nor to lock
    std::deque<_FwFifoEntry> back;
    for (auto it = from_; it != to_; ++it)
        back.push_back(it->obj.is_valid() ? _FwFifoEntry(it->obj) : _BackLogItemEntry(it->item));
    if (q_._PutBackNowait(back))
        return;
    _DispWarnLostQueued(back, _RblTaskID(self_));
    for (auto it = from_; it != to_; ++it)
        ReleaseQueueEntry(*it);
}

nb::object QueueExecutorOf(h self_, _ERblApiFuncTag tag_) {
    return _RunnableExecutorOf(_GetField(self_, _ERblField::xtors), _RblMember(tag_));
}

// A message handed to its hook: msg with its callback (None: none); plain: msg as C++ reads
// it, when the caller knows; rebuilt: msg names an application message the caller rebuilt
// just now from its record, valid and reached by nothing else yet, which is not asked again.
struct QueueHandedMsg {
    h msg;
    h callback;
    const _PlainMsg* plain = nullptr;
    bool rebuilt = false;
};

// The API gate's view of an API message; the message itself until the registry of
// runtime classes offers the view's class. views_: those of the caller's batch, if any,
// which hold the view they make; else made_ holds it. bViewInCpp_: they make the view in
// C++, as found just before.
inline h QueueHookMessageOf(const QueueHandedMsg& m_, _GbindMessageViews* views_, bool bViewInCpp_, nb::object& made_) {
    if (!m_.rebuilt && !(m_.plain ? _MsgAnswers(m_.msg, *m_.plain) : _MsgAnswers(m_.msg)).isVmoMsg())
        return m_.msg;
    // A plain message answers in C++: the views' finding stands.
    const h view = views_ ? views_->Make(m_.msg, m_.plain, {.current = bViewInCpp_ && m_.plain != nullptr, .rebuilt = m_.rebuilt})
                          : h(made_ = _GbindMessageViewOrNone(m_.msg));
    return view.is_none() ? m_.msg : view;
}

// The hook called through executor_, or through hook_ when the caller found it once;
// views_: the views of its batch; delivery_: the message's delivery record, when the caller
// made one, standing here for every layer down to the hook (the message's view is made in
// C++ for the runtime's own class alone). In line in the batch's walk, which every message passes.
inline C QueueHandToHook(h self_, h executor_, const QueueHandedMsg& m_, _AbsRunnable* rbl_ = nullptr,
                                                const _RblMessageHookCall* hook_ = nullptr, _GbindMessageViews* views_ = nullptr,
                                                _RblDelivery* delivery_ = nullptr) {
    const h msg_ = m_.msg, callback_ = m_.callback;
    const bool viewInCpp = views_ != nullptr && views_->MakesInCpp();
    nb::object made;
    const h hookMsg = QueueHookMessageOf(m_, views_, viewInCpp, made);
    std::optional<_RblTaskView> anew;
    if (delivery_ != nullptr) {
        delivery_->Passed(viewInCpp);
        delivery_->Stand(anew);
    }
    if (hook_ == nullptr && !executor_.is_none())
        _RblSetExecutorParams(executor_, hookMsg, callback_, nb::none(), nb::none());
    const C res = hook_ != nullptr && delivery_ != nullptr && callback_.is_none() ? hook_->Deliver(hookMsg, rbl_, *delivery_)
                  : hook_ != nullptr
                      ? _RblEvalXR(self_, {.bCheckBefore = false, .rbl = rbl_, .hook = hook_, .msg = hookMsg, .callback = callback_, .delivery = delivery_})
                      : _RblEvalXR(self_, {.executor = executor_, .bCheckBefore = false, .rbl = rbl_, .delivery = delivery_});
    if (views_)
        views_->End(msg_);
    else if (!hookMsg.is(msg_))
        _GbindDetachMessageView(hookMsg);
    return res;
}

// The task API context for the time of one processing, given back by Restore(); set on
// the driving task itself (nothing to set without one).
class QueueContextSwap {
public:
    QueueContextSwap(h self_, _ETaskApiContextID ctx_) : view_(self_), ctx_(ctx_) { Set(); }
    // Whether the driving task is of the framework's own class (its C++ part found).
    [[nodiscard]] bool drivenByPlainTask() const noexcept { return view_.part != nullptr; }
    // The view of the driving task the context is set on.
    [[nodiscard]] const _RblTaskView& view() const noexcept { return view_; }
    // Keeps the context on self_'s driving task after Python code may have run: when the
    // field holds another task now (or the task's class changed), the context goes back on
    // the one it was set on and is set on the field's. Its view then stands for the field.
    // taskWord_: the field's place, as the run phase judged self_'s class.
    void Follow(h self_, const _RblKnownWord& taskWord_) {
        const std::optional<bool> held = taskWord_.Holds(self_, view_.task);
        if (held ? *held && view_.Judged() : view_.Stands(self_))
            return;
        (void)Restore(0);
        view_ = _RblTaskView(self_);
        Set();
    }

    template <class R>
    R Restore(R res_) {
        if (_AbsCoreTask* const part = view_.part) {
            part->_SetTaskApiContext(savedID_);
        } else if (!view_.isNone()) {
            (void)_RblAttr(view_.task, "_SetTaskApiContext")(saved_);
        }
        return res_;
    }

private:
    void Set() {
        if (_AbsCoreTask* const part = view_.part) {
            savedID_ = part->_GetTaskApiContext();
            part->_SetTaskApiContext(ctx_);
            return;
        }
        if (view_.isNone())
            return;
        saved_ = _RblAttr(view_.task, "taskApiContext");
        (void)_RblAttr(view_.task, "_SetTaskApiContext")(_RblMember(ctx_));
    }

    _RblTaskView view_;  // a plain framework task: its context is swapped on its C++ part
    const _ETaskApiContextID ctx_;
    _ETaskApiContextID savedID_ = _ETaskApiContextID::eDontCare;
    nb::object saved_;
};

enum class QueueInternalStep { eStateMap, eCustomManaged, eAutoManaged };

// What a message-driven run phase finds once for all its batches: the runnable's C++
// object, its message hook's executor with the fields it reads, and its connection's C++
// part (all change only at the runnable's clean-up, which the state mapping before each
// message sees); and what judges its messages' views and rebuild, judged again only when
// a class they depend on changes (a batch is mostly one message).
struct QueueRunPhase {
    QueueRunPhase(h self_, std::shared_ptr<_AbsRunnable> rbl_)
        : rbl(std::move(rbl_)),
          executor(QueueExecutorOf(self_, _ERblApiFuncTag::eRFTProcessExternalMsg)),
          hook(_RblMessageHookCall::Of(executor)),
          plainHook(hook && hook->ServesPlain(self_, rbl.get())),
          taskWord(TaskWordOf(self_)),
          conn(_RblConnPartOf(self_)) {}
    QueueRunPhase(const QueueRunPhase&) = delete;
    QueueRunPhase& operator=(const QueueRunPhase&) = delete;

    std::shared_ptr<_AbsRunnable> rbl;
    nb::object executor;
    std::optional<_RblMessageHookCall> hook;  // the executor's fields, while it is of the plain class
    const bool plainHook;                      // hook serves the plain walk (ServesPlain)
    const _RblKnownWord taskWord;              // the face's driving-task field, compared in place
    _RblConnPart conn;                         // counted on at each message
    _RblDeliveryClasses classes;               // of the face and conn, for each message's record
    _GbindMessageViews views;
    _ARBackLogItem::_RebuilderMemo rebuilder;
    // The entries of the step under way, empty between steps: its room is made once.
    std::vector<QueueEntry> batch;
    // What one pop of the whole queue moved out, on its way into batch; empty between pops.
    std::vector<_FwFifoEntry> popped;

private:
    // The tag first: a change while judging leaves a tag that no longer matches.
    static _RblKnownWord TaskWordOf(h self_) {
        PyTypeObject* const type = Py_TYPE(self_.ptr());
        const unsigned int tag = _PyClassVersionTag(type);
        return _RblKnownWord::Of(tag, _rblFieldAttrs[static_cast<int>(_ERblField::ft)].OffsetOn(type));
    }
};

// Ends a step of the run phase, however the step ends: what its entries hold goes with
// the step, not with the next message.
class QueueStepScope {
public:
    explicit QueueStepScope(QueueRunPhase& phase_) noexcept : phase_(phase_) {}
    QueueStepScope(const QueueStepScope&) = delete;
    QueueStepScope& operator=(const QueueStepScope&) = delete;
    ~QueueStepScope() { phase_.batch.clear(); }

private:
    QueueRunPhase& phase_;
};

struct QueueBatchRules {
    bool countRuns;
    bool clearUserError;
    QueueInternalStep step;
    // The view of the step's last state mapping, which answered continue with only the pop
    // since (no Python code ran): the first message takes it, and its mapping too while
    // nothing but C++ ran before its hook.
    const _RblTaskView* mapped = nullptr;
};

struct QueueProcessed {
    C res;
    long long handed;
};

// The internal queue tied to the external one, as the plan says.
QueueInternalStep QueueInternalStepOf(h self_) {
    const nb::object plan = _GetField(self_, _ERblField::xp);
    if (plan.is_none())
        return QueueInternalStep::eStateMap;
    if (_PyTruth(plan.attr("_isIncludingCustomManagedInternalQueue_By_AutoManagedExternalQueue")))
        return QueueInternalStep::eCustomManaged;
    if (_PyTruth(plan.attr("_isIncludingAutoManagedInternalQueue_By_AutoManagedExternalQueue")))
        return QueueInternalStep::eAutoManaged;
    return QueueInternalStep::eStateMap;
}

// task_: the message's view of the driving task, its phase read anew for the mapping.
C QueueRunInternalStep(h self_, const _AbsRunnable* rbl_, const QueueBatchRules& rules_, const _RblTaskView& task_) {
    switch (rules_.step) {
        case QueueInternalStep::eCustomManaged: return _RblExecuteCustomManagedIntQueue(self_);
        case QueueInternalStep::eAutoManaged: return _RblExecuteAutoManagedIntQueue(self_);
        case QueueInternalStep::eStateMap: break;
    }
    task_.ReadAnew();
    return _RblStateCommand(rbl_, task_);
}

// The batch in the order its hooks take it.
void QueueSort(std::vector<QueueEntry>& batch_) {
    if (batch_.size() > 1)
        std::stable_sort(batch_.begin(), batch_.end(), &QueueEntrySortsBefore);  // it takes a buffer even for one
}

// The plain walk of one message rebuilt from its record, without callback, to the runtime's
// own hook body (phase_.plainHook): its view, the hook with the checks after it, the view's
// end, on the message's record. own_: the batch's view for the message, made anew there
// if the record no longer stands.
C QueueDeliverPlain(h msg_, const _PlainMsg& plain_, QueueRunPhase& phase_, _RblDelivery& delivery_, std::optional<_RblTaskView>& own_) {
    const bool viewInCpp = phase_.views.MakesInCpp();
    const h view = phase_.views.Make(msg_, &plain_, {.current = viewInCpp, .rebuilt = true});  // held by the views
    delivery_.Passed(viewInCpp);
    delivery_.Stand(own_);
    const C res = phase_.hook->DeliverPlain(view.is_none() ? msg_ : view, *phase_.rbl, delivery_);
    phase_.views.End(msg_);
    return res;
}

// The message's run counted: on the task's and the connection's C++ parts while the record
// judged both plain, no layer between; else as _RblCountRun counts it. Whether C++ alone ran.
// In line in the batch; a cycle's record reaches it through _RblCountRun.
inline bool QueueCountRun(h self_, const _RblDelivery& delivery_) {
    const _RblTaskView& task = *delivery_.task;
    if (delivery_.faceKeeps && delivery_.connKeeps && task.part != nullptr) {
        (void)task.PlainPart()->_PlainIncEuRNumber();
        delivery_.conn->part->_IncEuRNumber();
        return true;
    }
    return _RblCountRun(self_, delivery_.rbl, delivery_.conn, task, delivery_.faceKeeps, delivery_.connKeeps);
}

}  // namespace

bool _RblCountRun(h self_, const _RblDelivery& delivery_) {
    // A face without connection (a framework service's), judged by the record: its task's part alone.
    if (delivery_.faceKeeps && delivery_.classes != nullptr && delivery_.classes->connNone && delivery_.task->part != nullptr) {
        (void)delivery_.task->PlainPart()->_PlainIncEuRNumber();
        return true;
    }
    return QueueCountRun(self_, delivery_);
}

namespace {

// One sorted batch (QueueSort) of the external queue; the entries that reached the hook or
// had no message are released, the rest go back. phase: what the run phase found (a batch
// outside a run phase finds it for itself, once sorted).
QueueProcessed QueueProcessExternalBatch(h self_, _FwFifo& xq_, std::vector<QueueEntry>& batch_, QueueRunPhase& phase,
                                         const QueueBatchRules& rules_) {
    const std::shared_ptr<_AbsRunnable>& rbl = phase.rbl;
    const nb::object& executor = phase.executor;
    const _RblMessageHookCall* hook = phase.hook ? &*phase.hook : nullptr;
    const _ARBackLogItem::_Rebuilder& rebuilder = phase.rebuilder.Now();
    QueueProcessed out{C::eContinueOrOK, 0};
    const _RblTaskView* mapped = rules_.mapped;
    // One view of the driving task for each delivery: the step's while it stands for the
    // batch's first message (the step mapped the state with only the pop since), else one
    // of the message's own, made anew per message. Each step below that may run Python code
    // says so to the record, which is judged again before its next reading.
    std::optional<_RblTaskView> own;
    auto it = batch_.begin();
    for (; it != batch_.end(); ++it) {
        own.reset();
        const _RblTaskView* const stepMapped = std::exchange(mapped, nullptr);
        _RblDelivery delivery{.face = self_, .rbl = rbl.get(), .conn = &phase.conn, .classes = &phase.classes};
        // The step's mapping answers for the message's while it is the plain one and no
        // Python code ran since: the task's state may have moved from another thread alone,
        // which a mapping just after the step's could not tell from a move just after its own.
        delivery.Judge(stepMapped != nullptr ? *stepMapped : own.emplace(self_),
                       stepMapped != nullptr && rules_.step == QueueInternalStep::eStateMap);
        if (rules_.countRuns)
            delivery.Passed(QueueCountRun(self_, delivery));
        if (rules_.clearUserError) {
            delivery.Stand(own);
            if (!_RblUserErrorFree(*delivery.task)) {
                (void)_RblClearCurUserError(self_);
                delivery.Passed(false);
            }
        }
        if (!delivery.StateMapped()) {
            delivery.Stand(own);
            out.res = QueueRunInternalStep(self_, rbl.get(), rules_, *delivery.task);
            // A mapping of a plain task's state is C++ alone.
            delivery.Passed(rules_.step == QueueInternalStep::eStateMap && delivery.task->part != nullptr);
            if (out.res != C::eContinueOrOK)
                break;
        }
        // For the views: a plain rebuilt message stays C++ until Python asks, and the rebuild
        // says what it found of it.
        const _ARBackLogItem::_ForView found =
            it->item ? it->item->_messageForView(rebuilder) : _ARBackLogItem::_ForView{QueueMessageOf(*it, false)};
        const nb::object& msg = found.msg;
        if (msg.is_none())
            continue;  // not rebuilt: the rebuild reported it
        // The item's own reading of its rebuilt message: a plain message named by a bare
        // handle, whose rebuild is C++ alone, while no face of it was made.
        delivery.Passed(found.bare != nullptr);
        // An item the queue held in C++ is reached by nothing but this walk: that reading is
        // borrowed. Else a copy.
        const bool unshared = !it->obj.is_valid();
        const _PlainMsg* plain = unshared ? found.bare : nullptr;
        const bool rebuilt = unshared && found.valid;
        if (phase.plainHook && rebuilt && !it->item->_hasCallback()) {
            out.res = QueueDeliverPlain(msg, *plain, phase, delivery, own);
        } else {
            std::optional<_PlainMsg> copied;
            if (plain == nullptr && it->item)
                plain = &copied.emplace(it->item->_messagePlain());
            const nb::object callback = QueueCallbackOf(*it, false);
            out.res = QueueHandToHook(self_, executor, {.msg = msg, .callback = callback, .plain = plain, .rebuilt = rebuilt}, rbl.get(),
                                      hook, &phase.views, &delivery);
        }
        ++out.handed;
    }
    if (it != batch_.end()) {
        QueuePutBack(self_, xq_, it, batch_.end());
        batch_.erase(it, batch_.end());
    }
    for (const QueueEntry& e : batch_)
        ReleaseQueueEntry(e);
    return out;
}

QueueProcessed QueueAutoManagedInternal(h self_) {
    QueueContextSwap ctx(self_, _ETaskApiContextID::eProcIntQueue);
    const std::shared_ptr<_FwFifo> iq = QueueOf(self_, _ERblField::iq);
    const std::size_t count = iq ? iq->qsize().value_or(0) : 0;
    if (count == 0)
        return ctx.Restore(QueueProcessed{C::eContinueOrOK, 0});
    // Nothing is taken while the state ends the processing anyway.
    QueueProcessed out{_RblStateCommand(self_), 0};
    if (out.res != C::eContinueOrOK)
        return ctx.Restore(out);
    std::vector<QueueEntry> batch;
    QueueTakeUpTo(*iq, count, batch);
    const nb::object executor = batch.empty() ? nb::none() : QueueExecutorOf(self_, _ERblApiFuncTag::eRFTProcessInternalMsg);
    auto it = batch.begin();
    for (; it != batch.end() && out.res == C::eContinueOrOK; ++it) {
        (void)_RblClearCurUserError(self_);
        const nb::object msg = QueueMessageOf(*it, true);
        if (!msg.is_none()) {
            const nb::object callback = QueueCallbackOf(*it, true);
            out.res = QueueHandToHook(self_, executor, {.msg = msg, .callback = callback});
            ++out.handed;
        }
        ReleaseQueueEntry(*it);
    }
    QueuePutBack(self_, *iq, it, batch.end());
    return ctx.Restore(out);
}

// Waits for entries of the external queue and takes every one stored when the wait ends
// into popped_: ended at once by entries already stored, else by a push or a wake, or by
// the period (bUntilWoken_: not by the period). Once the queue no longer serves (a
// shutdown under way, cleaned up) only a wake or the period ends it, and nothing is
// taken: the task's own stop or cancel wakes it, so a shutdown does not turn the wait
// into polling, nor take every waiting task back into the interpreter at once. bOnMain_:
// whether the calling thread is the host's main thread, which waits in slices to let
// signals through.
void QueueWaitForEntries(_FwFifo& xq_, std::chrono::milliseconds period_, bool bUntilWoken_, bool bOnMain_,
                         std::vector<_FwFifoEntry>& popped_) {
    using Clock = std::chrono::steady_clock;
    const _FwWaitScope waiting;
    bool serving = true;
    // Whether the wait of one slice ended for good; what a signal handler raises passes on.
    const auto endedWithin = [&xq_, &serving, &popped_](Clock::duration slice_) {
        if (xq_.WaitForElementThenWake(slice_, serving, &popped_) != _EQWaitEnd::eTimeout)
            return true;  // the state is mapped again
        if (PyErr_CheckSignals() != 0)
            throw nb::python_error();
        return false;
    };
    if (bUntilWoken_) {
        // No period ends it: the clock is not read. A task thread sleeps whole.
        const Clock::duration slice = bOnMain_ ? Clock::duration(kQueueWaitSlice) : Clock::duration::max();
        while (!endedWithin(slice)) {
        }
        return;
    }
    const auto start = Clock::now();
    const auto deadline = start + period_;
    for (auto now = start; now < deadline; now = Clock::now()) {
        const Clock::duration left = deadline - now;
        if (endedWithin(bOnMain_ ? std::min<Clock::duration>(left, kQueueWaitSlice) : left))
            return;
    }
}

std::chrono::milliseconds QueuePollPeriodOf(h self_) {
    const nb::object card = _GetField(self_, _ERblField::xc);
    const double ms = card.is_none() ? 0.0 : nb::cast<double>(nb::float_(card.attr("runPhaseFreqMS")));
    return std::chrono::milliseconds(ms > 0 ? static_cast<long long>(ms) : _FwFifo::kBlockingQueueDefaultWaitMS);
}

// How a message-driven run phase waits, found once for it: its poll period and whether
// its thread is the host's main thread.
struct QueueWaitRules {
    std::chrono::milliseconds period;
    bool onMainThread;
};

// One wait, pop and batch of a message-driven run phase, within the run phase's task API
// context ctx_, whose view of the driving task the step's state mapping reads: it follows
// the field's task after the last step's hooks and what other threads did while the step
// waited. A runnable driven by a plain framework task waits first, and its wait takes what
// is stored at once: every change of that task's state that ends the processing from
// another thread (a stop or cancel request, the cease mode) wakes its queue, and a shutdown
// nudges every waiting queue, so the state is mapped once the wait ends. A task of another
// class may change its state unseen: its runnable maps it before its first wait as well,
// and polls each period.
C QueueMessageDrivenStep(h self_, _FwFifo& xq_, QueueInternalStep step_, const QueueWaitRules& wait_, QueueRunPhase& phase_,
                         QueueContextSwap& ctx_) {
    const bool untilWoken = ctx_.drivenByPlainTask();
    std::vector<QueueEntry>& batch = phase_.batch;
    const QueueStepScope stepped(phase_);
    for (bool waits = untilWoken;; waits = true) {
        if (waits)
            QueueWaitForEntries(xq_, wait_.period, untilWoken, wait_.onMainThread, phase_.popped);
        else
            (void)xq_._PopAllNowait(phase_.popped);
        QueueEntriesOf(phase_.popped, batch);
        ctx_.Follow(self_, phase_.taskWord);
        const _RblTaskView& task = ctx_.view();
        task.ReadAnew();
        // After the pop, so that the batch's first message takes this mapping: a refusal
        // puts the whole batch back, as it was taken.
        const C res = _RblStateCommand(phase_.rbl.get(), task);
        if (res != C::eContinueOrOK) {
            QueuePutBack(self_, xq_, batch.begin(), batch.end());
            return res;
        }
        if (!batch.empty())
            break;
    }
    // Only the sort runs between the mapping and the batch, and it may compare keys of Python's.
    const bool sorted = batch.size() > 1;
    if (sorted)
        QueueSort(batch);
    const _RblTaskView& mapped = ctx_.view();
    const _RblTaskView* const stands = !sorted || mapped.Stands(self_) ? &mapped : nullptr;
    return QueueProcessExternalBatch(self_, xq_, batch, phase_,
                                     {.countRuns = true, .clearUserError = true, .step = step_, .mapped = stands})
        .res;
}

C QueueCombined(h self_, _FwFifo& xq_) {
    QueueContextSwap ctx(self_, _ETaskApiContextID::eProcExtQueue);
    const std::size_t count = xq_.qsize().value_or(0);
    if (count == 0)
        return ctx.Restore(C::eContinueOrOK);
    const C state = _RblStateCommand(self_);
    if (state != C::eContinueOrOK)
        return ctx.Restore(state);
    std::vector<QueueEntry> batch;
    QueueTakeUpTo(xq_, count, batch);
    if (batch.empty())
        return ctx.Restore(C::eContinueOrOK);
    QueueSort(batch);
    QueueRunPhase phase(self_, _AbsRunnableOf(self_));
    return ctx.Restore(
        QueueProcessExternalBatch(self_, xq_, batch, phase, {.countRuns = false, .clearUserError = true, .step = QueueInternalStep::eStateMap})
            .res);
}

void QueueWarnRequest(h self_, _EFwPhraseID text_, bool bExtQueue_) {
    const nb::object kind = _RblPhrase(bExtQueue_ ? _EFwPhraseID::eMisc_QueueType_External : _EFwPhraseID::eMisc_QueueType_Internal);
    logapi::_LogWarning(_LogValueOf(_RblPhrase(text_).attr("format")(_RblTaskID(self_), kind)));
}

long long QueueTriggerExternal(h self_) {
    const std::shared_ptr<_FwFifo> xq = QueueOf(self_, _ERblField::xq);
    if (!xq)
        return -1;
    QueueContextSwap ctx(self_, _ETaskApiContextID::eProcExtQueue);
    const std::size_t count = xq->qsize().value_or(0);
    if (count == 0 || _RblStateCommand(self_) != C::eContinueOrOK)
        return ctx.Restore(0LL);
    const nb::object phase = self_.attr("_GetTaskXPhase")();
    std::vector<QueueEntry> batch;
    QueueTakeUpTo(*xq, count, batch);
    long long handed = 0;
    if (!batch.empty()) {
        QueueSort(batch);
        QueueRunPhase found(self_, _AbsRunnableOf(self_));
        handed = QueueProcessExternalBatch(self_, *xq, batch, found,
                                           {.countRuns = false, .clearUserError = false, .step = QueueInternalStep::eStateMap})
                     .handed;
    }
    (void)ctx.Restore(0);
    (void)self_.attr("_RblSetTaskXPhase")(phase);
    return handed;
}

}  // namespace

_EExecutionCmdID _RblExecuteCustomManagedIntQueue(h self_) {
    QueueContextSwap ctx(self_, _ETaskApiContextID::eProcIntQueue);
    const nb::object executor = QueueExecutorOf(self_, _ERblApiFuncTag::eRFTProcessInternalQueue);
    return ctx.Restore(_RblEvalXR(self_, {.executor = executor, .bCheckBefore = false}));
}

_EExecutionCmdID _RblExecuteAutoManagedIntQueue(h self_) {
    return QueueAutoManagedInternal(self_).res;
}

_EExecutionCmdID _RblExecuteAutoManagedExtQueue(h self_, bool bCombinedManaged_) {
    const std::shared_ptr<_FwFifo> xq = QueueOf(self_, _ERblField::xq);
    if (!bCombinedManaged_ && !(xq && xq->isBlockingOnQueueSize())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00940);
        return C::eAbortOrFailed;
    }
    if (!xq)
        return C::eContinueOrOK;  // nothing to drain
    if (bCombinedManaged_)
        return QueueCombined(self_, *xq);  // within the cycle's memo scope
    const _RblTaskMemoScope taskKept(self_, _AbsRunnableOf(self_));
    const QueueInternalStep step = QueueInternalStepOf(self_);
    // Read once per run phase, not per message: the thread and the period stay.
    const QueueWaitRules wait{QueuePollPeriodOf(self_), _PyOnMainThread()};
    QueueRunPhase phase(self_, taskKept.runnable());
    // The context is set once for all the steps (nothing runs on this thread between two),
    // and moves to another driving task only when Python code put one in the field.
    QueueContextSwap ctx(self_, _ETaskApiContextID::eProcExtQueue);
    for (;;) {
        const C res = QueueMessageDrivenStep(self_, *xq, step, wait, phase, ctx);
        if (res != C::eContinueOrOK)
            return ctx.Restore(res);
    }
}

void _RblWakeQueueProcessing(h self_) {
    _DispAgentEnds::Note();  // a stop, cancel or cease request: the runnable may no longer take messages
    if (const std::shared_ptr<_FwFifo> xq = QueueOf(self_, _ERblField::xq))
        xq->Wake();
    if (const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_))
        rbl->_WakeCycle();  // a resting cycle sees the request at once too
}

void _RblEndExternalQueue(h self_) {
    if (const std::shared_ptr<_FwFifo> xq = QueueOf(self_, _ERblField::xq)) {
        const nb::object task = _RblTaskID(self_);
        xq->_EndNaming([&task](const std::deque<_FwFifoEntry>& left_) { _DispWarnLostQueued(left_, task); });
    }
}

long long _RblTriggerQueueProc(h self_, bool bExtQueue_) {
    if (_FwSSCommon::_WarnOnDisabledSubsysMsg() || _RblIsInvalid(self_) || _RblInLcCeaseMode(self_))
        return -1;
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    if ((!bExtQueue_ && !rbl->_isProvidingInternalQueue()) || !rbl->_isProvidingExternalQueue())
        return -1;
    const _ETaskApiContextID ctx = _RblApiContext(self_);
    if (!_RblTaskIs(self_, _ERblTaskPredicate::eIsRunning)) {
        if (!(_RblTaskIs(self_, _ERblTaskPredicate::eIsStopping) && IsTeardown(ctx)))
            return -1;
        QueueWarnRequest(self_, _EFwPhraseID::eLogMsg_AbsRunnable_TID_006, bExtQueue_);
        return 0;
    }
    if (IsDontCare(ctx) || IsProcessingQueue(ctx)) {
        QueueWarnRequest(self_, IsDontCare(ctx) ? _EFwPhraseID::eLogMsg_AbsRunnable_TID_003 : _EFwPhraseID::eLogMsg_AbsRunnable_TID_004,
                         bExtQueue_);
        return 0;
    }
    if (bExtQueue_)
        return QueueTriggerExternal(self_);
    // A custom-managed internal queue is drained by its own hook only: nothing to hand.
    if (!rbl->_IsProviding(_ERblApiFuncTag::eRFTProcessInternalMsg))
        return -1;
    return QueueAutoManagedInternal(self_).handed;
}

_PyAttrs _RblQueueAttrs() {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    return {
        {"_TriggerQueueProc",
         _PyMethod("_TriggerQueueProc", [](h self, h bExt) { return _RblTriggerQueueProc(self, _PyTruth(bExt)); },
                   nb::arg("bExtQueue_").none())},
        {"_AbsRunnable__EvalXR",
         _PyMethod(
             "__EvalXR",
             [](h self, h executor, h xres, h bCheckBefore, h abortState, h bSkipErrProc) {
                 _RblEvalArgs args{.executor = executor, .xres = xres, .bSkipErrProc = _PyTruth(bSkipErrProc)};
                 if (!bCheckBefore.is_none())
                     args.bCheckBefore = _PyTruth(bCheckBefore);
                 if (!abortState.is_none())
                     args.abortState = nb::cast<_ETaskState>(abortState);
                 return _RblEvalXR(self, args);
             },
             optional("executor_"), optional("xres_"), optional("bCheckBefore_"), optional("abortState_"),
             nb::arg("bSkipErrProc_").none() = false)},
        {"_AbsRunnable__ClearCurUserError", _PyMethod("__ClearCurUserError", &_RblClearCurUserError)},
        {"_AbsRunnable__ExecuteAutoManagedExtQueue",
         _PyMethod("__ExecuteAutoManagedExtQueue",
                   [](h self, h bCombined) { return _RblExecuteAutoManagedExtQueue(self, _PyTruth(bCombined)); },
                   nb::arg("bCombinedManaged_").none() = false)},
        {"_AbsRunnable__ExecuteCustomManagedIntQueue", _PyMethod("__ExecuteCustomManagedIntQueue", &_RblExecuteCustomManagedIntQueue)},
        {"_AbsRunnable__ExecuteAutoManagedIntQueue", _PyMethod("__ExecuteAutoManagedIntQueue", &_RblExecuteAutoManagedIntQueue)},
    };
}

}  // namespace velmor
