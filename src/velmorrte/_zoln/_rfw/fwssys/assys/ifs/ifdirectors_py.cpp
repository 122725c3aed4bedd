/*
 * Builds the Python interface classes between the framework's directors, one _BindIf function per
 * module. Each first puts the neighbouring names on the module, then describes its classes as stub
 * methods and properties and has MakeInterface create them. Neighbours may still be loading, so
 * most names go through BindWhenPresent, while the names a module cannot do without are fetched
 * directly and raise when absent. Classes whose initializer calls on to a base are also stored in
 * a process-wide reference, which that initializer reads when an instance is made.
 */
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifdirectors_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifstubs_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Has no default, so the caller must give the argument, though None is accepted as its value.
nb::arg Required(const char* name_) {
    return nb::arg(name_).none();
}
// The default is borrowed into a reference of its own, because callers pass temporaries such as
// nb::int_(0) that are gone once the call ends.
nb::arg_v Optional(const char* name_, h default_ = nb::none()) {
    return nb::arg(name_).none() = nb::borrow(default_);
}

// The names of neighbours that may not define them yet: bound when they do.
void BindWhenPresent(nb::module_& m_, const char* attr_, const char* module_) {
    // Only a missing attribute is tolerated: it gives an invalid object and m_ stays without the
    // name. A failing import still raises.
    nb::object value = nb::getattr(nb::module_::import_(module_), attr_, nb::handle());
    if (value.is_valid())
        nb::setattr(m_, attr_, value);
}

// The handle owns no reference and relies on the module keeping the class, so code that holds on
// to it takes its own, as _BindTifLcDirector does with nb::borrow.
nb::handle ProtAbsSlotsObject() {
    return nb::module_::import_(kBaseKinds2Module).attr("_ProtAbsSlotsObject");
}

// The empty slots tuple keeps an interface from adding a per-instance dictionary, so implementers
// can stay slotted.
nb::object MakeInterface(nb::module_& m_, const char* name_, nb::tuple bases_, _PyAttrs attrs_) {
    return _MakePyClass(m_, {.name = name_, .bases = std::move(bases_), .attrs = std::move(attrs_), .slots = nb::tuple()});
}

// Hands the owner pass to the next initializer after cls_ in the instance's class order.
_PyAttr PassInit(const _PyProcessRef& cls_) {
    // The lambda keeps a reference to cls_, not a copy, because the attributes are built before
    // the class exists; cls_ is read only when an instance is initialised and must outlive the
    // class. The search starts after this fixed class, not after the type of self, since for a
    // subclass instance the latter would lead back here without end.
    return {"__init__", _PyMethod(
                            "__init__",
                            [&cls_](h self, h ppass) {
                                (void)_PySuper(cls_.Get(), self).attr("__init__")(ppass);
                            },
                            Required("ppass_"))};
}

// Takes the object alone and ends the chain: no further initializer is called. Used by the
// interfaces that have no bases.
_PyAttr DoNothingInit() {
    return {"__init__", _PyMethod("__init__", [](h) {})};
}

// Filled by BindOnce once the class is made, and at namespace scope because the initializers refer
// to them for as long as their classes live.
_PyProcessRef fwApiDirClass;
_PyProcessRef dispAgentClass;
_PyProcessRef lcManagerClass;
_PyProcessRef fwHubClass;

constexpr const char* kApiModule = "velmorrte.api";

}  // namespace

void _BindIfFwApiDir(nb::module_& m_) {
    // Each name is looked up by itself, so a partly loaded API module still gives what it has:
    // with only ILcFailure defined, that one is bound and the other two are left off.
    for (const char* name : {"ILcFailure", "IRCTask", "IRCCommTask"})
        BindWhenPresent(m_, name, kApiModule);
    BindWhenPresent(m_, "_IXTask", modpath::ifxtasks);
    nb::setattr(m_, "_ProtAbsSlotsObject", ProtAbsSlotsObject());
    (void)fwApiDirClass.BindOnce(MakeInterface(
        m_, "_IFwApiDir", nb::make_tuple(ProtAbsSlotsObject()),
        {PassInit(fwApiDirClass), _PyStubMethod("_IsLcErrorFree"), _PyStubMethod("_IsXTaskRunning", Required("xtUID_")),
         _PyStubMethod("_GetLcFailure"), _PyStubMethod("_GetXTask", Optional("xtUID_", nb::int_(0))),
         _PyStubMethod("_GetCurXTask", Optional("bRcTask_", nb::bool_(false))), _PyStubMethod("_GetCurRcTask"),
         _PyStubMethod("_StopFW"), _PyStubMethod("_JoinFW"),
         _PyStubMethod("_JoinTasks", Optional("tasks_"), Optional("timeout_")),
         _PyStubMethod("_JoinProcesses", Optional("procs_"), Optional("timeout_")),
         _PyStubMethod("_TerminateProcesses", Optional("procs_")), _PyStubMethod("_CleanUpByOwnerRequest")}));
}

// These three interfaces have no bases and take no owner pass, so their initializers call nothing
// further and no class reference is stored.
void _BindIfXProcs(nb::module_& m_) {
    BindWhenPresent(m_, "_EPState", modpath::xprocessphase);
    (void)MakeInterface(m_, "_IXProcBroker", nb::tuple(),
                        {DoNothingInit(), _PyStubProperty("_isAttachedToFW"), _PyStubProperty("_isStarted"),
                         _PyStubProperty("_isTerminated"), _PyStubProperty("_xprocessPID"), _PyStubProperty("_xprocessName"),
                         _PyStubProperty("_xprocessAliasName"),
                         _PyStubMethod("_OnPTerminated", Required("tst_"), Required("xc_"), Required("sd_")),
                         _PyStubMethod("_DetachFromFW")});
    (void)MakeInterface(m_, "_IXProcConn", nb::tuple(),
                        {DoNothingInit(), _PyStubProperty("_xprocessAgent"), _PyStubMethod("_ConfirmPUID"),
                         _PyStubMethod("_CleanUp")});
    (void)MakeInterface(m_, "_ISvcProcDirector", nb::tuple(),
                        {DoNothingInit(), _PyStubMethod("_AddProcess", Required("xprocConn_"), Required("puid_")),
                         _PyStubMethod("_GetXProcesses", Optional("lstPIDs_"))});
}

void _BindIfRouteBroker(nb::module_& m_) {
    BindWhenPresent(m_, "_FwInvocable", modpath::fwinvocable);
    // Fetched directly, unlike _FwInvocable above: if basekinds lacks the name, binding this
    // module fails.
    nb::setattr(m_, "_EExecutionCmdID", nb::module_::import_(modpath::basekinds).attr("_EExecutionCmdID"));
    nb::setattr(m_, "_AbsSlotsObject", _AbsSlotsObjectClass());
    (void)dispAgentClass.BindOnce(MakeInterface(
        m_, "_IDispAgent", nb::make_tuple(_AbsSlotsObjectClass()),
        {_PyChainedInit(dispAgentClass), _PyStubProperty("_isOperating"), _PyStubProperty("_isFwAgent"),
         _PyStubProperty("_isXTaskAgent"), _PyStubProperty("_agentTaskID"), _PyStubProperty("_agentName"),
         _PyStubMethod("_PushMessage", Required("msg_"), Required("msgDump_"), Optional("pldDump_"), Optional("bCustomPL_"),
                       Optional("customDesCB_"), Optional("callback_"))}));
}

void _BindTifLcDirector(nb::module_& m_) {
    BindWhenPresent(m_, "_AbsCoreTask", modpath::acoretask);
    BindWhenPresent(m_, "_ELcCompID", modpath::lcconsts);
    // Must come before the base is chosen below, which reads the driver back from m_ and not from
    // its own module.
    BindWhenPresent(m_, "_LcXPhaseDriver", modpath::lcxphase);
    BindWhenPresent(m_, "_ELcSDRequest", modpath::lcdelegatedefines);
    BindWhenPresent(m_, "_FatalLog", modpath::errorjournal);
    // Until the execution history brings its phase driver, the owner-protected base
    // that the driver itself derives from stands in for it.
    nb::object base = nb::getattr(m_, "_LcXPhaseDriver", nb::handle());
    // The choice is fixed when the class is made: a driver defined later does not become the base
    // of _TILcManager. Either way the owner pass travels on through PassInit to the initializer of
    // whichever base was taken.
    if (!base.is_valid())
        base = nb::borrow(ProtAbsSlotsObject());
    (void)lcManagerClass.BindOnce(MakeInterface(
        m_, "_TILcManager", nb::make_tuple(base),
        {PassInit(lcManagerClass),
         _PyStubMethod("_TIFOnLcFailure", Required("failedCompID_"), Required("frcError_"), Required("atask_"),
                       Required("bPrvRequestReply_")),
         _PyStubMethod("_TIFOnLcShutdownRequest", Required("sdRequest_")),
         _PyStubMethod("_TIFFinalizeStopFW", Required("bCleanUpLcDirector_")),
         _PyStubMethod("_HMBS", Required("ppass_"), Required("startOptions_"), Optional("mainXT_"))}));
}

// The names bound when present are only attributes of the module here; the class uses none of
// them, so _IFwHub has the same base and operations whichever neighbours have loaded.
void _BindIfFwHub(nb::module_& m_) {
    BindWhenPresent(m_, "_ELcCompID", modpath::lcconsts);
    BindWhenPresent(m_, "_ELcSDRequest", modpath::lcdelegatedefines);
    nb::setattr(m_, "_AbsSlotsObject", _AbsSlotsObjectClass());
    BindWhenPresent(m_, "_BinarySemaphore", modpath::lockres);
    BindWhenPresent(m_, "_AbsCoreTask", modpath::acoretask);
    BindWhenPresent(m_, "_FatalLog", modpath::errorjournal);
    (void)fwHubClass.BindOnce(MakeInterface(
        m_, "_IFwHub", nb::make_tuple(_AbsSlotsObjectClass()),
        {_PyChainedInit(fwHubClass), _PyStubMethod("_StartFwHub", Required("semStart_")),
         _PyStubMethod("_StopFwHub", Optional("semStop_")), _PyStubMethod("_FinalizeCustomSetup"),
         _PyStubMethod("_ProcShutdownAction", Required("sdAction_"), Optional("failedCompID_"), Optional("frcError_"),
                       Optional("atask_"))}));
}

}  // namespace velmor
