// The Python classes of ataskact over the C++ enumerations and pre-check.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using P = _ATaskActPreCheck;
using Op = _EATaskActID;
using CT = _EATaskActCTID;

// Filled by the first ThreadClass call and kept for the process, so threading is not imported
// until a pre-check is constructed.
_PyProcessRef threadClass;

std::shared_ptr<P> PreCheckOf(h self_) {
    return _FwObjectOrRaise<P>(self_, "_ATaskActPreCheck");
}

h ThreadClass() {
    return threadClass.GetOrBind([] { return nb::module_::import_("threading").attr("Thread"); });
}

// Guards the casts to Op: InitPreCheck and Update convert an argument only after this test has
// passed.
bool IsOp(h obj_) {
    return _BaseKit::_IsInstance(obj_, _PyEnumClass<Op>::Get(), true);
}

void InitPreCheck(h self_, h taskOpID_, h tskState_, h dhThrd_, h bEnclHThrd_, h bReportErr_) {
    auto check = std::make_shared<P>();
    // Attached before the arguments are checked, so a refused object still carries a pre-check and
    // PreCheckOf finds it later. Its call type is then empty, not eNA: all four call type
    // properties answer False, isNotApplicable included.
    _AttachFwObject(self_, check);
    if (!IsOp(taskOpID_) || !_BaseKit::_IsInstance(tskState_, _TaskPhaseClass(), true) ||
        !_BaseKit::_IsInstance(dhThrd_, ThreadClass(), true)) {
        check->CleanUp();
        return;
    }
    // _TaskPhaseOf may still yield null for an instance of the right class; _Construct then cleans
    // the pre-check up itself.
    check->_Construct(nb::cast<Op>(taskOpID_), _TaskPhaseOf(tskState_), dhThrd_, bEnclHThrd_, _PyTruth(bReportErr_));
}

CT Update(h self_, h taskOpID_, h bReportErr_) {
    const std::shared_ptr<P> check = PreCheckOf(self_);
    // Tested before the arguments are looked at, so after clean-up the answer is eNA whatever was
    // passed.
    if (!check->isLive())
        return CT::eNA;
    std::optional<Op> op;
    // None keeps the held operation. An argument of a wrong type returns eNA at once and leaves
    // both the held operation and the stored call type as they were, so the properties go on
    // showing the previous answer.
    if (!taskOpID_.is_none()) {
        if (!IsOp(taskOpID_))
            return CT::eNA;
        op = nb::cast<Op>(taskOpID_);
    }
    return check->Update(op, _PyTruth(bReportErr_));
}

// One equality query per member.
template <class E>
_PyAttrs MemberQueries(std::initializer_list<std::pair<const char*, E>> queries_) {
    _PyAttrs attrs;
    // The lambda copies member, because the property outlives the initializer list that the loop
    // reads.
    for (const auto& [name, member] : queries_)
        attrs.push_back({name, _PyProperty([member](E self) { return self == member; })});
    return attrs;
}

}  // namespace

std::shared_ptr<_ATaskActPreCheck> _ATaskActPreCheckOf(nb::handle obj_) {
    // Null and None are answered here without a lookup. Unlike PreCheckOf, which raises for an
    // object that carries no pre-check, this one reports it as null.
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_ATaskActPreCheck>(obj_);
}

void _BindATaskAct(nb::module_& m_) {
    // Both enumerations are bound ahead of the class, whose methods convert their arguments and
    // answers through them.
    _BindFwIntEnum<Op>(m_, "_EATaskActID",
                      MemberQueries<Op>({{"isStart", Op::eStart}, {"isRestart", Op::eRestart}, {"isStop", Op::eStop},
                                         {"isCancel", Op::eCancel}, {"isJoin", Op::eJoin}}));
    _BindFwIntEnum<CT>(m_, "_EATaskActCTID",
                      MemberQueries<CT>({{"isNotApplicable", CT::eNA}, {"isIgnorable", CT::eIgnore},
                                         {"isSynchronous", CT::eSyncOP}, {"isASynchronous", CT::eASyncOP}}));
    // Builds one property per call type. The pre-check has no lock of its own, so these
    // properties, like the methods that reach it through self, are bound with _PyLockSelf; the
    // static IsJoinableHostThread has no self to lock.
    const auto callType = [](const char* name_, CT member_) {
        return _PyAttr{name_, _PyProperty([member_](h self) { return PreCheckOf(self)->Is(member_); }, _PyLockSelf)};
    };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitPreCheck, nb::arg("taskOpID_").none(), nb::arg("tskState_").none(),
                               nb::arg("dhThrd_").none(), nb::arg("bEnclHThrd_").none(),
                               nb::arg("bReportErr_").none() = true, _PyLockSelf)},
        {"Update", _PyMethod("Update", &Update, nb::arg("taskOpID_").none() = nb::none(),
                             nb::arg("bReportErr_").none() = true, _PyLockSelf)},
        callType("isNotApplicable", CT::eNA),
        callType("isIgnorable", CT::eIgnore),
        callType("isSynchronous", CT::eSyncOP),
        callType("isASynchronous", CT::eASyncOP),
        _PyStaticAttr("IsJoinableHostThread", &P::IsJoinableHostThread, nb::arg("hostThrd_").none()),
        _PyHookAttr("_ToString", [](h self) { return PreCheckOf(self)->_ToText(); }, _PyLockSelf),
        _PyHookAttr("_CleanUp", [](h self) { PreCheckOf(self)->_CleanUp(); }, _PyLockSelf)};
    (void)_MakePyClass(m_, {.name = "_ATaskActPreCheck",
                            .bases = nb::make_tuple(_AbsSlotsObjectClass()),
                            .attrs = std::move(attrs)});
}

}  // namespace velmor
