// The module apptask: the app task. Its fields are written only by its construction;
// the mirror and the connection it asks guard themselves.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace {

using namespace velmor;
using h = nb::handle;

// Builds the Python class _AppTask when the module apptask is loaded and publishes it to the C++
// side. The module's entry point first binds the imported names, then collects the class's
// attributes: methods written out one by one, and properties generated from two tables and one
// enumeration. The bodies hold no logic of their own: they convert arguments and pass the instance
// to the free functions of the app task, which read its two slots. Once the class exists, it is
// registered for C++ look-ups together with the message hand-over.
constexpr _ModuleImport kApptaskModuleBoundNames[] = {
    {"_IAppTask", modpath::ifxtasks, "_IAppTask"},
    {"_IUTAgent", modpath::ifxtasks, "_IUTAgent"},
    {"_ITaskConfig", modpath::ifxtasks, "_ITaskConfig"},
    {"_AppTaskConn", modpath::apptaskconn, "_AppTaskConn"},
    {"_UTaskMirror", modpath::apptaskdefs, "_UTaskMirror"},
    {"_XTaskSetupExt", modpath::xtasksetupext, "_XTaskSetupExt"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"logapi", modpath::logapi},
    {"vlogapi", modpath::vlogapi},
};

// A query answered by the connection while attached, else by the mirror (mirror_ null:
// noConn_); invalid_ without a mirror.
struct AtmForwarded {
    // Serves twice: as the property's name on the app task and as the name read from the
    // connection, so both classes must spell it alike.
    const char* name;
    // Null where no mirror property is asked; a detached task then answers with the neutral value
    // chosen by bNoConnNone.
    const char* mirror;
    // Takes effect only when mirror is null, since a mirror property otherwise supplies the
    // detached answer. True selects None, false selects False.
    bool bNoConnNone;
    // The same choice for an instance whose construction left it without a mirror.
    bool bInvalidNone;
};
// _AppTaskIsTerminated, _AppTaskIsTerminating and _AppTaskIsErrorFree read several of these by
// name through the instance, so a renamed entry breaks them at run time, not at compile time.
// _currentError is None without a mirror too, which is why _AppTaskIsErrorFree tests the mirror
// before it takes None for error free.
constexpr AtmForwarded kAtmForwarded[] = {
    {"_isStarted", "mrIsStarted", false, false},   {"_isPendingRun", nullptr, false, false},
    {"_isDone", "mrIsDone", false, false},         {"_isCanceled", "mrIsCanceled", false, false},
    {"_isFailed", "mrIsFailed", false, false},     {"_isAborting", "mrIsAborting", false, false},
    {"_currentError", nullptr, true, true},
};

// A query of the mirror alone: the app task's name and the mirror's. The send's queries
// (the task id, configuration, attachment and running state) are apptask_query's.
constexpr std::pair<const char*, const char*> kAtmMirrored[] = {
    {"_taskName", "mrUTaskName"}, {"_taskAliasName", "mrAliasName"}, {"_taskCompUID", "_mrTaskCompUID"}};

// The explicit nb::object gives both branches of the conditional one type.
nb::object AtmNeutral(bool bNone_) { return bNone_ ? nb::none() : nb::object(nb::bool_(false)); }

// Takes a plain function pointer, which fits the free functions and lambdas without captures. The
// getters made in the loops below capture their table entry and therefore go to _PyProperty
// directly.
_PyAttr AtmBool(const char* name_, bool (*get_)(h)) { return {name_, _PyProperty([get_](h self) { return get_(self); })}; }

void BindAppTask(nb::module_& m_) {
    nb::list slots;
    // These are the strings kAppTaskFieldSlots is built from, so the declared slots and the C++
    // reads by index stay in step: index 0 is the mirror.
    for (const char* field : kAppTaskFields)
        slots.append(nb::str(field));
    // Private names are written with their _AppTask__ prefix because Python's name mangling does
    // not apply to strings built here. __str__ goes through the attribute _ToString, so a
    // subclass's override is used. Flags arrive as plain handles and are tested for truth here or
    // further on, so None is accepted: _ToString(None) gives the long text, while leaving the
    // argument out gives the compact one.
    _PyAttrs attrs = {
        {"_AppTask__sgltnID", nb::none()},
        {"_AppTask__lstBCN", _AppTaskDefaultClassNames()},
        {"__init__", _PyMethod("__init__", [](h self, h uta_, h xtCfg_) { _AppTaskInit(self, uta_, xtCfg_); }, _PyAnyArg("uta_"),
                               _PyAnyArg("xtCfg_"))},
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("_ToString")(); })},
        AtmBool("_isTerminated", &_AppTaskIsTerminated),
        AtmBool("_isTerminating", &_AppTaskIsTerminating),
        AtmBool("_isSyncTask", &_AppTaskIsSyncTask),
        AtmBool("_isErrorFree", [](h self) { return _AppTaskIsErrorFree(self, false); }),
        AtmBool("_isFatalErrorFree", [](h self) { return _AppTaskIsErrorFree(self, true); }),
        {"_curRunPhaseIterationNo", _PyProperty([](h self) { return _AppTaskIterationNo(self); })},
        _PyHookAttr("_Start", [](h self, nb::args args_, nb::kwargs kwargs_) { return _AppTaskStart(self, args_, kwargs_); }),
        {"_Stop", _PyMethod(
                      "_Stop", [](h self, h bCancel_, h bCleanupDriver_) { return _AppTaskStop(self, bCancel_, bCleanupDriver_); },
                      nb::arg("bCancel_").none() = false, nb::arg("bCleanupDriver_").none() = true)},
        {"_Join", _PyMethod("_Join", [](h self, h timeout_) { return _AppTaskJoin(self, timeout_); },
                            nb::arg("timeout_").none() = nb::none())},
        {"_SelfCheck", _PyMethod("_SelfCheck", [](h self) { return _AppTaskSelfCheck(self); })},
        {"_ToString", _PyMethod("_ToString", [](h self, h bCompact_) { return _AppTaskToString(self, _PyTruth(bCompact_)); },
                                nb::arg("bCompact_").none() = true)},
        {"_DetachFromFW", _PyMethod("_DetachFromFW", [](h self) { _AppTaskDetachFromFW(self); })},
        {"_GetTaskOwnedData", _PyMethod(
                                  "_GetTaskOwnedData", [](h self, h bDeser_) { return _AppTaskGetOwnedData(self, _PyTruth(bDeser_)); },
                                  nb::arg("bDeser_").none() = true)},
        {"_SetTaskOwnedData", _PyMethod(
                                  "_SetTaskOwnedData",
                                  [](h self, h tskData_, h bSer_) { _AppTaskSetOwnedData(self, tskData_, _PyTruth(bSer_)); },
                                  _PyAnyArg("tskData_"), nb::arg("bSer_").none() = false)},
        {"_ClearCurrentError", _PyMethod("_ClearCurrentError", [](h self) { return _AppTaskClearCurrentError(self); })},
        {"_SetTaskError", _PyMethod(
                              "_SetTaskError",
                              [](h self, h bFatal_, h errMsg_, h errCode_) { _AppTaskSetTaskError(self, bFatal_, errMsg_, errCode_); },
                              _PyAnyArg("bFatal_"), _PyAnyArg("errMsg_"), nb::arg("errCode_").none() = nb::none())},
        {"_TriggerQueueProcessing",
         _PyMethod("_TriggerQueueProcessing", [](h self, h bExtQueue_) { return _AppTaskTriggerQueueProcessing(self, bExtQueue_); },
                   _PyAnyArg("bExtQueue_"))},
        _PyStaticAttr("_SendXMsg", [](h tx_, h xmsg_) { return _AppTaskSendXMsg(tx_, xmsg_); }, _PyAnyArg("tx_"), _PyAnyArg("xmsg_")),
        _PyStaticAttr("_AppTask__IsDefaultCallback", [](h callback_) { return _AppTaskIsDefaultCallback(callback_); },
                      _PyAnyArg("callback_")),
    };
    for (const AtmForwarded& f : kAtmForwarded) {
        // The entry is captured by value, so the getter does not depend on the loop's reference.
        // For _isDone the answer is the connection's _isDone, then the mirror's mrIsDone, then
        // False; for _isPendingRun a detached task goes straight to False.
        attrs.push_back({f.name, _PyProperty([f](h self) {
                             return _AppTaskForwarded(self, f.name, f.mirror, AtmNeutral(f.bNoConnNone), AtmNeutral(f.bInvalidNone));
                         })});
    }
    // Only the pointer to the mirror's property name is captured; it points to a string literal
    // and so outlives the class.
    for (const auto& [name, mirror] : kAtmMirrored)
        attrs.push_back({name, _PyProperty([mirror](h self) { return _AppTaskMirrored(self, mirror); })});
    // Relies on the enumerators running from 0 without gaps and on eCount standing last; a query
    // added before eCount gets its property without a change here.
    for (std::size_t i = 0; i < static_cast<std::size_t>(_EXtQuery::eCount); ++i) {
        const auto q = static_cast<_EXtQuery>(i);
        attrs.push_back(_PyHookProperty(_AtQueryName(q), [q](h self) { return _AtQueryBody(self, q); }));
    }
    // Attributes and slots are moved into the class, so everything must have been appended before
    // this call.
    const nb::object cls = _MakePyClass(m_, {.name = "_AppTask",
                                             .bases = nb::make_tuple(nb::module_::import_(kIfXTasksModule).attr("_IAppTask")),
                                             .attrs = std::move(attrs),
                                             .slots = std::move(slots)});
    // Comes last because it needs the finished class: it binds it for _AtClass(eAppTask) and
    // installs _AppTaskHandOver as the hook for sending messages.
    _SetAppTaskClass(cls);
}

}  // namespace

VELMOR_MODULE(apptask, m) {
    _BindModuleImports(m, kApptaskModuleBoundNames);
    BindAppTask(m);
}
