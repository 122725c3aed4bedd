// The Python face of xprocesslink: its neighbours' names and the class _XProcessLink
// on _LcDelegateClient and _IXProcConn, whose instances carry their C++ link.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink_host.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kXProcLinkBoundNames[] = {
    {"_PyProcess", "multiprocessing", "Process"},
    {"_PySysExit", "sys", "exit"},
    {"SIGTERM", "signal", "SIGTERM"},
    {"_PxsTDirector", modpath::pxstdirector, "_FwPxsTokenMgr"},
    {"_FwPxsToken", modpath::pxstdirector, "_FwPxsToken"},
    {"_PxsTokenGuide", modpath::pxstdirector, "_PxsTokenGuide"},
    {"_PxsDataExchange", modpath::pxsdataswap, "_PxsDataExchange"},
    {"_ChildProcExitData", modpath::pxsdataswap, "_ChildProcExitData"},
    {"_EPxsTXErrorID", modpath::pxsconsts, "_EPxsTXErrorID"},
    {"_PxsSeed", modpath::pxsconsts, "_PxsSeed"},
    {"_PxsException", modpath::pxsfault, "_PxsException"},
    {"_PxsPSException", modpath::pxsfault, "_PxsPSException"},
    {"_PxsTSException", modpath::pxsfault, "_PxsTSException"},
    {"_EPState", modpath::xprocessphase, "_EPState"},
    {"_XProcessPhase", modpath::xprocessphase, "_XProcessPhase"},
    {"_LcDelegateClient", modpath::lcdelegateclient, "_LcDelegateClient"},
    {"_IXProcConn", modpath::ifxprocs, "_IXProcConn"},
    {"_IXProcBroker", modpath::ifxprocs, "_IXProcBroker"},
    {"_ISvcProcDirector", modpath::ifxprocs, "_ISvcProcDirector"},
    {"_EDepInjCmd", modpath::basekinds, "_EDepInjCmd"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

_PyProcessRef linkClass;

std::shared_ptr<_XProcessLink> LinkOf(h self_) {
    return _FwObjectOrRaise<_XProcessLink>(self_, "_XProcessLink");
}

void InitLink(h self_, h xpa_, h target_, h aliasn_, h pname_, h maxSDSize_) {
    auto link = std::make_shared<_XProcessLink>();
    _AttachFwObject(self_, link);
    link->_Construct(self_, {.xpa = xpa_, .target = target_, .aliasn = aliasn_, .pname = pname_, .maxSDSize = maxSDSize_});
}

template <class F>
_PyAttr LinkProperty(const char* name_, F f_) {
    return {name_, _PyProperty([f_](h self) -> nb::object { return f_(*LinkOf(self)); })};
}

bool Inject(h dinjCmd_, h ak_, h pmi_) {
    _EDepInjCmd cmd{};
    if (!nb::try_cast(dinjCmd_, cmd, false))
        throw nb::type_error("dinjCmd_: a member of _EDepInjCmd is required");
    return _XProcessLink::_ClsDepInjection(cmd, ak_, pmi_);
}

}  // namespace

nb::handle _XProcessLinkClass() {
    return linkClass.GetOrImport(modpath::xprocesslink);
}

std::shared_ptr<_XProcessLink> _XProcessLinkOf(h self_) {
    return _FwObjectOf<_XProcessLink>(self_);
}

void _BindXProcessLinkNames(nb::module_& m_) {
    _BindModuleImports(m_, kXProcLinkBoundNames);
}

void _BindXProcessLink(nb::module_& m_) {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    (void)linkClass.BindOnce(_MakePyClass(
        m_, {.name = "_XProcessLink",
             .bases = nb::make_tuple(m_.attr("_LcDelegateClient"), m_.attr("_IXProcConn")),
             .attrs = {{"__init__", _PyMethod("__init__", &InitLink, any("xpa_"), any("target_"), optional("aliasn_"),
                                              optional("pname_"), optional("maxSDSize_"))},
                       LinkProperty("_xprocessAgent", [](_XProcessLink& l) { return l._xprocessAgent(); }),
                       {"_ConfirmPUID", _PyMethod("_ConfirmPUID", [](h self) { LinkOf(self)->_ConfirmPUID(); })},
                       {"isValid", _PyProperty([](h self) { return LinkOf(self)->isValid(); })},
                       LinkProperty("_processPID", [](_XProcessLink& l) { return l._processPID(); }),
                       LinkProperty("_processName", [](_XProcessLink& l) { return l._processName(); }),
                       LinkProperty("_processAliasName", [](_XProcessLink& l) { return l._processAliasName(); }),
                       LinkProperty("_xprocessUID", [](_XProcessLink& l) { return l._xprocessUID(); }),
                       {"_GetPState", _PyMethod("_GetPState", [](h self) { return _PyEPStateOf(LinkOf(self)->_GetPState()); })},
                       {"_StartProcess", _PyMethod("_StartProcess",
                                                   [](h self, nb::args args, nb::kwargs kwargs) {
                                                       return LinkOf(self)->_StartProcess(std::move(args), std::move(kwargs));
                                                   },
                                                   nb::arg("args_"), nb::arg("kwargs_"))},
                       {"_JoinProcess", _PyMethod("_JoinProcess", [](h self, h timeout) { return LinkOf(self)->_JoinProcess(timeout); },
                                                  optional("timeout_"))},
                       {"_TerminateProcess", _PyMethod("_TerminateProcess", [](h self) { return LinkOf(self)->_TerminateProcess(); })},
                       {"_DetachFromFW",
                        _PyMethod("_DetachFromFW", [](h self) { return _PyEPStateOf(LinkOf(self)->_DetachFromFW()); })},
                       _PyHookAttr("_CleanUp", [](h self, h bSkipMtx) { LinkOf(self)->_CleanUpLink(_PyTruth(bSkipMtx)); },
                                   nb::arg("bSkipMtx_").none() = false),
                       _PyHookAttr("_ToString", [](h self) { return LinkOf(self)->_ToStringPy(); }),
                       _PyStaticAttr("_IsAvailable", [] { return _XProcessLink::_IsAvailable(); }),
                       _PyStaticAttr("_ClsDepInjection", &Inject, any("dinjCmd_"), any("ak_"), any("pmi_")),
                       _PyStaticAttr("_CallerKey", [] { return _XProcessLink::_CallerKey(); }),
                       _PyStaticAttr("_PmiForm", [] { return nb::str(_XProcessLink::_PmiForm()); })}}));
}

}  // namespace velmor
