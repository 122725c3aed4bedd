#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_delivery.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// Members by (type, value). The lock guards the list only: members are made outside it.
struct RblMemberKey {
    std::type_index type;
    long long value;
    PyObject* member;
};
std::mutex rblMembersMtx;
std::vector<RblMemberKey> rblMembers VELMOR_GUARDED_BY(rblMembersMtx);

PyObject* FindRblMember(const std::type_info& type_, long long value_) VELMOR_EXCLUDES(rblMembersMtx) {
    std::lock_guard lock(rblMembersMtx);
    for (const RblMemberKey& k : rblMembers)
        if (k.type == type_ && k.value == value_)
            return k.member;
    return nullptr;
}

}  // namespace

nb::handle _RblCachedMember(const std::type_info& type_, long long value_, PyObject* cls_) {
    if (PyObject* member = FindRblMember(type_, value_))
        return member;
    PyObject* made = _PyEnumFromValue(cls_, value_);
    if (made == nullptr)
        throw nb::python_error();
    PyObject* kept = nullptr;
    {
        std::lock_guard lock(rblMembersMtx);
        for (const RblMemberKey& k : rblMembers)
            if (k.type == type_ && k.value == value_)
                kept = k.member;
        if (kept == nullptr)
            rblMembers.push_back({type_, value_, made});  // kept for the process's life
    }
    if (kept == nullptr)
        return made;
    Py_DECREF(made);  // another thread kept its own first; dropped outside the lock
    return kept;
}

nb::handle _RblName(const char* literal_) {
    return _PyName(literal_);
}

nb::object _RblAttr(nb::handle obj_, const char* literal_) {
    return obj_.attr(_RblName(literal_));
}

nb::object _RblTask(nb::handle self_) {
    return _GetField(self_, _ERblField::ft);
}

std::shared_ptr<_AbsCoreTask> _RblPlainTaskPart(nb::handle task_) {
    std::shared_ptr<_CoreTask> part = task_.is_none() ? nullptr : _CoreTaskOf(task_);
    return part && _IsPlainCoreTask(task_) ? std::shared_ptr<_AbsCoreTask>(std::move(part)) : nullptr;
}

namespace {

// The states pred_ holds for, one bit per state: a view answers its questions of the one
// state it read by a bit test rather than a call per question.
constexpr std::uint32_t RblStatesWhere(bool (*pred_)(_ETaskState)) {
    std::uint32_t states = 0;
    for (const _EnumEntry& entry : _EnumTable<_ETaskState>::entries)
        if (pred_(static_cast<_ETaskState>(entry.value)))
            states |= std::uint32_t{1} << entry.value;
    return states;
}
static_assert(std::size(_EnumTable<_ETaskState>::entries) <= 32);

// The task predicates by their host names, in the order of _ERblTaskPredicate: each is a
// question about the task's phase alone (none for an invalid task answers no).
struct RblTaskPredicate {
    const char* name;
    std::uint32_t ofPhase;  // the states it holds for
};
constexpr RblTaskPredicate kRblTaskPredicates[] = {
    {"isRunning", RblStatesWhere(&IsRunning)},
    {"isAborting", RblStatesWhere(&IsAborting)},
    {"isFailed", RblStatesWhere(&IsFailed)},
    {"isCanceling", RblStatesWhere(&IsCanceling)},
    {"isStopping", RblStatesWhere(&IsStopping)},
    {"isTerminated", RblStatesWhere(&IsTerminated)},
    {"isTerminating", RblStatesWhere(&IsTerminating)},
    {"isPendingStopRequest", RblStatesWhere(&IsPendingStopRequest)},
    {"isPendingCancelRequest", RblStatesWhere(&IsPendingCancelRequest)},
    {"isStarted", RblStatesWhere(&IsStarted)},
};
static_assert(std::size(kRblTaskPredicates) == kRblTaskPredicateCount);
static_assert(kRblTaskPredicateCount <= 32);

const RblTaskPredicate& RblPredicate(_ERblTaskPredicate predicate_) {
    return kRblTaskPredicates[static_cast<std::size_t>(predicate_)];
}

// The predicate of property_, by its host name; none for another name.
std::optional<_ERblTaskPredicate> RblPredicateNamed(const char* property_) {
    for (std::size_t i = 0; i < std::size(kRblTaskPredicates); ++i)
        if (std::strcmp(kRblTaskPredicates[i].name, property_) == 0)
            return static_cast<_ERblTaskPredicate>(i);
    return std::nullopt;
}

}  // namespace

constexpr std::array<std::uint32_t, kRblTaskPredicateCount> kRblPredicateStates = [] {
    std::array<std::uint32_t, kRblTaskPredicateCount> states{};
    for (std::size_t i = 0; i < states.size(); ++i)
        states[i] = kRblTaskPredicates[i].ofPhase;
    return states;
}();

namespace {

// The innermost scope of the calling thread; each scope lives on its thread's stack. Asked
// by every hand-over for its task view: in the static TLS block.
[[gnu::tls_model("initial-exec")]] thread_local constinit const _RblTaskMemoScope* rblTaskMemoScope = nullptr;

_RblTaskView RblUnkeptView(nb::object task_) {
    std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(task_);
    return {std::move(task_), std::move(part)};
}

_RblTaskView RblFaceView(nb::handle self_) {
    if (const _RblTaskMemoScope* scope = _RblScopeOf(self_))
        return scope->View();
    return RblUnkeptView(_RblTask(self_));
}

}  // namespace

const _RblTaskMemoScope* _RblScopeOf(nb::handle self_) noexcept {
    for (const _RblTaskMemoScope* scope = rblTaskMemoScope; scope != nullptr; scope = scope->outer())
        if (scope->Holds(self_.ptr()))
            return scope;
    return nullptr;
}

_RblTaskView _RblTaskViewOf(nb::handle self_, nb::object task_) {
    if (const _RblTaskMemoScope* scope = _RblScopeOf(self_))
        return scope->ViewOf(std::move(task_));
    return RblUnkeptView(std::move(task_));
}

_RblTaskMemoScope::_RblTaskMemoScope(nb::handle face_, std::shared_ptr<_AbsRunnable> rbl_) noexcept
    : face_(face_.ptr()), rbl_(std::move(rbl_)), outer_(rblTaskMemoScope) {
    rblTaskMemoScope = this;
}

_RblTaskMemoScope::~_RblTaskMemoScope() { rblTaskMemoScope = outer_; }

_RblTaskView::_RblTaskView(nb::handle self_) : _RblTaskView(RblFaceView(self_)) {}

bool _RblTaskView::IsRead(_ERblTaskPredicate predicate_) const {
    if (part)
        return Is(predicate_);
    return !task.is_none() && _PyTruth(_RblAttr(task, RblPredicate(predicate_).name));
}

bool _RblTaskView::Is(const char* property_) const {
    if (const std::optional<_ERblTaskPredicate> predicate = RblPredicateNamed(property_))
        return Is(*predicate);
    return !task.is_none() && _PyTruth(_RblAttr(task, property_));
}

bool _RblTaskView::JudgedAnew() const {
    return (part != nullptr) == _IsPlainCoreTask(task);
}

bool _RblTaskView::Stands(nb::handle self_) const {
    return _FieldHolds(self_, _ERblField::ft, task) && Judged();
}

bool _RblTaskView::InLcCeaseModeRead() const {
    return !task.is_none() && !_PyTruth(_RblAttr(_RblAttr(task, "ceaseTLBState"), "_isNone"));
}

namespace {

// What is kept stands only while the object's class is judged as it was then: a class
// assigned to the object since, or the class changed or restored, is judged anew.
bool RblKeptStandsFor(const std::shared_ptr<const _RblKeptTask>& kept_, nb::handle task_, bool plainClass_) {
    return kept_ && kept_->obj.is(task_) && (kept_->part != nullptr) == plainClass_;
}

// The tag of a task's class, read before the class is judged: a class changed meanwhile
// shows a newer tag at the next view, which judges it anew.
unsigned int RblTagOf(PyTypeObject* type_) {
    return __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
}

// Whether kept_ stands for task_ without judging its class: the very object, its class of
// the version the record was judged for.
bool RblKeptJudgedFor(const std::shared_ptr<const _RblKeptTask>& kept_, nb::handle task_, PyTypeObject* type_,
                      unsigned int tag_) {
    return tag_ != 0 && kept_ && kept_->tag == tag_ && kept_->type == type_ && kept_->obj.is(task_);
}

// A record of task_ (not None) and part_, as judged (plainClass_) for the class version
// tag_ read before: a part that does not answer the judgement keeps no tag.
std::shared_ptr<const _RblKeptTask> RblKeep(nb::object task_, std::shared_ptr<_AbsCoreTask> part_, bool plainClass_,
                                                 PyTypeObject* type_, unsigned int tag_) {
    const unsigned int tag = (part_ != nullptr) == plainClass_ ? tag_ : 0;
    return std::make_shared<const _RblKeptTask>(std::move(task_), std::move(part_), type_, tag);
}

// The record standing for task_ (not None) where kept_ (null: none) was kept before:
// kept_ itself while it stands for the very task, of the class version judged (task_'s
// class is judged only when the version moved); a record of the same part for the
// version now when kept_ stands but for another version; else a new record.
std::shared_ptr<const _RblKeptTask> RblRecordFor(const std::shared_ptr<const _RblKeptTask>& kept_, nb::handle task_) {
    PyTypeObject* const type = Py_TYPE(task_.ptr());
    const unsigned int tag = RblTagOf(type);
    if (RblKeptJudgedFor(kept_, task_, type, tag))
        return kept_;
    const bool plainClass = _IsPlainCoreTask(task_);
    if (!RblKeptStandsFor(kept_, task_, plainClass))
        return RblKeep(nb::borrow(task_), _RblPlainTaskPart(task_), plainClass, type, tag);
    if (tag == 0 || kept_->tag == tag)
        return kept_;
    return RblKeep(kept_->obj, kept_->part, plainClass, type, tag);
}

// Whether kept_ stands for the task self_'s field holds now, as judged for its class version.
bool RblKeptIsFieldsTask(const std::shared_ptr<const _RblKeptTask>& kept_, nb::handle self_) {
    if (!kept_)
        return false;
    PyTypeObject* const type = Py_TYPE(kept_->obj.ptr());
    return RblKeptJudgedFor(kept_, kept_->obj, type, RblTagOf(type)) && _FieldHolds(self_, _ERblField::ft, kept_->obj);
}

}  // namespace

void _RblTaskMemoScope::Keep(std::shared_ptr<const Kept> record_) const {
    if (record_ != nullptr && record_ != kept_)
        records_.push_back(record_);
    kept_ = std::move(record_);
}

_RblTaskView _RblTaskMemoScope::ViewOf(nb::object task) const {
    if (task.is_none()) {
        Keep(nullptr);
        return {std::move(task), nullptr};
    }
    Keep(RblRecordFor(kept_, task));
    return _RblTaskView::Borrowing(std::move(task), kept_->part.get());
}

_RblTaskView _RblTaskMemoScope::View() const {
    if (RblKeptIsFieldsTask(kept_, face_))
        return _RblTaskView::Borrowing(kept_->obj, kept_->part.get());
    return ViewOf(_RblTask(face_));
}

_AbsCoreTask* _RblTaskMemoScope::KeptPart() const {
    return RblKeptIsFieldsTask(kept_, face_) ? kept_->part.get() : nullptr;
}

std::uint64_t _RblKeptMembers::Judge(nb::handle obj_) const {
    assert(names_.size() <= kShadowShift);
    const unsigned int tag = _PyClassVersionTag(Py_TYPE(obj_.ptr()));
    if (const std::uint64_t known = kept_.load(std::memory_order_acquire); tag != 0 && (known >> 32) == tag)
        return known;  // the tag was unassigned when read, or another thread judged meanwhile
    std::uint64_t known = 0;
    for (std::size_t i = 0; i < names_.size(); ++i)
        switch (_PyClassHookTake(obj_, names_[i])) {
            case _EPyHookTake::eUnlessInstanceHolds: known |= std::uint64_t{1} << (i + kShadowShift); [[fallthrough]];
            case _EPyHookTake::eBody: known |= std::uint64_t{1} << i; break;
            case _EPyHookTake::eOther: break;
        }
    if (tag != 0)
        kept_.store(static_cast<std::uint64_t>(tag) << 32 | known, std::memory_order_release);
    return known;
}

bool _RblKeptMembers::Shadowed(nb::handle obj_, std::size_t index_) const {
    return _PyInstanceHolds(obj_, _PyName(names_[index_]));  // names_: literals
}

bool _RblTaskIs(nb::handle self_, _ERblTaskPredicate predicate_) {
    return _RblTaskView(self_).Is(predicate_);
}

bool _RblTaskIs(nb::handle self_, const char* property_) {
    return _RblTaskView(self_).Is(property_);
}

bool _RblKeepsMember(nb::handle obj_, const _AbsRunnable* rbl_, _ERblDeliveryMember member_) {
    const auto index = static_cast<std::size_t>(member_);
    if (rbl_ == nullptr)
        return _PyTakesHookBody(obj_, kRblDeliveryMembers[index]);
    return rbl_->_KeepsDeliveryMember(obj_, member_);
}

bool _RblFaceKeepsDelivery(nb::handle self_, const _AbsRunnable* rbl_) {
    return rbl_ != nullptr && rbl_->_deliveryMembers(0).KeepsAll(self_);
}

bool _RblIsRunning(nb::handle self_) {
    if (_PyTakesHookBody(self_, "isRunning") && _PyTakesHookBody(self_, "_isRunning"))
        return _RblTaskIs(self_, _ERblTaskPredicate::eIsRunning);
    return _PyTruth(self_.attr("isRunning"));
}

bool _RblIsRunning(nb::handle self_, const _AbsRunnable& rbl_) {
    if (_RblKeepsMember(self_, &rbl_, _ERblDeliveryMember::eIsRunning) && _RblKeepsMember(self_, &rbl_, _ERblDeliveryMember::e_isRunning))
        return _RblTaskIs(self_, _ERblTaskPredicate::eIsRunning);
    return _PyTruth(self_.attr("isRunning"));
}

bool _RblIsRunning(nb::handle self_, const _AbsRunnable& rbl_, const _RblTaskView& task_) {
    // Both members in one judgement of the face's class; one by one where the face may shadow them.
    constexpr std::uint64_t both = std::uint64_t{1} << static_cast<int>(_ERblDeliveryMember::eIsRunning) |
                                   std::uint64_t{1} << static_cast<int>(_ERblDeliveryMember::e_isRunning);
    if (rbl_._deliveryMembers(0).KeepsAll(self_, both) ||
        (_RblKeepsMember(self_, &rbl_, _ERblDeliveryMember::eIsRunning) && _RblKeepsMember(self_, &rbl_, _ERblDeliveryMember::e_isRunning)))
        return task_.IsNow(_ERblTaskPredicate::eIsRunning);
    return _PyTruth(self_.attr("isRunning"));
}

bool _RblIsInvalid(nb::handle self_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    return !rbl || rbl->_isInvalid();
}

bool _RblInLcCeaseMode(nb::handle self_) {
    return _RblTaskView(self_).InLcCeaseMode();
}

bool _RblTaskAbortsOrCeases(nb::handle self_) {
    return _RblTaskAbortsOrCeases(_RblTaskView(self_));
}

_EExecutionCmdID _RblStateCommand(nb::handle self_) {
    return _RblStateCommand(self_, _AbsRunnableOf(self_).get());
}

// The view is made for the caller's query: its phase, once read, answers every question of the mapping.
_EExecutionCmdID _RblStateMapped(const _RblTaskView& view) {
    const nb::object& task = view.task;
    _AbsCoreTask* const part = view.part;
    return MapExecState2ExecCmdID([&view, &task, &part](_EExecStateQuery query_) {
        if (task.is_none())
            return false;  // without a task every state question is answered no
        switch (query_) {
            case _EExecStateQuery::eIsInvalid: return false;
            case _EExecStateQuery::eIsInLcCeaseMode: return view.InLcCeaseMode();
            case _EExecStateQuery::eIsEndingCease: {
                if (part) {
                    const std::shared_ptr<_LcCeaseTLB> block = part->lcCeaseTLB();
                    return block && block->_isEndingCease();
                }
                const nb::object block = _RblAttr(task, "lcCeaseTLB");
                return !block.is_none() && _PyTruth(_RblAttr(block, "_isEndingCease"));
            }
            // One phase read answers them all: the mapping sees one state, not a state per question.
            case _EExecStateQuery::eIsRunning: return view.Is(_ERblTaskPredicate::eIsRunning);
            case _EExecStateQuery::eIsAborting: return view.Is(_ERblTaskPredicate::eIsAborting);
            case _EExecStateQuery::eIsFailed: return view.Is(_ERblTaskPredicate::eIsFailed);
            case _EExecStateQuery::eIsCanceling: return view.Is(_ERblTaskPredicate::eIsCanceling);
        }
        return false;
    });
}

_EExecutionCmdID _RblStateCommand(nb::handle self_, const _AbsRunnable* rbl_) {
    if (rbl_ == nullptr || rbl_->_isInvalid())
        return _EExecutionCmdID::eAbortOrFailed;
    return _RblStateCommand(rbl_, _RblTaskView(self_));
}

nb::object _RblTaskID(nb::handle self_) {
    const nb::object task = _RblTask(self_);
    const nb::object emblem = task.is_none() ? nb::none() : task.attr("taskEmblem");
    return emblem.is_none() ? nb::none() : emblem.attr("dtaskUID");
}

_ETaskApiContextID _RblApiContext(nb::handle self_) {
    const nb::object task = _RblTask(self_);
    if (task.is_none())
        return _ETaskApiContextID::eDontCare;
    const nb::object ctx = _RblAttr(task, "taskApiContext");
    _ETaskApiContextID id = _ETaskApiContextID::eDontCare;
    return nb::try_cast(ctx, id, false) ? id : _ETaskApiContextID::eDontCare;
}

bool _RblTakesMessages(nb::handle self_) {
    return _RblTakesMessages(self_, _RblTaskView(self_));
}

nb::object _RblConnOf(nb::handle self_, const _RblConnPart* conn_) {
    if (conn_ != nullptr && conn_->conn.is_valid() && _FieldHolds(self_, _ERblField::utc, conn_->conn))
        return conn_->conn;
    return _GetField(self_, _ERblField::utc);
}

bool _RblConnKeepsDelivery(nb::handle self_, const _AbsRunnable* rbl_, const _RblConnPart& conn_) {
    constexpr std::size_t connMembers = 1;  // the connection's, in kRblDeliveryObjectStarts
    return rbl_ != nullptr && conn_.part != nullptr && conn_.conn.is_valid() && _FieldHolds(self_, _ERblField::utc, conn_.conn) &&
           rbl_->_deliveryMembers(connMembers).KeepsAll(conn_.conn);
}

void _RblDeliveryClasses::Judge(nb::handle face_, const _AbsRunnable* rbl_, const _RblConnPart& conn_) {
    // The tags first: a change while judging leaves a tag that no longer matches.
    PyTypeObject* const faceType = Py_TYPE(face_.ptr());
    faceTag = _PyClassVersionTag(faceType);
    connTag = conn_.conn.is_valid() ? _PyClassVersionTag(Py_TYPE(conn_.conn.ptr())) : 0;
    connWord = _RblKnownWord::Of(faceTag, _rblFieldAttrs[static_cast<int>(_ERblField::utc)].OffsetOn(faceType));
    faceKeeps = _RblFaceKeepsDelivery(face_, rbl_);
    connKeeps = _RblConnKeepsDelivery(face_, rbl_, conn_);
    connNone = conn_.conn.is_valid() && conn_.conn.is_none() && _FieldHolds(face_, _ERblField::utc, conn_.conn);
}

_RblConnPart _RblConnPartOf(nb::handle self_) {
    nb::object conn = _GetField(self_, _ERblField::utc);
    std::shared_ptr<_IUTaskConn> part = conn.is_none() ? nullptr : _FwObjectOf<_IUTaskConn>(conn);
    return {.conn = std::move(conn), .part = std::move(part), .mirror = nullptr, .agentXtInst = {}};
}

namespace {

// The run number of task_ and of the connection counted on; false when Python code ran.
// bConnKeeps_: conn_ stands and keeps its members, as the caller judged.
inline bool RblIncRunNumberOf(nb::handle self_, const _AbsRunnable* rbl_, const _RblConnPart* conn_, const _RblTaskView& task_,
                       bool bConnKeeps_ = false) {
    if (task_.isNone())
        return true;
    bool plain = true;
    if (task_.part) {
        (void)task_.PlainPart()->_PlainIncEuRNumber();
    } else {
        (void)_RblAttr(task_.task, "_IncEuRNumber")();
        plain = false;
    }
    if (bConnKeeps_) {
        conn_->part->_IncEuRNumber();
        return plain;
    }
    const nb::object conn = _RblConnOf(self_, conn_);
    if (conn.is_none())
        return plain;
    const bool keeps = _RblKeepsMember(conn, rbl_, _ERblDeliveryMember::eConnIncEuRNumber);
    const bool kept = conn_ != nullptr && conn_->conn.is(conn);
    if (const std::shared_ptr<_IUTaskConn> c = !keeps ? nullptr : kept ? conn_->part : _FwObjectOf<_IUTaskConn>(conn)) {
        c->_IncEuRNumber();
        return plain;
    }
    (void)_RblAttr(conn, "_IncEuRNumber")();
    return false;
}

}  // namespace

void _RblIncRunNumber(nb::handle self_, const _AbsRunnable* rbl_, const _RblConnPart* conn_) {
    (void)RblIncRunNumberOf(self_, rbl_, conn_, _RblTaskView(self_));
}

void _RblCountRun(nb::handle self_, const _AbsRunnable* rbl_, const _RblConnPart* conn_) {
    if (_RblKeepsMember(self_, rbl_, _ERblDeliveryMember::eIncEuRNumber))
        _RblIncRunNumber(self_, rbl_, conn_);
    else
        (void)_RblAttr(self_, "_IncEuRNumber")();
}

bool _RblCountRun(nb::handle self_, const _AbsRunnable* rbl_, const _RblConnPart* conn_, const _RblTaskView& task_, bool bFaceKeeps_,
                  bool bConnKeeps_) {
    if (bFaceKeeps_ || _RblKeepsMember(self_, rbl_, _ERblDeliveryMember::eIncEuRNumber))
        return RblIncRunNumberOf(self_, rbl_, conn_, task_, bConnKeeps_);
    (void)_RblAttr(self_, "_IncEuRNumber")();
    return false;
}

namespace {

// The dispatcher as found for the runnable class's version tag: any assignment to the
// class's attributes gives the class a new tag, so the value stands while the tag does
// and the class holds it meanwhile (borrowed). With the interpreter lock no other thread
// can assign between the tag's read and the reference taken; without it every send
// looks up.
// The metaclass's tag too: it answers class attributes before the class does.
struct RblFoundDispatcher {
    unsigned int tag = 0;
    unsigned int metaTag = 0;
    PyObject* found = nullptr;
};
#ifndef Py_GIL_DISABLED
constinit RblFoundDispatcher rblFoundDispatcher;  // guarded by the interpreter lock

// Whether the class's own dictionary, or a base's, holds found_ itself under name_: no
// descriptor made it.
bool RblClassHolds(nb::handle cls_, nb::handle name_, nb::handle found_) {
    const nb::object held = nb::steal(_PyType_LookupRef(reinterpret_cast<PyTypeObject*>(cls_.ptr()), name_.ptr()));
    return held.is(found_) && Py_TYPE(held.ptr())->tp_descr_get == nullptr;
}
#endif

}  // namespace

nb::object _RblDispatcher() {
    // Asked at every inter-task send: the name is interned once, and whatever the look-up
    // raises answers None, as a missing attribute does.
    const nb::handle cls = _AbsRunnableClass();
#ifndef Py_GIL_DISABLED
    const unsigned int tag = _PyClassVersionTag(reinterpret_cast<PyTypeObject*>(cls.ptr()));
    const unsigned int metaTag = _PyClassVersionTag(Py_TYPE(cls.ptr()));
    if (tag != 0 && metaTag != 0 && rblFoundDispatcher.tag == tag && rblFoundDispatcher.metaTag == metaTag)
        return nb::borrow(rblFoundDispatcher.found);
#endif
    const nb::handle name = _RblName("_AbsRunnable__FwDispRbl");
    nb::object dispatcher;
    try {
        nb::object found = _PyClassAttr(cls, name);
        dispatcher = found.is_valid() ? std::move(found) : nb::none();
    } catch (nb::python_error&) {
        return nb::none();
    }
#ifndef Py_GIL_DISABLED
    // The tags read again: the look-up may have run Python that changed either class.
    if (tag != 0 && metaTag != 0 && _PyClassVersionTag(reinterpret_cast<PyTypeObject*>(cls.ptr())) == tag &&
        _PyClassVersionTag(Py_TYPE(cls.ptr())) == metaTag && RblClassHolds(cls, name, dispatcher))
        rblFoundDispatcher = {tag, metaTag, dispatcher.ptr()};
#endif
    return dispatcher;
}

nb::object _RblPhrase(_EFwPhraseID id_) {
    const std::string text = _FwTDbCore::GetText(id_);
    return nb::str(text.data(), text.size());
}

}  // namespace velmor
