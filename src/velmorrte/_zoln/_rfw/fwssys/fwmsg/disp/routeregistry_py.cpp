// The Python classes of routeregistry over the C++ cluster map, target, card and
// registry.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routefilter_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/iffwenvelope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kRouteregistryBoundNames[] = {
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EDepInjCmd", modpath::basekinds, "_EDepInjCmd"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_FwSSCommon", modpath::fwsscommon, "_FwSSCommon"},
    {"_FwInvocable", modpath::fwinvocable, "_FwInvocable"},
    {"_IDispAgent", modpath::ifroutebroker, "_IDispAgent"},
    {"_DispatchFilter", modpath::routefilter, "_DispatchFilter"},
    {"_EMessageCluster", modpath::msgconsts, "_EMessageCluster"},
    {"_EMessageLabel", modpath::msgconsts, "_EMessageLabel"},
    {"_MessageCluster", modpath::msgconsts, "_MessageCluster"},
    {"_SubsysMsgUtil", modpath::msgconsts, "_SubsysMsgUtil"},
    {"_IFwEnvelopeHeader", modpath::iffwenvelope, "_IFwEnvelopeHeader"},
};

_PyProcessRef clusterClass;
_PyProcessRef targetClass;
_PyProcessRef cardClass;
_PyProcessRef registryClass;

nb::object ClusterFace(const std::shared_ptr<_MessageCluster>& cluster_) {
    const h cls = clusterClass.GetOrBind([] { return nb::module_::import_(modpath::msgconsts).attr("_MessageCluster"); });
    return _FaceOf(cluster_, cls);
}

nb::object TargetFace(const std::shared_ptr<_DispatchTarget>& target_) {
    return _FaceOf(target_, targetClass.GetOrImport(kRouteRegistryModule));
}

nb::arg_v Flag(const char* name_) {
    return nb::arg(name_).none() = nb::bool_(false);
}

// The identity methods shared by the target and the card: equality with objects of
// the same class only, and a hash that is an error for an invalid object.
template <class T>
_PyAttrs IdentityAttrs(const char* className_) {
    const auto of = [className_](h self) { return _FwObjectOrRaise<T>(self, className_); };
    const auto equals = [of](h self, h other) {
        const std::shared_ptr<T> theirs = _FwObjectOf<T>(other);
        return theirs != nullptr && of(self)->Equals(*theirs);
    };
    return {{"__eq__", _PyMethod("__eq__", equals, _PyAnyArg("other_"))},
            {"__ne__", _PyMethod("__ne__", [equals](h self, h other) { return !equals(self, other); }, _PyAnyArg("other_"))},
            {"__hash__", _PyMethod("__hash__", [of, className_](h self) {
                 const std::optional<long long> hash = of(self)->Hash();
                 if (!hash)
                     throw nb::type_error((std::string("an invalid ") + className_ + " has no hash").c_str());
                 return *hash;
             })}};
}

void Append(_PyAttrs& to_, _PyAttrs from_) {
    for (_PyAttr& attr : from_)
        to_.push_back(std::move(attr));
}

}  // namespace

void _BindRouteRegistryNames(nb::module_& m_) {
    _BindModuleImports(m_, kRouteregistryBoundNames);
}

void _BindMsgClusterMap(nb::module_& m_) {
    using M = _MsgClusterMap;
    (void)_MakePyClass(
        m_, {.name = "_MsgClusterMap",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", [](h) {})},
                       _PyStaticAttr(
                           "IsDefinedCluster", [](h c, h bIgnore) { return M::IsDefinedCluster(_MsgIDOf(c), _PyTruth(bIgnore)); },
                           _PyAnyArg("clrID_"), Flag("bIgnoreUndefined_")),
                       _PyStaticAttr(
                           "IsClusterMember",
                           [](h c, h l, h bList, h bReport) {
                               return M::IsClusterMember(_MsgIDOf(c), _MsgIDOf(l), _PyTruth(bList), _PyTruth(bReport));
                           },
                           _PyAnyArg("clrID_"), _PyAnyArg("lblID_"), Flag("bAllowAsListOfLabels_"), Flag("bReportError_")),
                       _PyStaticAttr(
                           "GetCluster", [](h c) { return ClusterFace(M::GetCluster(_MsgIDOf(c))); }, _PyAnyArg("clrID_")),
                       _PyStaticAttr(
                           "GetAllClusters",
                           [](h l, h bList) -> nb::object {
                               const auto clusters = M::GetAllClusters(_MsgIDOf(l), _PyTruth(bList));
                               if (clusters.empty())
                                   return nb::none();
                               nb::list found;
                               for (const auto& cluster : clusters)
                                   found.append(ClusterFace(cluster));
                               return found;
                           },
                           _PyAnyArg("lblID_"), Flag("bAllowAsListOfLabels_")),
                       _PyStaticAttr(
                           "UpdateCluster",
                           [](h c, h l, h bList, h bIgnore) {
                               return ClusterFace(M::UpdateCluster(_MsgIDOf(c), _MsgIDOf(l), _PyTruth(bList), _PyTruth(bIgnore)));
                           },
                           _PyAnyArg("clrID_"), _PyAnyArg("lblID_"), Flag("bAllowAsListOfLabels_"), Flag("bIgnoreDontCare_")),
                       _PyStaticAttr(
                           "_DepInjection",
                           [](h cmd) {
                               const bool bDeInject = _PyTruth(nb::getattr(cmd, "isDeInject", nb::bool_(false)));
                               M::_DepInjection(bDeInject ? _EDepInjCmd::eDeInject : _EDepInjCmd::eDontCare);
                           },
                           _PyAnyArg("dinjCmd_"))},
             .slots = nb::tuple()});
}

void _BindDispatchTarget(nb::module_& m_) {
    using T = _DispatchTarget;
    const auto of = [](h self) { return _FwObjectOrRaise<T>(self, "_DispatchTarget"); };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h agent, h callback, h bAutoDestroy) {
                             _AttachFwObject(self, std::make_shared<T>(_DispAgentOf(agent), _DispatchCallbackArgOf(callback),
                                                                       _PyTruth(bAutoDestroy)));
                         },
                         _PyAnyArg("agent_"), nb::arg("callback_").none() = nb::none(), Flag("bAutoDestroy_"))},
        {"isValid", _PyProperty([of](h self) { return of(self)->isValid(); })},
        {"_isCallbackDispatch", _PyProperty([of](h self) { return of(self)->_isCallbackDispatch(); })},
        {"_dispatchAgent", _PyProperty([of](h self) -> nb::object {
             const auto agent = of(self)->_dispatchAgent();
             PyObject* obj = agent ? agent->_agentPyObject() : nullptr;
             return obj != nullptr ? nb::borrow(obj) : nb::none();
         })},
        {"_dispatchCallback",
         _PyProperty([of](h self) { return _FaceOf(of(self)->_dispatchCallback(), _FwInvocableClass()); })},
        {"_IsSameAgent", _PyMethod(
                             "_IsSameAgent",
                             [of](h self, h other, h bSkip) {
                                 const std::shared_ptr<T> theirs = _FwObjectOf<T>(other);
                                 return theirs != nullptr && of(self)->_IsSameAgent(*theirs, _PyTruth(bSkip));
                             },
                             _PyAnyArg("other_"), Flag("bSkipPreCheck_"))},
        _PyHookAttr("_ToString", [of](h self, nb::args, nb::kwargs) { return of(self)->_ToText(); }),
        _PyHookAttr("_CleanUp", [of](h self) { of(self)->_CleanUp(); })};
    Append(attrs, IdentityAttrs<T>("_DispatchTarget"));
    (void)targetClass.BindOnce(_MakePyClass(
        m_, {.name = "_DispatchTarget", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

void _BindDispatchRegCard(nb::module_& m_) {
    using C = _DispatchRegCard;
    C::_SetUpClass();
    const auto of = [](h self) { return _FwObjectOrRaise<C>(self, "_DispatchRegCard"); };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"_DispatchRegCard__bANONY_ADDR_ENABLED", nb::bool_(C::_IsAnonyAddrEnabled())},
        {"_DispatchRegCard__bSELF_BROADCASTING_ENABLED", nb::bool_(C::_IsSelfBroadcastingEnabled())},
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h filter, h agent, h callback) {
                             _AttachFwObject(self, std::make_shared<C>(_DispatchFilterOf(filter), _DispAgentOf(agent),
                                                                       _DispatchCallbackArgOf(callback)));
                         },
                         _PyAnyArg("routeFilter_"), _PyAnyArg("agent_"), nb::arg("callback_").none() = nb::none())},
        {"isValid", _PyProperty([of](h self) { return of(self)->isValid(); })},
        {"dispatchFilter", _PyProperty([of](h self) { return _PyDispatchFilter(of(self)->dispatchFilter()); })},
        {"dispatchTarget", _PyProperty([of](h self) { return TargetFace(of(self)->dispatchTarget()); })},
        {"IsMatchingMsg", _PyMethod(
                              "IsMatchingMsg",
                              [of](h self, h msgHdr) { return of(self)->IsMatchingMsg(_EnvelopeHeaderOf(msgHdr).get()); },
                              _PyAnyArg("msgHdr_"))},
        _PyHookAttr("_ToString", [of](h self, nb::args, nb::kwargs) { return of(self)->_ToText(); }),
        _PyHookAttr("_CleanUp", [of](h self) { of(self)->_CleanUp(); })};
    Append(attrs, IdentityAttrs<C>("_DispatchRegCard"));
    (void)cardClass.BindOnce(_MakePyClass(
        m_, {.name = "_DispatchRegCard", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

void _BindDispatchRegistry(nb::module_& m_) {
    using R = _DispatchRegistry;
    const auto of = [](h self) { return _FwObjectOrRaise<R>(self, "_DispatchRegistry"); };
    const auto change = [of](const char* name_, bool (R::*op_)(std::shared_ptr<_DispatchFilter>, std::shared_ptr<_IDispAgent>,
                                                                const _DispatchCallbackArg&)) {
        return _PyAttr{name_, _PyMethod(
                                  name_,
                                  [of, op_](h self, h filter, h agent, h callback) {
                                      return ((*of(self)).*op_)(_DispatchFilterOf(filter), _DispAgentOf(agent),
                                                                _DispatchCallbackArgOf(callback));
                                  },
                                  _PyAnyArg("routeFilter_"), _PyAnyArg("dispAgent_"), nb::arg("callback_").none() = nb::none())};
    };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod(
                         "__init__", [](h self, h bTask) { _AttachFwObject(self, std::make_shared<R>(_PyTruth(bTask))); },
                         Flag("bTaskRegistry_"))},
        {"_isTaskRegistry", _PyProperty([of](h self) { return of(self)->_isTaskRegistry(); })},
        {"_isCallbackRegistry", _PyProperty([of](h self) { return of(self)->_isCallbackRegistry(); })},
        {"_regSize", _PyProperty([of](h self) { return of(self)->_regSize(); })},
        change("_InsertDispatchFilter", &R::_InsertDispatchFilter),
        change("_EraseDispatchFilter", &R::_EraseDispatchFilter),
        {"_GetAllDispatchTargets", _PyMethod(
                                       "_GetAllDispatchTargets",
                                       [of](h self, h msgHdr) -> nb::object {
                                           const auto targets = of(self)->_GetAllDispatchTargets(_EnvelopeHeaderOf(msgHdr).get());
                                           if (targets.empty())
                                               return nb::none();
                                           nb::list found;
                                           for (const auto& target : targets)
                                               found.append(TargetFace(target));
                                           return found;
                                       },
                                       _PyAnyArg("msgHdr_"))},
        _PyHookAttr("_DropInvalidTargets", [of](h self) { of(self)->_DropInvalidTargets(); }),
        _PyHookAttr("_ToString", [of](h self, nb::args, nb::kwargs) { return of(self)->_ToText(); }),
        _PyHookAttr("_CleanUp", [of](h self) { of(self)->_CleanUp(); })};
    (void)registryClass.BindOnce(_MakePyClass(
        m_, {.name = "_DispatchRegistry", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
