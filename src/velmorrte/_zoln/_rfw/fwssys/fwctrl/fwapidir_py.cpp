// The Python class _FwApiDirector on the interface _IFwApiDir: the instance carries the
// C++ director, which holds the owner pass; a Python subclass (the lifecycle manager)
// gives the eleven operations the director forwards to.
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <limits>
#include <optional>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

std::shared_ptr<_FwApiDirector> DirectorOf(h self_) { return _FwObjectOrRaise<_FwApiDirector>(self_, "_FwApiDirector"); }

void InitDirector(h self_, h ppass_) {
    const std::optional<long long> pass = _PyOwnerPass(ppass_);
    auto director = std::make_shared<_FwApiDirector>(pass.value_or(0));
    _AttachFwObject(self_, director);
    if (!pass)
        _RefuseOwnerPass(*director);
}

// The grace sleep as the task kit's sleep takes it: none for None, else the
// milliseconds of an integer (beyond 64 bits: the longest), 1 for anything else.
std::optional<long long> DirSleepSpanOf(h ms_) {
    if (ms_.is_none())
        return std::nullopt;
    if (!PyLong_Check(ms_.ptr()))
        return 1;
    int overflow = 0;
    const long long ms = _PyLongAsLongLongAndOverflow(ms_, overflow);
    return overflow > 0 ? std::numeric_limits<long long>::max() : overflow < 0 ? 1 : ms;
}

// The answer of an operation the lifecycle manager gives, as the interface has it; a
// C++ body, so only a subclass's own method counts as an override.
nb::object DirNoAnswer0(h) { return nb::none(); }
nb::object DirNoAnswer1(h, h) { return nb::none(); }
nb::object DirNoAnswer2(h, h, h) { return nb::none(); }

_PyAttrs DirectorAttrs() {
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    _PyAttrs attrs = _ProtCarrierAttrs();
    const _PyAttrs own = {
        {"__init__", _PyMethod("__init__", &InitDirector, _PyAnyArg("ppass_"), _PyLockSelf)},
        {"_FwCNIsFwApiAvailable",
         _PyMethod("_FwCNIsFwApiAvailable", [](h self) { return DirectorOf(self)->_FwCNIsFwApiAvailable(); })},
        {"_FwCNIsLcErrorFree", _PyMethod("_FwCNIsLcErrorFree", [](h self) -> nb::object { return DirectorOf(self)->_FwCNIsLcErrorFree(); })},
        {"_FwCNIsXTaskRunning", _PyMethod("_FwCNIsXTaskRunning", [](h self, h uid) -> nb::object { return DirectorOf(self)->_FwCNIsXTaskRunning(uid); }, _PyAnyArg("xtUID_"))},
        {"_FwCNGetLcFailure", _PyMethod("_FwCNGetLcFailure", [](h self) -> nb::object { return DirectorOf(self)->_FwCNGetLcFailure(); })},
        {"FwCNGetXTask", _PyMethod("FwCNGetXTask", [](h self, h uid) -> nb::object { return DirectorOf(self)->FwCNGetXTask(uid); }, _PyAnyArg("xtUID_") = 0)},
        {"FwCNGetCurXTask", _PyMethod("FwCNGetCurXTask", [](h self) -> nb::object { return DirectorOf(self)->FwCNGetCurXTask(); })},
        {"FwCNGetCurRcTask", _PyMethod("FwCNGetCurRcTask", [](h self) -> nb::object { return DirectorOf(self)->FwCNGetCurRcTask(); })},
        {"FwCNStopVmoFW", _PyMethod("FwCNStopVmoFW", [](h self) -> nb::object { return DirectorOf(self)->FwCNStopVmoFW(); })},
        {"FwCNJoinVmoFW", _PyMethod("FwCNJoinVmoFW", [](h self) -> nb::object { return DirectorOf(self)->FwCNJoinVmoFW(); })},
        {"FwCNJoinTasks", _PyMethod("FwCNJoinTasks", [](h self, h tasks, h timeout) -> nb::object { return DirectorOf(self)->FwCNJoinTasks(tasks, timeout); }, optional("tasks_"), optional("timeout_"))},
        {"FwCNJoinProcesses", _PyMethod("FwCNJoinProcesses", [](h self, h procs, h timeout) -> nb::object { return DirectorOf(self)->FwCNJoinProcesses(procs, timeout); }, optional("procs_"), optional("timeout_"))},
        {"FwCNTerminateProcesses", _PyMethod("FwCNTerminateProcesses", [](h self, h procs) -> nb::object { return DirectorOf(self)->FwCNTerminateProcesses(procs); }, optional("procs_"))},
        {"_FwCNPublishFwApiDirector",
         _PyMethod("_FwCNPublishFwApiDirector",
                   [](h self, h bDisconnect, h sleepMS) {
                       DirectorOf(self)->_FwCNPublishFwApiDirector(_PyTruth(bDisconnect), DirSleepSpanOf(sleepMS));
                   },
                   nb::arg("bDisconnect_").none() = false, optional("disconnectSleepTimespanMS_"))},
        {"_FwCNSetFwApiLock", _PyMethod("_FwCNSetFwApiLock",
                                        [](h self, h lock) { DirectorOf(self)->_FwCNSetFwApiLock(_LcRecLockOfPy(lock)); },
                                        _PyAnyArg("fwApiLck_"))},
        // The director's own hook, also when a subclass that overrides it calls it by name.
        _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { DirectorOf(self)->_FwApiDirector::_CleanUpByOwnerRequest(); }),
        _PyHookAttr("_IsLcErrorFree", &DirNoAnswer0),
        _PyHookAttr("_IsXTaskRunning", &DirNoAnswer1, _PyAnyArg("xtUID_")),
        _PyHookAttr("_GetLcFailure", &DirNoAnswer0),
        _PyHookAttr("_GetXTask", &DirNoAnswer1, _PyAnyArg("xtUID_") = 0),
        _PyHookAttr("_GetCurXTask", &DirNoAnswer1, nb::arg("bRcTask_").none() = false),
        _PyHookAttr("_GetCurRcTask", &DirNoAnswer0),
        _PyHookAttr("_StopFW", &DirNoAnswer0),
        _PyHookAttr("_JoinFW", &DirNoAnswer0),
        _PyHookAttr("_JoinTasks", &DirNoAnswer2, optional("tasks_"), optional("timeout_")),
        _PyHookAttr("_JoinProcesses", &DirNoAnswer2, optional("procs_"), optional("timeout_")),
        _PyHookAttr("_TerminateProcesses", &DirNoAnswer1, optional("procs_")),
        // The API lock as it was handed over, for tests; None for none.
        {"_FwApiDirector__l", _PyProperty([](h self) -> nb::object { return _LcRecLockHostObject(DirectorOf(self)->_fwApiLock()); })},
    };
    attrs.insert(attrs.end(), own.begin(), own.end());
    return attrs;
}

}  // namespace

void _BindFwApiDirector(nb::module_& m_) {
    const nb::object base = nb::module_::import_(modpath::iffwapidir).attr("_IFwApiDir");
    // No slot of its own: the lifecycle manager derives from this class and from the guard's
    // interface, whose phase-driver base has the carrier's slot; two slotted bases would
    // not combine. An instance keeps its carrier in its dictionary.
    (void)_MakePyClass(m_, {.name = "_FwApiDirector", .bases = nb::make_tuple(base), .attrs = DirectorAttrs(),
                            .slots = nb::none()});
}

}  // namespace velmor
