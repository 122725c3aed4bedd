// The Python class _FwApiDirectorAP: static operations over the C++ access point.
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using AP = _FwApiDirectorAP;

// None withdraws; anything else must be a director.
std::shared_ptr<_FwApiDirector> ApDirectorArg(h fwConnecctor_) {
    // The null returned here makes _APSetFwApiDirector clear the stored lock along with the
    // director. With no lock stored and none passed, that call returns without changing anything.
    if (fwConnecctor_.is_none())
        return nullptr;
    std::shared_ptr<_FwApiDirector> d = _FwObjectOf<_FwApiDirector>(fwConnecctor_);
    // A null must not slip through from here: _APSetFwApiDirector would take it for a withdrawal
    // and drop the registered director. The raise comes while the arguments are still being
    // converted, so director and lock stay as they were.
    if (!d)
        throw nb::type_error("_APSetFwApiDirector: fwConnecctor_ is no initialised _FwApiDirector");
    return d;
}

// The lambdas leave out emblem_ and reading_, so every look-up from Python reads the director anew
// and gets the task object alone. _DepInjection takes its argument but ignores it. The names
// starting with _FwApiDirectorAP__ are spelled as Python mangles private names, so code inside a
// class of that name reaches them as __IsFwApiDisconnected and __GetCAL.
_PyAttrs ApAttrs() {
    // An argument left out and an explicit None reach the lambda alike, as None.
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    return {
        {"__init__", _PyMethod("__init__", [](h) {})},
        _PyStaticAttr("_APIsFwApiDirected", [] { return AP::_APIsFwApiDirected(); }),
        _PyStaticAttr("_APIsLcErrorFree", [] { return AP::_APIsLcErrorFree(); }),
        _PyStaticAttr("_APIsXTaskRunning", [](h uid) { return AP::_APIsXTaskRunning(uid); }, _PyAnyArg("xtUID_")),
        _PyStaticAttr("_APGetLcFailure", [] { return AP::_APGetLcFailure(); }),
        _PyStaticAttr("_APGetXTask", [](h uid) { return AP::_APGetXTask(uid); }, _PyAnyArg("xtUID_") = 0),
        _PyStaticAttr("_APGetCurXTask", [] { return AP::_APGetCurXTask(); }),
        _PyStaticAttr("_APGetCurRcTask", [] { return AP::_APGetCurRcTask(); }),
        _PyStaticAttr("_APStopFW", [] { return AP::_APStopFW(); }),
        _PyStaticAttr("_APJoinFW", [] { return AP::_APJoinFW(); }),
        _PyStaticAttr("_APJoinTasks", [](h tasks, h timeout) { return AP::_APJoinTasks(tasks, timeout); },
                      optional("tasks_"), optional("timeout_")),
        _PyStaticAttr("_APJoinProcesses", [](h procs, h timeout) { return AP::_APJoinProcesses(procs, timeout); },
                      optional("procs_"), optional("timeout_")),
        _PyStaticAttr("_APTerminateProcesses", [](h procs) { return AP::_APTerminateProcesses(procs); }, optional("procs_")),
        _PyStaticAttr("_APSetFwApiDirector",
                      [](h director, h lock) { AP::_APSetFwApiDirector(ApDirectorArg(director), _LcRecLockOfPy(lock)); },
                      _PyAnyArg("fwConnecctor_"), _PyAnyArg("connAccessLck_")),
        _PyStaticAttr("_DepInjection", [](h) { AP::_DepInjection(); }, _PyAnyArg("dinjCmd_")),
        _PyStaticAttr("_FwApiDirectorAP__IsFwApiDisconnected", [] { return !AP::_APIsFwApiDirected(); }),
        // The stored access lock as it was handed over, for tests; None for none.
        _PyStaticAttr("_FwApiDirectorAP__GetCAL", []() -> nb::object { return _LcRecLockHostObject(AP::_accessLock()); }),
    };
}

}  // namespace

// The operations are static and their state lives in the C++ access point, shared by all callers,
// so the class has no base of its own and its empty slots give an instance no storage.
void _BindFwApiDirectorAP(nb::module_& m_) {
    (void)_MakePyClass(m_, {.name = "_FwApiDirectorAP", .bases = nb::tuple(), .attrs = ApAttrs(), .slots = nb::tuple()});
}

}  // namespace velmor
