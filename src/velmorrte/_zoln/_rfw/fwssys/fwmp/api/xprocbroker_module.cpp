// The module xprocbroker: the process agent _XProcessAgent on _AbsSlotsObject and
// _IXProcBroker, whose instances carry their C++ agent.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/xprocbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace nb = nanobind;

namespace {

using h = nb::handle;
using velmor::_XProcessAgent;

// The class set up below reads its bases _AbsSlotsObject and _IXProcBroker back from the module
// under these names, so removing either entry makes the module fail to load.
constexpr velmor::_ModuleImport kXProcBrokerBoundNames[] = {
    {"override", velmor::modpath::basekinds, "override"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_AbsSlotsObject", velmor::modpath::basekinds2, "_AbsSlotsObject"},
    {"_FwSSCommon", velmor::modpath::fwsscommon, "_FwSSCommon"},
    {"_EFwPhraseID", velmor::modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
    {"vlogapi", velmor::modpath::vlogapi},
    {"_HMCPTX", velmor::modpath::gbind, "_HMCPTX"},
    {"_EPxsTXErrorID", velmor::modpath::pxsconsts, "_EPxsTXErrorID"},
    {"_PxsException", velmor::modpath::pxsfault, "_PxsException"},
    {"_EPState", velmor::modpath::xprocessphase, "_EPState"},
    {"_IXProcBroker", velmor::modpath::ifxprocs, "_IXProcBroker"},
    {"_XProcessLink", velmor::modpath::xprocesslink, "_XProcessLink"},
};

// The caller gets a shared pointer, not a bare reference. In a call such as
// AgentOf(self)->_Join(...) that temporary lives to the end of the expression, so the agent
// outlasts a long wait even if the Python object lets go of it meanwhile.
std::shared_ptr<_XProcessAgent> AgentOf(h self_) {
    return velmor::_FwObjectOrRaise<_XProcessAgent>(self_, "_XProcessAgent");
}

// The agent is attached before _Construct runs, so a Python call made on self_ during construction
// already finds it through AgentOf. Built the other way round, such a call would meet an object
// that carries no agent yet.
void InitAgent(h self_, h target_, h aliasn_, h pname_, h maxSDSize_) {
    auto agent = std::make_shared<_XProcessAgent>();
    velmor::_AttachFwObject(self_, agent);
    agent->_Construct(self_, {.target = target_, .aliasn = aliasn_, .pname = pname_, .maxSDSize = maxSDSize_});
}

// Wraps a callable on the agent as a read-only Python property. The agent is looked up again on
// each read, so the property itself holds no agent and one property serves all instances.
template <class F>
velmor::_PyAttr AgentProperty(const char* name_, F f_) {
    // f_ is captured by value because the getter lives as long as the class, well past this call.
    return {name_, velmor::_PyProperty([f_](h self) { return f_(*AgentOf(self)); })};
}

}  // namespace

// str() looks _ToString up on the instance, so a Python subclass that overrides _ToString changes
// str() as well. The _CleanUp hook names A::_CleanUp in full, which rules out virtual dispatch, so
// the hook cannot be led back into an override.
VELMOR_MODULE(xprocbroker, m) {
    using namespace velmor;
    using A = _XProcessAgent;
    // Has to run before the class is made: the bases tuple takes both base classes from the
    // module's attributes.
    _BindModuleImports(m, kXProcBrokerBoundNames);
    // The argument may be None but must be given: _OnPTerminated needs all three arguments, with
    // None allowed for xc_ and sd_ and not for tst_.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // The argument may be None and may also be left out: _XProcessAgent(target) reaches InitAgent
    // with None for the other three, and _Join() passes None as its wait time.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    (void)_MakePyClass(
        m, {.name = "_XProcessAgent",
            .bases = nb::make_tuple(m.attr("_AbsSlotsObject"), m.attr("_IXProcBroker")),
            .attrs = {_CarriedCleanedUpFlag(),
                      {"__init__", _PyMethod("__init__", &InitAgent, any("target_"), optional("aliasn_"), optional("pname_"),
                                             optional("maxSDSize_"))},
                      {"__str__", _PyMethod("__str__", [](h self) -> nb::object { return self.attr("_ToString")(); })},
                      AgentProperty("_isAttachedToFW", [](A& a) { return a._isAttachedToFW(); }),
                      AgentProperty("_isStarted", [](A& a) { return a._isStarted(); }),
                      AgentProperty("_isTerminated", [](A& a) { return a._isTerminated(); }),
                      AgentProperty("_xprocessPID", [](A& a) { return a._xprocessPID(); }),
                      AgentProperty("_xprocessAliasName", [](A& a) { return a._xprocessAliasName(); }),
                      AgentProperty("_xprocessName", [](A& a) { return a._xprocessName(); }),
                      {"_OnPTerminated", _PyMethod("_OnPTerminated",
                                                   [](h self, _EPState tst, h xc, h sd) { AgentOf(self)->_OnPTerminated(tst, xc, sd); },
                                                   nb::arg("tst_"), any("xc_"), any("sd_"))},
                      {"_DetachFromFW", _PyMethod("_DetachFromFW", [](h self) { AgentOf(self)->_DetachFromFW(); })},
                      AgentProperty("_isRunning", [](A& a) { return a._isRunning(); }),
                      AgentProperty("_isDone", [](A& a) { return a._isDone(); }),
                      AgentProperty("_isFailed", [](A& a) { return a._isFailed(); }),
                      AgentProperty("_isTerminatedByCmd", [](A& a) { return a._isTerminatedByCmd(); }),
                      AgentProperty("_xprocessExitCode", [](A& a) { return a._xprocessExitCode(); }),
                      AgentProperty("_xprocessExitCodeAsStr", [](A& a) { return a._xprocessExitCodeAsStr(); }),
                      AgentProperty("_xprocessSuppliedData", [](A& a) { return a._xprocessSuppliedData(); }),
                      AgentProperty("_xprocessException", [](A& a) { return a._xprocessException(); }),
                      {"_Start", _PyMethod("_Start",
                                           [](h self, nb::args args, nb::kwargs kwargs) {
                                               // The argument tuple and dict are moved on rather
                                               // than copied, as this lambda has no further use for
                                               // them.
                                               return AgentOf(self)->_Start(std::move(args), std::move(kwargs));
                                           },
                                           nb::arg("args_"), nb::arg("kwargs_"))},
                      {"_Join", _PyMethod("_Join", [](h self, h maxWTime) { return AgentOf(self)->_Join(maxWTime); },
                                          optional("maxWTime_"))},
                      {"_Terminate", _PyMethod("_Terminate", [](h self) { return AgentOf(self)->_Terminate(); })},
                      _PyHookAttr("_ToString", [](h self) -> nb::object { return AgentOf(self)->_ToStringText(); }),
                      _PyHookAttr("_CleanUp", [](h self) { AgentOf(self)->A::_CleanUp(); })}});
}
