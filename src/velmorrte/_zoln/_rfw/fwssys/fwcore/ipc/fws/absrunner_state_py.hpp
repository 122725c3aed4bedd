#pragma once
// What the runnable's message, queue and reaction parts read of a runnable's Python
// instance (self_): its driving task's state, its task API context and the dispatcher.
// Each query reads the field it forwards to once; without a task the answers are the
// neutral ones (false, eDontCare). Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <typeinfo>
#include <utility>
#include <vector>

namespace velmor {

class _AbsCoreTask;
class _AbsRunnable;
class _IUTaskConn;
class _UTaskMirror;
enum class _EFwPhraseID : int;
enum class _ETaskState : int;
enum class _EExecutionCmdID : int;

// The host string of a name written as a literal, made once and kept for the process:
// the hot paths read the same few attributes over and over.
[[nodiscard]] nanobind::handle _RblName(const char* literal_);
// obj_.<literal_> (an interned lookup).
[[nodiscard]] nanobind::object _RblAttr(nanobind::handle obj_, const char* literal_);

// The member of E's host class with the value, made once and kept for the process:
// the hot paths hand the same few members over and over, and making one runs the
// host's enumeration machinery.
[[nodiscard]] nanobind::handle _RblCachedMember(const std::type_info& type_, long long value_, PyObject* cls_);

// The members of one enumeration by value, read without a lock: every message hands a
// few of them several times. A slot, once filled, never changes; a full table, or a slot
// still being filled, answers through the kept members above. Any thread.
class _RblMemberTable {
public:
    // The member's own slot in line: a delivery hands a few members, each nearly always
    // found at its first probe.
    template <class Make>
    [[nodiscard, gnu::always_inline]] nanobind::handle Get(long long value_, Make&& make_) {
        const Slot& first = slots_[static_cast<std::size_t>(value_) % kSlots];
        if (PyObject* member = first.member.load(std::memory_order_acquire); member != nullptr && first.key == value_)
            return member;
        return Probe(value_, std::forward<Make>(make_));
    }

private:
    template <class Make>
    [[nodiscard]] nanobind::handle Probe(long long value_, Make&& make_) {
        const std::size_t start = static_cast<std::size_t>(value_) % kSlots;
        for (std::size_t probe = 0; probe < kSlots; ++probe) {
            Slot& slot = slots_[(start + probe) % kSlots];
            if (PyObject* member = slot.member.load(std::memory_order_acquire)) {
                if (slot.key == value_)
                    return member;
                continue;
            }
            if (slot.state.load(std::memory_order_acquire) != 0)
                continue;  // being filled by another thread
            const nanobind::handle made = make_();
            int expected = 0;
            if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
                slot.key = value_;  // published by the member's release below
                slot.member.store(made.ptr(), std::memory_order_release);
            }
            return made;
        }
        return make_();
    }

    static constexpr std::size_t kSlots = 32;
    struct Slot {
        std::atomic<int> state{0};  // 0: empty, 1: claimed by its filler
        long long key = 0;          // written once by the filler, before the member
        std::atomic<PyObject*> member{nullptr};
    };
    Slot slots_[kSlots];
};

template <class E>
[[nodiscard, gnu::always_inline]] inline nanobind::handle _RblMember(E value_) {
    static _RblMemberTable table;
    return table.Get(static_cast<long long>(value_), [value_] {
        return _RblCachedMember(typeid(E), static_cast<long long>(value_), _PyEnumClass<E>::Get());
    });
}

// The driving task, or None.
[[nodiscard]] nanobind::object _RblTask(nanobind::handle self_);
// The C++ part of a task object of the framework's own class, read and set there without
// host attribute calls; null for None and any other object (a subclass or a double may
// answer in its own way, so it is asked through its attributes).
[[nodiscard]] std::shared_ptr<_AbsCoreTask> _RblPlainTaskPart(nanobind::handle task_);
// The Boolean task properties the runtime asks of a driving task, each a question about
// the task's phase alone: callers name the one they ask, so no name is looked up per call.
enum class _ERblTaskPredicate : unsigned char {
    eIsRunning, eIsAborting, eIsFailed, eIsCanceling, eIsStopping, eIsTerminated, eIsTerminating,
    eIsPendingStopRequest, eIsPendingCancelRequest, eIsStarted
};
inline constexpr std::size_t kRblTaskPredicateCount = static_cast<std::size_t>(_ERblTaskPredicate::eIsStarted) + 1;
// The states each predicate holds for, one bit per state's value.
extern const std::array<std::uint32_t, kRblTaskPredicateCount> kRblPredicateStates;

// Whether predicate_ holds for a task in the phase of state code phase_ (_TaskPhase::kNoStateCode: none).
[[nodiscard]] inline bool _RblPhaseHolds(int phase_, _ERblTaskPredicate predicate_) noexcept {
    return phase_ != _TaskPhase::kNoStateCode && (kRblPredicateStates[static_cast<std::size_t>(predicate_)] >> phase_ & 1U) != 0;
}

// The driving task as one query reads it: the field once, and the task's C++ part when
// it is of the framework's own class (else it is asked by its attributes); that part's
// phase is read once, by the first phase question, and answers the view's others. A
// view lives for one query on one thread; part stays valid for the view's life (held by
// the view, or, for a view made through a memo scope, by the scope), and is not kept
// beyond it.
struct _RblTaskView {
    explicit _RblTaskView(nanobind::handle self_);
    // part_: of task_ as its class is judged now (null: not of the framework's own class).
    _RblTaskView(nanobind::object task_, std::shared_ptr<_AbsCoreTask> part_)
        : task(std::move(task_)), part(part_.get()), owner_(std::move(part_)), judgedTag_(ClassTagOf(task)) {}
    // A view whose part_ the caller keeps alive for the view's life (a memo scope).
    [[nodiscard]] static _RblTaskView Borrowing(nanobind::object task_, _AbsCoreTask* part_) {
        _RblTaskView view(std::move(task_), nullptr);
        view.part = part_;
        return view;
    }
    [[nodiscard]] bool isNone() const noexcept { return task.is_none(); }
    // The task's Boolean property predicate_; false without a task. In line once a plain
    // task's phase is read: a delivery asks a dozen times (the compiler is told, as it
    // otherwise keeps it a call).
    [[nodiscard, gnu::always_inline]] bool Is(_ERblTaskPredicate predicate_) const {
        if (part == nullptr)
            return IsRead(predicate_);
        if (phase_ == kPhaseUnread)
            phase_ = PartPhaseCode();  // a check point: the one read of the phase word
        return _RblPhaseHolds(phase_, predicate_);
    }
    // The same for a property named by its host name (one of the above or any other).
    [[nodiscard]] bool Is(const char* property_) const;
    // The same with the phase read anew, for a view kept across the steps of one operation.
    [[nodiscard]] bool IsNow(_ERblTaskPredicate predicate_) const {
        phase_ = kPhaseUnread;
        return Is(predicate_);
    }
    // The next phase question reads the phase anew: a check point of a view kept across
    // the steps of one delivery.
    void ReadAnew() const noexcept { phase_ = kPhaseUnread; }
    // The phase of part as its caller read it at the check point the view serves (a
    // _TaskPhase state code): the view's questions answer from that reading.
    void TakePhase(int phase_) const noexcept { this->phase_ = phase_; }
    // Whether the view still answers for self_'s driving task after Python code ran (a
    // delivery keeps one view from the pop to the hook's end): the field holds the very
    // task, whose class is judged as it was when the view was made. The next phase
    // question reads the phase anew.
    [[nodiscard]] bool Stands(nanobind::handle self_) const;
    // The same for the very task object of the view, wherever the field points now. A
    // class of the version judged is judged the same: no two classes share a tag.
    [[nodiscard]] bool Judged() const {
        phase_ = kPhaseUnread;
        if (task.is_none())
            return true;
        const unsigned int tag = ClassTagOf(task);
        return (tag != 0 && tag == judgedTag_) || JudgedAnew();
    }
    // The phase of part (not null), read in line: part is a plain task's.
    [[nodiscard]] std::optional<_ETaskState> PartPhase() const { return PlainPart()->_PlainPhaseID(); }
    // Whether the task is in lifecycle cease mode; false without a task.
    [[nodiscard]] bool InLcCeaseMode() const {
        return part != nullptr ? part->ceaseTLBState() != _ELcCeaseTLBState::eNone : InLcCeaseModeRead();
    }

    // part (not null) as the framework's own final class: its hooks are called directly.
    [[nodiscard]] _CoreTask* PlainPart() const noexcept {
        assert(dynamic_cast<_CoreTask*>(part) != nullptr);
        return static_cast<_CoreTask*>(part);
    }

    nanobind::object task;
    _AbsCoreTask* part;  // a _CoreTask, found by _RblPlainTaskPart only; or null

private:
    // Is() asked of a task of another class (or none).
    [[nodiscard]] bool IsRead(_ERblTaskPredicate predicate_) const;
    // InLcCeaseMode() asked of a task of another class (or none).
    [[nodiscard]] bool InLcCeaseModeRead() const;
    // Judged() of a task whose class's tag is not the one judged.
    [[nodiscard]] bool JudgedAnew() const;
    // The phase of part (not null) as its state's value, kNoPhase when it has none.
    [[nodiscard]] int PartPhaseCode() const {
        static_assert(kNoPhase == _TaskPhase::kNoStateCode);
        return PlainPart()->_PlainPhaseCode();
    }

    std::shared_ptr<_AbsCoreTask> owner_;  // what holds part, unless a memo scope does
    static constexpr int kPhaseUnread = -2;
    static constexpr int kNoPhase = -1;
    mutable int phase_ = kPhaseUnread;  // the part's phase as read: its state's value, or kNoPhase
    // The version tag of task's class when the view was made, which its judgement stands
    // for (0: none assigned; Judged() then judges the class anew).
    [[nodiscard]] static unsigned int ClassTagOf(nanobind::handle task_) noexcept {
        return __atomic_load_n(&Py_TYPE(task_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE);
    }
    unsigned int judgedTag_;
};

// A plain task's C++ part with its phase as the caller read it at the check point it
// serves: it answers what a view of that part answers, with no view made.
struct _RblPartRead {
    const _AbsCoreTask& part;
    int phase;  // a _TaskPhase state code
    [[nodiscard]] bool Is(_ERblTaskPredicate predicate_) const noexcept { return _RblPhaseHolds(phase, predicate_); }
    [[nodiscard]] bool InLcCeaseMode() const { return part.ceaseTLBState() != _ELcCeaseTLBState::eNone; }
};

// A Python object kept with the C++ part found of it, for a holder that finds the part
// again while a field still holds that very object. Immutable; dropped on any thread.
template <class T>
struct _RblKeptPart {
    _RblKeptPart(nanobind::object obj_, std::shared_ptr<T> part_) : obj(std::move(obj_)), part(std::move(part_)) {}
    _RblKeptPart(const _RblKeptPart&) = delete;
    _RblKeptPart& operator=(const _RblKeptPart&) = delete;
    ~_RblKeptPart() { _PyDropAttached(std::move(obj)); }
    nanobind::object obj;
    const std::shared_ptr<T> part;
};

// A runnable's driving task kept with its C++ part, and the version of the task's class
// that the part answers for (tag 0: the class is judged anew at each view). Replaced
// whole, never changed: each view holds the record it was made of.
struct _RblKeptTask : _RblKeptPart<_AbsCoreTask> {
    _RblKeptTask(nanobind::object obj_, std::shared_ptr<_AbsCoreTask> part_, PyTypeObject* type_, unsigned int tag_)
        : _RblKeptPart(std::move(obj_), std::move(part_)), type(type_), tag(tag_) {}
    PyTypeObject* const type;
    const unsigned int tag;
};

// The driving task of one runnable's face kept by the calling thread for the time of the
// scope (a run phase or a run cycle on the runnable's own thread, which holds the face):
// every task view of that face made on this thread meanwhile reads the task through the
// scope's own record, so the many questions a delivery asks find the task's C++ part
// without its carrier or a count taken. Scopes nest; other threads and other faces are not
// affected. The scope holds the face's C++ runnable too (rbl_), so that a send the hook
// makes as that face finds it here: held by the scope's own count, it stays for the
// scope's life, which spans every call of Python the phase makes. Needs an attached thread.
class _RblTaskMemoScope {
public:
    _RblTaskMemoScope(nanobind::handle face_, std::shared_ptr<_AbsRunnable> rbl_) noexcept;
    ~_RblTaskMemoScope();
    _RblTaskMemoScope(const _RblTaskMemoScope&) = delete;
    _RblTaskMemoScope& operator=(const _RblTaskMemoScope&) = delete;

    [[nodiscard]] bool Holds(PyObject* face_) const noexcept { return this->face_ == face_; }
    [[nodiscard]] const _RblTaskMemoScope* outer() const noexcept { return outer_; }
    [[nodiscard]] const std::shared_ptr<_AbsRunnable>& runnable() const noexcept { return rbl_; }
    // The view of task_, read of the face's field before: its part is borrowed from the
    // scope's record, judged again only when task_ is not its very task of the class
    // version judged.
    [[nodiscard]] _RblTaskView ViewOf(nanobind::object task_) const;
    // The same for the task the face's field holds now: while the field holds the very task
    // of the record, the record answers without the field's value taken.
    [[nodiscard]] _RblTaskView View() const;
    // The C++ part of that task while the record answers for it (View's test); null otherwise.
    [[nodiscard]] _AbsCoreTask* KeptPart() const;

private:
    using Kept = _RblKeptTask;
    // Takes record_ (null: none) as the one now kept. The one rule of the scope's views:
    // each borrows the part of the record it was made of, so every record the scope kept
    // stays in records_ until the scope ends (a run phase's task changes at its clean-up
    // at most).
    void Keep(std::shared_ptr<const Kept> record_) const;

    PyObject* const face_;
    const std::shared_ptr<_AbsRunnable> rbl_;
    const _RblTaskMemoScope* const outer_;
    // The record of the task last found (one of records_, or null), read and written by
    // the scope's thread alone (a delivery asks a dozen times per message), dropped with
    // the scope on that thread, as records_ is.
    mutable std::shared_ptr<const Kept> kept_;
    mutable std::vector<std::shared_ptr<const Kept>> records_;
};

// The view of task_, the driving task read of self_'s field before, through the memo of
// the calling thread's scope for self_ when there is one.
[[nodiscard]] _RblTaskView _RblTaskViewOf(nanobind::handle self_, nanobind::object task_);

// The calling thread's innermost scope for self_; null without one.
[[nodiscard]] const _RblTaskMemoScope* _RblScopeOf(nanobind::handle self_) noexcept;

// Which of the named members (at most 16) an object keeps, taking the runtime's C++ body
// rather than an override: its class judged once per class version, so a class changed
// later is judged anew; a method the object's own attribute may shadow is checked on the
// object at each question. Meant for the one object a holder asks about. Any thread;
// needs an attached thread.
class _RblKeptMembers {
public:
    explicit _RblKeptMembers(std::span<const char* const> names_) noexcept : names_(names_) {}
    // In line (the compiler is told): a delivery asks a dozen times per message, and a
    // class judged before answers from its tag and the bits kept here alone.
    [[nodiscard, gnu::always_inline]] bool Keeps(nanobind::handle obj_, std::size_t index_) const {
        const unsigned int tag = __atomic_load_n(&Py_TYPE(obj_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE);
        std::uint64_t known = kept_.load(std::memory_order_acquire);
        if (tag == 0 || (known >> 32) != tag)
            known = Judge(obj_);
        if ((known >> index_ & 1U) == 0)
            return false;
        return (known >> (index_ + kShadowShift) & 1U) == 0 || !Shadowed(obj_, index_);
    }

    // Whether obj_'s class keeps every member and obj_ can shadow none of them: one
    // judgement for a caller that would ask each (a class version of slots without an
    // instance dictionary answers from its tag alone).
    [[nodiscard]] bool KeepsAll(nanobind::handle obj_) const { return KeepsAll(obj_, (std::uint64_t{1} << names_.size()) - 1); }
    // The same for the members whose bits (1 << index) members_ sets.
    [[nodiscard]] bool KeepsAll(nanobind::handle obj_, std::uint64_t members_) const {
        const unsigned int tag = __atomic_load_n(&Py_TYPE(obj_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE);
        std::uint64_t known = kept_.load(std::memory_order_acquire);
        if (tag == 0 || (known >> 32) != tag)
            known = Judge(obj_);
        return (known & members_) == members_ && (known >> kShadowShift & members_) == 0;
    }

private:
    static constexpr unsigned kShadowShift = 16;
    // The bits of obj_'s class as judged for its version (kept unless the class has no tag).
    [[nodiscard]] std::uint64_t Judge(nanobind::handle obj_) const;
    // Whether obj_ itself holds the member at index_.
    [[nodiscard]] bool Shadowed(nanobind::handle obj_, std::size_t index_) const;

    const std::span<const char* const> names_;
    // version tag << 32 | one bit per member the object itself may shadow << 16 | one bit
    // per member the class keeps; 0 while unjudged
    mutable std::atomic<std::uint64_t> kept_{0};
};

// The members of the objects of a runnable's chain (its face, its connection, its
// agent) whose C++ bodies a delivery runs directly while the object's class keeps them;
// each runnable judges each object's class once per class version.
enum class _ERblDeliveryMember : unsigned char {
    eIncEuRNumber, eHMPKMU, eProcErrors, eIsRunning, e_isRunning, eUtAgent, eIsMonitoringLcModeChange,  // the face's
    eConnIncEuRNumber, eConnUtAgent,                                                                    // the connection's
    eAgentXtInst                                                                                        // the agent's
};
inline constexpr const char* kRblDeliveryMembers[] = {
    "_IncEuRNumber", "_HMPKMU", "_ProcErrors", "isRunning", "_isRunning", "_utAgent", "_PcIsMonitoringLcModeChange",
    "_IncEuRNumber", "_utAgent",
    "_xtInst"};
// Where each object's members begin in the table, and its end.
inline constexpr std::size_t kRblDeliveryObjectStarts[] = {0, 7, 9, std::size(kRblDeliveryMembers)};
// Whether the class of obj_ (the object of rbl_'s chain that member_ belongs to) keeps
// member_: judged through rbl_ when given, else asked of the class.
[[nodiscard]] bool _RblKeepsMember(nanobind::handle obj_, const _AbsRunnable* rbl_, _ERblDeliveryMember member_);
// Whether the face self_ of rbl_ keeps every one of its delivery members, none of them
// shadowed: a delivery then asks none of them one by one. False without rbl_.
[[nodiscard]] bool _RblFaceKeepsDelivery(nanobind::handle self_, const _AbsRunnable* rbl_);

// The driving task's Boolean property_; false without a task.
[[nodiscard]] bool _RblTaskIs(nanobind::handle self_, _ERblTaskPredicate predicate_);
[[nodiscard]] bool _RblTaskIs(nanobind::handle self_, const char* property_);
// The runnable's isRunning: read from the driving task while the runnable's class keeps
// the runtime's properties, else asked of the runnable's face.
[[nodiscard]] bool _RblIsRunning(nanobind::handle self_);
// The same with the class's answer judged through rbl_, self_'s runnable.
[[nodiscard]] bool _RblIsRunning(nanobind::handle self_, const _AbsRunnable& rbl_);
// The same on task_, a view of the driving task the caller made, its phase read anew.
[[nodiscard]] bool _RblIsRunning(nanobind::handle self_, const _AbsRunnable& rbl_, const _RblTaskView& task_);
inline constexpr const char* kRblRunningMembers[] = {"isRunning", "_isRunning"};
[[nodiscard]] bool _RblIsInvalid(nanobind::handle self_);
// The processing feasibility of runnable self_ for errLog_ (None: none), as its
// _GetProcessingFeasibility answers it; the lifecycle queries asked in C++ of rbl_, the
// runnable self_ carries (null: none, unfeasible), while the class keeps them. The
// failure state, when the check asked it, is left in *failureState_.
[[nodiscard]] _EProcessingFeasibilityID _RblFeasibility(nanobind::handle self_, const _AbsRunnable* rbl_, nanobind::handle errLog_,
                                                        std::optional<bool>* failureState_ = nullptr);
[[nodiscard]] bool _RblInLcCeaseMode(nanobind::handle self_);
// _RblTaskIs(self_, "isAborting") || _RblInLcCeaseMode(self_), the driving task read once.
[[nodiscard]] bool _RblTaskAbortsOrCeases(nanobind::handle self_);
// The same read of task_, a view the caller made.
[[nodiscard]] inline bool _RblTaskAbortsOrCeases(const _RblTaskView& task_) {
    return !task_.isNone() && (task_.Is(_ERblTaskPredicate::eIsAborting) || task_.InLcCeaseMode());
}
// The task's id (None without a task emblem).
[[nodiscard]] nanobind::object _RblTaskID(nanobind::handle self_);
// The task API context as the runnable's _GetTaskApiContext answers it.
[[nodiscard]] _ETaskApiContextID _RblApiContext(nanobind::handle self_);
// The command the runnable's execution state maps to (Continue while it runs), read
// from the driving task directly rather than through the facade's properties.
[[nodiscard]] _EExecutionCmdID _RblStateCommand(nanobind::handle self_);
// The same for a caller that found the runnable's C++ object already (null: none), for
// a loop that maps the state several times per message. A runnable cleaned up meanwhile
// answers invalid on its C++ object as well.
[[nodiscard]] _EExecutionCmdID _RblStateCommand(nanobind::handle self_, const _AbsRunnable* rbl_);
// The mapping of the state of task_, a view of the driving task made for the caller's
// query, asking each question of the mapping (_RblStateCommand on a view: absrunner.hpp).
[[nodiscard]] _EExecutionCmdID _RblStateMapped(const _RblTaskView& task_);
// Running, or stopping while the task runs its teardown: when a runnable still takes
// and sends inter-task messages.
[[nodiscard]] bool _RblTakesMessages(nanobind::handle self_);
// The same about the task task_ read of self_ (a view, or a _RblPartRead); in line, as
// every send asks it.
template <class TaskRead>
[[nodiscard]] inline bool _RblTakesMessages(nanobind::handle self_, const TaskRead& task_) {
    return task_.Is(_ERblTaskPredicate::eIsRunning) ||
           (task_.Is(_ERblTaskPredicate::eIsStopping) && IsTeardown(_RblApiContext(self_)));
}
// A member of one object whose class was judged once: its word compared in place while the
// class keeps the version tag it had then; nothing after a change, or without a judgement
// (the caller then takes its own way). Any thread: the word is compared, never followed.
struct _RblKnownWord {
    unsigned int tag = 0;  // 0: no judgement (no class has that tag)
    Py_ssize_t offset = 0;
    // The member's offset on obj_'s class, offset_ (0: the member is not in place), with the
    // tag tag_ the class had before it was judged.
    [[nodiscard]] static _RblKnownWord Of(unsigned int tag_, Py_ssize_t offset_) noexcept {
        return offset_ > 0 ? _RblKnownWord{tag_, offset_} : _RblKnownWord{};
    }
    // In line (the compiler is told): a delivery compares three, each a few instructions.
    [[nodiscard, gnu::always_inline]] std::optional<bool> Holds(nanobind::handle obj_, nanobind::handle value_) const noexcept {
        if (tag == 0 || __atomic_load_n(&Py_TYPE(obj_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE) != tag)
            return std::nullopt;
        PyObject** const word = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj_.ptr()) + offset);
        return __atomic_load_n(word, __ATOMIC_RELAXED) == value_.ptr();
    }
    // The member's value while obj_'s class keeps the tag, borrowed; null otherwise (an unset
    // member too). Followed, so for a GIL build alone, where no other thread writes meanwhile.
    [[nodiscard]] PyObject* Read(nanobind::handle obj_) const noexcept {
        if (tag == 0 || __atomic_load_n(&Py_TYPE(obj_.ptr())->tp_version_tag, __ATOMIC_ACQUIRE) != tag)
            return nullptr;
        return *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj_.ptr()) + offset);
    }
};

// A runnable's connection and its C++ part as a run phase found them once: they stand for
// the connection while the runnable's field holds that very object.
struct _RblConnPart {
    nanobind::object conn;
    std::shared_ptr<_IUTaskConn> part;
    // The mirror the run phase's deliveries reach the agent through, found at the first one
    // and kept while the connection still mirrors it (_AppTaskConn::_utAgentPy); the run
    // phase's thread alone.
    mutable std::shared_ptr<_UTaskMirror> mirror;
    // The slot of the mirrored agent's task object, judged by the agent's class (a class
    // keeping the runtime's _xtInst) at a delivery that found it otherwise; same thread.
    mutable _RblKnownWord agentXtInst;
};
[[nodiscard]] _RblConnPart _RblConnPartOf(nanobind::handle self_);
// Whether self_'s field holds conn_'s very connection, with its C++ part, and the
// connection's class keeps its delivery members, none of them shadowed (judged through
// rbl_, self_'s runnable; false without rbl_).
[[nodiscard]] bool _RblConnKeepsDelivery(nanobind::handle self_, const _AbsRunnable* rbl_, const _RblConnPart& conn_);
// The connection self_'s field holds: conn_'s (null: none) while the field holds that
// very object, its value then not taken.
[[nodiscard]] nanobind::object _RblConnOf(nanobind::handle self_, const _RblConnPart* conn_);
// The run number of the driving task (its C++ part for a task of the framework's own
// class) and of the connection counted on (through conn_ while it stands); nothing
// without a task.
void _RblIncRunNumber(nanobind::handle self_, const _AbsRunnable* rbl_ = nullptr, const _RblConnPart* conn_ = nullptr);
// The same through the runnable's _IncEuRNumber: directly while its class keeps ours
// (judged through rbl_, self_'s runnable, when given).
void _RblCountRun(nanobind::handle self_, const _AbsRunnable* rbl_ = nullptr, const _RblConnPart* conn_ = nullptr);
// The same on task_, the view of the driving task its caller made for the steps of one
// delivery; false when Python code ran for it (an override of the count, a connection of
// another class), after which the caller reads the task again.
// bFaceKeeps_: the face keeps all its delivery members (_RblFaceKeepsDelivery), and
// bConnKeeps_: conn_ stands and keeps its own (_RblConnKeepsDelivery), each judged by the
// caller with no Python code run since.
[[nodiscard]] bool _RblCountRun(nanobind::handle self_, const _AbsRunnable* rbl_, const _RblConnPart* conn_,
                                const _RblTaskView& task_, bool bFaceKeeps_ = false, bool bConnKeeps_ = false);
// The dispatcher service's runnable as the class publishes it, or None.
[[nodiscard]] nanobind::object _RblDispatcher();
// The text of id_ as a host string, ready for its format().
[[nodiscard]] nanobind::object _RblPhrase(_EFwPhraseID id_);

}  // namespace velmor
