#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchtlb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <typeindex>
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
    return part && task_.type().is(_CoreTaskClass()) ? std::shared_ptr<_AbsCoreTask>(std::move(part)) : nullptr;
}

namespace {

// The task predicates the run loop and the queue processors ask, by their host names.
struct RblTaskPredicate {
    const char* name;
    bool (_AbsCoreTask::*query)();
};
constexpr RblTaskPredicate kRblTaskPredicates[] = {
    {"isRunning", &_AbsCoreTask::isRunning},         {"isAborting", &_AbsCoreTask::isAborting},
    {"isFailed", &_AbsCoreTask::isFailed},           {"isCanceling", &_AbsCoreTask::isCanceling},
    {"isStopping", &_AbsCoreTask::isStopping},       {"isTerminated", &_AbsCoreTask::isTerminated},
    {"isTerminating", &_AbsCoreTask::isTerminating}, {"isPendingStopRequest", &_AbsCoreTask::isPendingStopRequest},
    {"isPendingCancelRequest", &_AbsCoreTask::isPendingCancelRequest}, {"isStarted", &_AbsCoreTask::isStarted},
};

// The predicate property_ of task_ (not None), on its C++ part part_ when it has one.
bool RblTaskAnswers(nb::handle task_, _AbsCoreTask* part_, const char* property_) {
    if (part_ != nullptr)
        for (const RblTaskPredicate& p : kRblTaskPredicates)
            if (std::strcmp(p.name, property_) == 0)
                return (part_->*p.query)();
    return _PyTruth(_RblAttr(task_, property_));
}

}  // namespace

bool _RblTaskIs(nb::handle self_, const char* property_) {
    const nb::object task = _RblTask(self_);
    return !task.is_none() && RblTaskAnswers(task, _RblPlainTaskPart(task).get(), property_);
}

bool _RblIsRunning(nb::handle self_) {
    if (_PyTakesHookBody(self_, "isRunning") && _PyTakesHookBody(self_, "_isRunning"))
        return _RblTaskIs(self_, "isRunning");
    return _PyTruth(self_.attr("isRunning"));
}

bool _RblIsInvalid(nb::handle self_) {
    const std::shared_ptr<_AbsRunnable> rbl = _AbsRunnableOf(self_);
    return !rbl || rbl->_isInvalid();
}

namespace {
// part_: the task's C++ part as _RblPlainTaskPart finds it, for a caller that has it.
bool RblTaskInLcCeaseMode(nb::handle task_, const std::shared_ptr<_AbsCoreTask>& part_) {
    if (part_)
        return part_->ceaseTLBState() != _ELcCeaseTLBState::eNone;
    return !task_.is_none() && !_PyTruth(_RblAttr(_RblAttr(task_, "ceaseTLBState"), "_isNone"));
}

bool RblTaskInLcCeaseMode(nb::handle task_) {
    return RblTaskInLcCeaseMode(task_, _RblPlainTaskPart(task_));
}
}  // namespace

bool _RblInLcCeaseMode(nb::handle self_) {
    return RblTaskInLcCeaseMode(_RblTask(self_));
}

bool _RblTaskAbortsOrCeases(nb::handle self_) {
    const nb::object task = _RblTask(self_);
    if (task.is_none())
        return false;
    const std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(task);
    return RblTaskAnswers(task, part.get(), "isAborting") || RblTaskInLcCeaseMode(task, part);
}

_EExecutionCmdID _RblStateCommand(nb::handle self_) {
    return _RblStateCommand(self_, _AbsRunnableOf(self_).get());
}

_EExecutionCmdID _RblStateCommand(nb::handle self_, const _AbsRunnable* rbl_) {
    if (rbl_ == nullptr || rbl_->_isInvalid())
        return _EExecutionCmdID::eAbortOrFailed;
    const nb::object task = _RblTask(self_);
    const std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(task);
    return MapExecState2ExecCmdID([&task, &part](_EExecStateQuery query_) {
        if (task.is_none())
            return false;  // without a task every state question is answered no
        switch (query_) {
            case _EExecStateQuery::eIsInvalid: return false;
            case _EExecStateQuery::eIsInLcCeaseMode: return RblTaskInLcCeaseMode(task, part);
            case _EExecStateQuery::eIsEndingCease: {
                if (part) {
                    const std::shared_ptr<_LcCeaseTLB> block = part->lcCeaseTLB();
                    return block && block->_isEndingCease();
                }
                const nb::object block = _RblAttr(task, "lcCeaseTLB");
                return !block.is_none() && _PyTruth(_RblAttr(block, "_isEndingCease"));
            }
            case _EExecStateQuery::eIsRunning: return RblTaskAnswers(task, part.get(), "isRunning");
            case _EExecStateQuery::eIsAborting: return RblTaskAnswers(task, part.get(), "isAborting");
            case _EExecStateQuery::eIsFailed: return RblTaskAnswers(task, part.get(), "isFailed");
            case _EExecStateQuery::eIsCanceling: return RblTaskAnswers(task, part.get(), "isCanceling");
        }
        return false;
    });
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
    if (_RblTaskIs(self_, "isRunning"))
        return true;
    return _RblTaskIs(self_, "isStopping") && IsTeardown(_RblApiContext(self_));
}

void _RblIncRunNumber(nb::handle self_) {
    const nb::object task = _RblTask(self_);
    if (task.is_none())
        return;
    if (const std::shared_ptr<_AbsCoreTask> part = _RblPlainTaskPart(task))
        (void)part->_IncEuRNumber();
    else
        (void)_RblAttr(task, "_IncEuRNumber")();
    const nb::object conn = _GetField(self_, _ERblField::utc);
    if (conn.is_none())
        return;
    if (const std::shared_ptr<_IUTaskConn> c = _PyTakesHookBody(conn, "_IncEuRNumber") ? _FwObjectOf<_IUTaskConn>(conn) : nullptr)
        c->_IncEuRNumber();
    else
        (void)_RblAttr(conn, "_IncEuRNumber")();
}

void _RblCountRun(nb::handle self_) {
    if (_PyTakesHookBody(self_, "_IncEuRNumber"))
        _RblIncRunNumber(self_);
    else
        (void)_RblAttr(self_, "_IncEuRNumber")();
}

nb::object _RblDispatcher() {
    return nb::getattr(_AbsRunnableClass(), "_AbsRunnable__FwDispRbl", nb::none());
}

nb::object _RblPhrase(_EFwPhraseID id_) {
    const std::string text = _FwTDbCore::GetText(id_);
    return nb::str(text.data(), text.size());
}

}  // namespace velmor
