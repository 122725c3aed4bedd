// The Python class _TaskPhase over the C++ phase, and the owner seen through Python.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using S = _ETaskState;

_PyProcessRef phaseClass;
_PyProcessRef taskphaseMutexClass;

// A Python owner, known weakly when its class allows weak references; otherwise (a
// class with __slots__ and no __weakref__) held, which is then the owner's cycle to break.
class _PyTaskPhaseOwner final : public _ITaskPhaseOwner {
public:
    explicit _PyTaskPhaseOwner(h owner_) {
        if (PyObject* ref = PyWeakref_NewRef(owner_.ptr(), nullptr)) {
            weak_ = nb::steal(ref);
            return;
        }
        PyErr_Clear();
        strong_ = nb::borrow(owner_);
    }

    nb::object dHThrd() override { return Attr("dHThrd"); }
    std::shared_ptr<_TaskEmblem> taskEmblem() override { return _TaskEmblemOf(Attr("taskEmblem")); }
    bool isEnclosingPyThread() override { return _PyTruth(Attr("isEnclosingPyThread")); }
    bool hasDXUnit() override { return !Attr("dxUnit").is_none(); }

private:
    // The owner's attribute; None once the owner is gone.
    nb::object Attr(const char* name_) const {
        if (strong_.is_valid())
            return strong_.attr(name_);
        PyObject* owner = nullptr;
        if (_PyCheckedStatus(PyWeakref_GetRef(weak_.ptr(), &owner)) == 0)
            return nb::none();
        return nb::steal(owner).attr(name_);
    }

    nb::object weak_;
    nb::object strong_;
};

std::shared_ptr<_TaskPhase> PhaseOf(h self_) {
    return _FwObjectOrRaise<_TaskPhase>(self_, "_TaskPhase");
}

h TaskphaseMutexClass() {
    return taskphaseMutexClass.GetOrBind([] { return nb::module_::import_(modpath::lockres).attr("_Mutex"); });
}

bool IsState(h obj_) {
    return _BaseKit::_IsInstance(obj_, _PyEnumClass<S>::Get(), true);
}

void InitPhase(h self_, h taskInst_, h mtx_, h eStateID_) {
    auto phase = std::make_shared<_TaskPhase>();
    _AttachFwObject(self_, phase);
    std::optional<S> state = S::eInitialized;
    if (!eStateID_.is_none())
        state = IsState(eStateID_) ? std::optional<S>(nb::cast<S>(eStateID_)) : std::nullopt;
    if (!state || !_BaseKit::_IsInstance(mtx_, TaskphaseMutexClass(), true)) {
        phase->CleanUp();
        return;
    }
    std::shared_ptr<_ITaskPhaseOwner> owner;
    if (!taskInst_.is_none())
        owner = std::make_shared<_PyTaskPhaseOwner>(taskInst_);
    phase->_Construct(owner, owner, std::dynamic_pointer_cast<_Mutex>(_LockResOf(mtx_)), *state);
}

nb::object SetGetStateID(h self_, h eNewStateID_) {
    if (!IsState(eNewStateID_))
        return nb::borrow(eNewStateID_);
    return nb::cast(PhaseOf(self_)->_SetGetStateID(nb::cast<S>(eNewStateID_)));
}

struct _StateQuery {
    const char* name;
    bool (*pred)(S);
};
constexpr _StateQuery kStateQueries[] = {
    {"isStarted", &IsStarted},
    {"isPendingRun", &IsPendingRun},
    {"isRunning", &IsRunning},
    {"isDone", &IsDone},
    {"isCanceled", &IsCanceled},
    {"isFailed", &IsFailed},
    {"isTerminated", &IsTerminated},
    {"isTerminating", &IsTerminating},
    {"isPendingStopRequest", &IsPendingStopRequest},
    {"isPendingCancelRequest", &IsPendingCancelRequest},
    {"isStopping", &IsStopping},
    {"isCanceling", &IsCanceling},
    {"isAborting", &IsAborting}};

nb::object BindState(nb::module_& m_) {
    _PyAttrs attrs;
    for (const _StateQuery& q : kStateQueries)
        attrs.push_back({q.name, _PyProperty([pred = q.pred](S self) { return pred(self); })});
    return _BindPyEnum<S>(m_, {.name = "_EState",
                               .base = _FwIntEnumClass(),
                               .members = _EnumTable<S>::entries,
                               .attrs = std::move(attrs),
                               .unique = true,
                               .qualname = "_TaskPhase._EState"});
}

}  // namespace

nb::handle _TaskPhaseClass() {
    return phaseClass.GetOrImport(kTaskPhaseModule);
}

std::shared_ptr<_TaskPhase> _TaskPhaseOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_TaskPhase>(obj_);
}

void _BindTaskPhase(nb::module_& m_) {
    _PyAttrs attrs = {
        {"_EState", BindState(m_)},
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitPhase, nb::arg("taskInst_").none(), nb::arg("mtx_").none(),
                               nb::arg("eStateID_").none() = nb::none())},
        {"isValid", _PyProperty([](h self) { return PhaseOf(self)->isValid(); })},
        {"_GetStateID", _PyMethod("_GetStateID", [](h self) { return PhaseOf(self)->_GetStateID(); })},
        {"_SetGetStateID", _PyMethod("_SetGetStateID", &SetGetStateID, nb::arg("eNewStateID_").none())},
        _PyHookAttr("_ToString", [](h self) { return PhaseOf(self)->_ToString(); }),
        _PyHookAttr("_CleanUp", [](h self) { PhaseOf(self)->_CleanUp(); })};
    for (const _StateQuery& q : kStateQueries)
        attrs.push_back({q.name, _PyProperty([pred = q.pred](h self) { return PhaseOf(self)->Is(pred); })});
    (void)phaseClass.BindOnce(_MakePyClass(
        m_, {.name = "_TaskPhase", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
