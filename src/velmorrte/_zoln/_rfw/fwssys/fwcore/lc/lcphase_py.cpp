// The Python classes of the lifecycle state.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <array>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

_PyProcessRef lcphaseLcPhaseClass;

// ---- Arguments from the host

template <class E>
std::optional<E> MemberOf(h obj_) {
    long long v = 0;
    if (obj_.is_none() || !_PyEnumToValue(_PyEnumClass<E>::Get(), obj_.ptr(), false, v))
        return std::nullopt;
    return static_cast<E>(v);
}

std::string TypeNameOf(h obj_) {
    return nb::cast<std::string>(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(obj_.ptr()))).attr("__name__"));
}

_LcPhaseRequest RequestOf(h lcCID_, h flag_, h frcError_, h atask_) {
    _LcPhaseRequest req;
    req.lcCID = MemberOf<_ELcCompID>(lcCID_);
    req.lcCIDTypeName = TypeNameOf(lcCID_);
    if (!flag_.is_none())
        req.flag = _PyTruth(flag_);
    req.bFlagIsBool = flag_.is_none() || PyBool_Check(flag_.ptr());
    req.flagText = _PyStrText(flag_);
    req.bFrcErrorGiven = !frcError_.is_none();
    req.frcError = _FwObjectOf<_LogItem>(frcError_);
    req.frcErrorTypeName = TypeNameOf(frcError_);
    req.bTaskGiven = !atask_.is_none();
    req.atask = _LcPhaseTaskOf(atask_);
    req.ataskTypeName = TypeNameOf(atask_);
    return req;
}

// ---- _ELcPhaseFlag

nb::object FlagMember(_ELcPhaseFlag f_) {
    return nb::cast(f_);
}

struct GroupPredicate {
    const char* name;
    _ELcPhaseFlag flag;
};
constexpr GroupPredicate kGroupPredicates[] = {
    {"IsLcStarted", _ELcPhaseFlag::ebfLcStarted},           {"IsTMgrStarted", _ELcPhaseFlag::ebfTMgrStarted},
    {"IsFwHubStarted", _ELcPhaseFlag::ebfFwHubStarted},     {"IsMainXTaskStarted", _ELcPhaseFlag::ebfMainXTaskStarted},
    {"IsLcStopped", _ELcPhaseFlag::ebfLcStopped},           {"IsTMgrStopped", _ELcPhaseFlag::ebfTMgrStopped},
    {"IsFwHubStopped", _ELcPhaseFlag::ebfFwHubStopped},     {"IsMainXTaskStopped", _ELcPhaseFlag::ebfMainXTaskStopped},
    {"IsLcFailed", _ELcPhaseFlag::ebfLcFailed},             {"IsTMgrFailed", _ELcPhaseFlag::ebfTMgrFailed},
    {"IsFwCompFailed", _ELcPhaseFlag::ebfFwCompFailed},     {"IsFwHubFailed", _ELcPhaseFlag::ebfFwHubFailed},
    {"IsUThreadFailed", _ELcPhaseFlag::ebfUThreadFailed},   {"IsXTaskFailed", _ELcPhaseFlag::ebfXTaskFailed},
    {"IsMainXTaskFailed", _ELcPhaseFlag::ebfMainXTaskFailed}, {"IsMiscCompFailed", _ELcPhaseFlag::ebfMiscCompFailed}};

// The host's comparison of a mask with an integer, as plain integer operators do it.
bool Compare(h mask_, long long value_, int op_) {
    return _PyCheckedStatus(PyObject_RichCompareBool(mask_.ptr(), nb::int_(value_).ptr(), op_)) == 1;
}

_PyAttrs FlagAttrs() {
    const auto mask = [] { return nb::arg("eLcBitMask_").none(); };
    const auto flag = [] { return nb::arg("eLcBitFlag_").none(); };
    _PyAttrs attrs = {_PyStaticAttr("IsLcIdle", [](h m) { return Compare(m, 0, Py_EQ); }, mask())};
    for (const GroupPredicate& p : kGroupPredicates) {
        const _ELcPhaseFlag f = p.flag;
        attrs.push_back(_PyStaticAttr(p.name, [f](h m) { return _EBitMask::IsEnumBitFlagSet(m, FlagMember(f)); }, mask()));
    }
    attrs.push_back(_PyStaticAttr("LcDefaultMask", [] { return FlagMember(_ELcPhaseFlag::ebfIdle); }));
    attrs.push_back(_PyStaticAttr("AddLcBitFlag", [](h m, h f) { return _EBitMask::AddEnumBitFlag(m, f); }, mask(), flag()));
    attrs.push_back(
        _PyStaticAttr("RemoveLcBitFlag", [](h m, h f) { return _EBitMask::RemoveEnumBitFlag(m, f); }, mask(), flag()));
    attrs.push_back(
        _PyStaticAttr("IsLcBitFlagSet", [](h m, h f) { return _EBitMask::IsEnumBitFlagSet(m, f); }, mask(), flag()));
    attrs.push_back(_PyStaticAttr(
        "IsLcBitMaskExclusive",
        [](h m) {
            for (const _EnumEntry& e : _EnumTable<_ELcPhaseFlag>::entries)
                if (Compare(m, e.value, Py_EQ))
                    return true;
            return false;
        },
        mask()));
    attrs.push_back(_PyStaticAttr(
        "IsAnyFailedBitFlagSet",
        [](h m) { return Compare(m, static_cast<long long>(_ELcPhaseFlag::ebfLcFailed), Py_GE); }, mask()));
    return attrs;
}

// ---- _ELcPhaseTransReq

_ELcPhaseTransReq RequestValue(h self_) {
    return static_cast<_ELcPhaseTransReq>(nb::cast<int>(nb::int_(self_)));
}

_PyAttrs TransReqAttrs() {
    return {
        {"isStartTransitionRequest", _PyProperty([](h self) { return IsStartTransitionRequest(RequestValue(self)); })},
        {"isStopTransitionRequest", _PyProperty([](h self) { return IsStopTransitionRequest(RequestValue(self)); })},
        {"isFailureTransitionRequest",
         _PyProperty([](h self) { return IsFailureTransitionRequest(RequestValue(self)); })},
        {"compactName", _PyProperty([](h self) { return TransReqCompactName(RequestValue(self)); })},
        _PyStaticAttr(
            "_ConvertFromLcCompID",
            [](h lcCID, h flag) -> std::optional<_ELcPhaseTransReq> {
                const std::optional<_ELcCompID> cid = MemberOf<_ELcCompID>(lcCID);
                if (!cid)
                    return std::nullopt;
                const _ELcTransKind kind = flag.is_none() ? _ELcTransKind::eFailed
                                           : _PyTruth(flag) ? _ELcTransKind::eStarted
                                                            : _ELcTransKind::eStopped;
                return ConvertFromLcCompID(*cid, kind);
            },
            nb::arg("lcCID_").none(), nb::arg("bStartStopFailFlag_").none()),
    };
}

// ---- _TransReqPreCheckResult: thirteen values stored as given, in the argument order.

struct PreCheckField {
    const char* property;
    const char* field;  // the stored attribute
    int arg;            // 0-based position in the constructor
};
constexpr PreCheckField kPreCheckFields[] = {
    {"lcTrans", "_TransReqPreCheckResult__tr", 2},         {"lcCompID", "_TransReqPreCheckResult__c", 3},
    {"fatalError", "_TransReqPreCheckResult__f", 1},       {"absTask", "_TransReqPreCheckResult__t", 0},
    {"paramsStr", "_TransReqPreCheckResult__p", 4},        {"paramsCurStateStr", "_TransReqPreCheckResult__ps", 5},
    {"ebfRequest", "_TransReqPreCheckResult__fr", 6},      {"ebfRequestInv", "_TransReqPreCheckResult__fi", 9},
    {"ebfCpStopped", "_TransReqPreCheckResult__fs", 8},    {"ebfCpFailed", "_TransReqPreCheckResult__ff", 7},
    {"bRequestSeeded", "_TransReqPreCheckResult__bR", 12}, {"bStopSeeded", "_TransReqPreCheckResult__bS", 10},
    {"bFailSeeded", "_TransReqPreCheckResult__bF", 11}};

_PyAttrs PreCheckAttrs() {
    _PyAttrs attrs = {{"__init__", _PyMethod(
                                       "__init__",
                                       [](h self, h a1, h a2, h a3, h a4, h a5, h a6, h a7, h a8, h a9, h a10, h a11,
                                          h a12, h a13) {
                                           const std::array<h, 13> args = {a1, a2, a3, a4, a5, a6, a7,
                                                                           a8, a9, a10, a11, a12, a13};
                                           for (const PreCheckField& f : kPreCheckFields)
                                               nb::setattr(self, f.field, args[static_cast<std::size_t>(f.arg)]);
                                       },
                                       nb::arg("a1_").none(), nb::arg("a2_").none(), nb::arg("a3_").none(),
                                       nb::arg("a4_").none(), nb::arg("a5_").none(), nb::arg("a6_").none(),
                                       nb::arg("a7_").none(), nb::arg("a8_").none(), nb::arg("a9_").none(),
                                       nb::arg("a10_").none(), nb::arg("a11_").none(), nb::arg("a12_").none(),
                                       nb::arg("a13_").none())}};
    for (const PreCheckField& f : kPreCheckFields) {
        const char* field = f.field;
        attrs.push_back({f.property, _PyProperty([field](h self) { return nb::getattr(self, field, nb::none()); })});
    }
    return attrs;
}

// ---- _LcPhase

std::shared_ptr<_LcPhase> PhaseOf(h self_) {
    return _FwObjectOrRaise<_LcPhase>(self_, "_LcPhase");
}

void InitPhase(h self_, h ppass_) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto obj = std::make_shared<_LcPhase>(pass.value_or(0));
    _AttachFwObject(self_, obj);
    if (!pass)
        _RefuseOwnerPass(*obj);
}

// The component a failure-view call names: None is misuse the state reports; anything
// else that is no component id finds nothing.
template <class R, class F>
R WithComponent(h lcCID_, R none_, F ask_) {
    const std::optional<_ELcCompID> cid = MemberOf<_ELcCompID>(lcCID_);
    if (!cid && !lcCID_.is_none())
        return none_;
    return ask_(cid);
}

_PyAttrs PhaseAttrs() {
    _PyAttrs attrs = _ProtCarrierAttrs();
    attrs.push_back({"__init__", _PyMethod("__init__", &InitPhase, nb::arg("ppass_").none(), _PyLockSelf)});
    for (const _LcPhaseQuery& q : kLcPhaseQueries) {
        const auto query = q.query;
        attrs.push_back({q.name, _PyProperty([query](h self) { return ((*PhaseOf(self)).*query)(); })});
    }
    attrs.push_back({"lcFrcPanel", _PyProperty([](h self) { return _PyLcFrcPanelOf(PhaseOf(self)->lcFrcPanel()); })});
    attrs.push_back({"HasLcCompFRC", _PyMethod(
                                         "HasLcCompFRC",
                                         [](h self, h lcCID, h atask) {
                                             const std::shared_ptr<_AbsCoreTask> task = _LcPhaseTaskOf(atask);
                                             if (!atask.is_none() && !task)
                                                 return false;
                                             return WithComponent(lcCID, false, [&](std::optional<_ELcCompID> cid) {
                                                 return PhaseOf(self)->HasLcCompFRC(cid, task.get());
                                             });
                                         },
                                         nb::arg("lcCID_").none(), nb::arg("atask_").none() = nb::none())});
    attrs.push_back({"GetLcCompFrcView",
                     _PyMethod(
                         "GetLcCompFrcView",
                         [](h self, h lcCID, h atask) {
                             const std::shared_ptr<_AbsCoreTask> task = _LcPhaseTaskOf(atask);
                             if (!atask.is_none() && !task)
                                 return nb::none();
                             return WithComponent(lcCID, nb::none(), [&](std::optional<_ELcCompID> cid) {
                                 return _PyLcFrcPanelOf(PhaseOf(self)->GetLcCompFrcView(cid, task.get()));
                             });
                         },
                         nb::arg("lcCID_").none(), nb::arg("atask_").none() = nb::none())});
    attrs.push_back(_PyStaticAttr(
        "_RaiseException", [](h xcpMsg) { _LcPhase::_RaiseException(_PyStrText(xcpMsg)); },
        nb::arg("xcpMsg_").none()));
    attrs.push_back({"_SetLcPhase", _PyMethod(
                                        "_SetLcPhase",
                                        [](h self, h lcCID, h flag, h frcError, h atask) {
                                            const std::shared_ptr<_LcPhase> phase = PhaseOf(self);
                                            return phase->_SetLcPhase(RequestOf(lcCID, flag, frcError, atask));
                                        },
                                        nb::arg("lcCID_").none(), nb::arg("bStartStopFailFlag_").none(),
                                        nb::arg("frcError_").none() = nb::none(),
                                        nb::arg("atask_").none() = nb::none())});
    attrs.push_back(_PyHookAttr(
        "_ToString", [](h self, h bCompact) { return PhaseOf(self)->_Render(_PyTruth(bCompact)); },
        nb::arg("bCompact_").none() = false));
    attrs.push_back(_PyHookAttr("_CleanUpByOwnerRequest", [](h self) { PhaseOf(self)->_CleanUpByOwnerRequest(); }));
    return attrs;
}

}  // namespace

std::shared_ptr<_AbsCoreTask> _LcPhaseTaskOf(nb::handle atask_) {
    if (atask_.is_none())
        return nullptr;
    const nb::object cls = nb::getattr(nb::module_::import_(modpath::acoretask), "_AbsCoreTask", nb::none());
    if (cls.is_none() || _PyCheckedStatus(PyObject_IsInstance(atask_.ptr(), cls.ptr())) != 1)
        return nullptr;
    return _CoreTaskOfPy(atask_);
}

void _BindLcPhaseEnums(nb::module_& m_) {
    (void)_BindPyEnum<_ELcPhaseFlag>(m_, {.name = "_ELcPhaseFlag",
                                          .base = _FwIntFlagClass(),
                                          .members = _EnumTable<_ELcPhaseFlag>::entries,
                                          .attrs = FlagAttrs(),
                                          .unique = true});
    (void)_BindPyEnum<_ELcPhaseTransReq>(m_, {.name = "_ELcPhaseTransReq",
                                              .base = _FwIntEnumClass(),
                                              .members = _EnumTable<_ELcPhaseTransReq>::entries,
                                              .attrs = TransReqAttrs(),
                                              .unique = true});
    (void)_BindPyEnum<_EFrcRecTaskType>(m_, {.name = "_EFrcRecTaskType",
                                             .base = _FwIntFlagClass(),
                                             .members = _EnumTable<_EFrcRecTaskType>::entries,
                                             .unique = true});
}

void _BindLcPhaseState(nb::module_& m_) {
    nb::list fields;
    for (const PreCheckField& f : kPreCheckFields)
        fields.append(nb::str(f.field));
    (void)_MakePyClass(m_, {.name = "_TransReqPreCheckResult",
                            .bases = nb::tuple(),
                            .attrs = PreCheckAttrs(),
                            .slots = nb::tuple(fields)});
    (void)lcphaseLcPhaseClass.BindOnce(
        _MakePyClass(m_, {.name = "_LcPhase", .bases = nb::make_tuple(m_.attr("_ILcPhase")), .attrs = PhaseAttrs()}));
}

}  // namespace velmor
