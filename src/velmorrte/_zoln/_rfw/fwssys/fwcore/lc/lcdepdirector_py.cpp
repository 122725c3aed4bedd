#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <memory>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef depDirWardenIface;

nb::handle DepDirWardenIface() {
    return depDirWardenIface.GetOrBind([] { return nb::module_::import_(modpath::lcconsts).attr("_ILcWarden"); });
}

// A host reference kept by a C++ closure: dropped attached, whichever thread drops it.
struct DepDirHeldRef {
    explicit DepDirHeldRef(nb::handle obj_) : obj(nb::borrow(obj_)) {}
    DepDirHeldRef(const DepDirHeldRef&) = delete;
    DepDirHeldRef& operator=(const DepDirHeldRef&) = delete;
    ~DepDirHeldRef() { _PyDropAttached(std::move(obj)); }
    nb::object obj;
};

// The guard's state without the guard's lock: straight from a guard of ours, else
// through the guard's own _GGetLcPhase; a state that carries none of ours reads as none.
_LcScopeStepper::_PhaseOfGuard DepDirPhaseOf(nb::handle lcWarden_) {
    if (const std::shared_ptr<_LcWarden> g = _FwObjectOf<_LcWarden>(lcWarden_))
        return [g] { return g->_GGetLcPhase(true); };
    auto held = std::make_shared<DepDirHeldRef>(lcWarden_);
    return [held]() -> std::shared_ptr<_LcPhase> {
        const nb::object state = held->obj.attr("_GGetLcPhase")(nb::arg("bBypassApiLock_") = true);
        return _FwObjectOf<_LcPhase>(state);
    };
}

// The traceback of xcp_, formatted as for any handled exception.
std::string DepDirTracebackOf(nb::handle xcp_) {
    PyObject* prev = PyErr_GetHandledException();
    PyErr_SetHandledException(xcp_.ptr());
    std::string tb = logapi::_GetFormattedTraceback();
    PyErr_SetHandledException(prev);
    Py_XDECREF(prev);
    return tb;
}

nb::object DepDirForeignOf(std::exception_ptr xcp_) {
    try {
        std::rethrow_exception(std::move(xcp_));
    } catch (const nb::python_error& err) {
        return nb::borrow(err.value());
    } catch (const std::exception& err) {
        return nb::handle(PyExc_RuntimeError)(_PyStr(err.what()));
    } catch (...) {
        return nb::handle(PyExc_RuntimeError)(nb::str("unknown C++ exception"));
    }
}

}  // namespace

_LcDepManagerArgs _LcDepArgsOfPy(nb::handle suPolicy_, nb::handle lcWarden_, nb::handle startOptions_) {
    std::shared_ptr<_FwStartupRules> rules = _FwStartupRulesOf(suPolicy_);
    auto options = std::make_shared<DepDirHeldRef>(startOptions_);
    _LcDepManagerArgs args;
    args.bIsLcWarden = _PyIsInstance(lcWarden_, DepDirWardenIface());
    if (args.bIsLcWarden)
        args.phase = DepDirPhaseOf(lcWarden_);
    args.startOptions = [rules, options](long long ppass_, bool bTrial_) {
        return _FwSChoicesImpl::Create(ppass_, rules.get(), bTrial_ ? nb::object(nb::list()) : options->obj);
    };
    args.suPolicy = std::move(rules);
    args.xcpText = &_LcDepXcpText;
    return args;
}

std::string _LcDepXcpText() {
    nb::object xcp = DepDirForeignOf(std::current_exception());
    try {
        if (!_IsVmoXcpRoot(xcp) && !_IsApiTaskException(xcp)) {
            const std::string tb = DepDirTracebackOf(xcp);
            xcp = _NewVmoBaseException(xcp, nb::str(tb.data(), tb.size()));
        }
        return _PyText(nb::str(xcp));
    } catch (const nb::python_error& err) {
        // The failure is reported whatever its description: a wrapper that cannot be
        // made or read gives the bare exception's text.
        return _PyText(nb::str(err.value()));
    }
}

}  // namespace velmor
