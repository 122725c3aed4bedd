// _XProcessTarget: the callable a host process runs in the child. It travels pickled
// by class and field, runs the application's target with the start arguments of the
// exchange object, writes the exit data into the result token and ends the child with
// the outcome's id as its exit status. The child logs nothing.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink_host.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsdataswap_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <optional>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;
using E = _EPxsTXErrorID;

constexpr const char* kTargetAttr = "_XProcessTarget__t";

_PyProcessRef targetClass;

nb::object TargetOf(h self_) {
    PyObject* found = nullptr;
    (void)_PyCheckedStatus(PyObject_GetOptionalAttrString(self_.ptr(), kTargetAttr, &found));
    return found != nullptr ? nb::steal(found) : nb::none();
}

// What the child keeps once the token is open: the finishing step writes it.
struct _ChildRun {
    nb::object token;
    nb::object procXD;
    nb::object tkng;
    nb::object msds;
};

// Ends the child through the module's _PySysExit with the outcome's status, or the
// code of a failed token write: always throws.
[[noreturn]] void Finish(E errID_, const std::optional<_ChildRun>& run_ = std::nullopt) {
    nb::object status = _PxsCodeOf(errID_);
    if (run_) {
        const nb::object failure = _PxsTokenWriteClose(run_->token, run_->procXD, run_->tkng, run_->msds);
        if (!failure.is_none())
            status = failure.attr("code");
    }
    (void)nb::module_::import_(modpath::xprocesslink).attr("_PySysExit")(status);
    throw nb::python_error();  // a replaced exit that returned: leave the call all the same
}

// The guide of the parent's tracking policy: the registered one when it agrees, else
// a private one.
nb::object ChooseGuide(bool bTracking_) {
    nb::object guide = _PxsRegisteredGuide();
    if (guide.is_none() || _PxsReadGuide(guide).tracking != bTracking_)
        guide = _PxsTokenGuideClass()(nb::bool_(!bTracking_), "bForce_"_a = true);
    return guide;
}

nb::object TSException(nb::object msg_, E errID_, nb::object xcp_, nb::handle tkng_) {
    _PxsXcpArgs args;
    args.msg = std::move(msg_);
    args.code = _PxsCodeOf(errID_);
    args.xcp = std::move(xcp_);
    args.maxXPS = _PxsReadGuide(tkng_).maxXcpPayloadSize;
    return _NewPxsTSException(args);
}

void CallInChild(h self_, h rteDX_, nb::args, nb::kwargs) {
    const nb::object hpTarget = TargetOf(self_);
    if (hpTarget.is_none())
        Finish(E::eInvalidXprocessTarget);
    if (!_PyIsInstance(rteDX_, _PxsDataExchangeClass()) || !_PyTruth(rteDX_.attr("isValid")))
        Finish(E::eInvalidDXParam);
    _ChildRun run;
    try {
        (void)rteDX_.attr("AttchToChildProcess")();
        run.token = _PxsTokenMgrClass().attr("OpenToken")(rteDX_.attr("rteTokenName"));
    } catch (nb::python_error& e) {
        if (!_PyIsInstance(e.value(), _PxsTSExceptionClass()))
            throw;
        const nb::object id = nb::handle(_PyEnumClass<E>::Get()).attr("_FromInt")(e.value().attr("code"), nb::cast(E::eOpenRteToken));
        Finish(nb::cast<E>(id));
    }
    run.msds = rteDX_.attr("childProcessMaxSDSize");
    run.tkng = ChooseGuide(_PyTruth(rteDX_.attr("isXcpTrackingEnabled")));
    const bool tracking = _PxsReadGuide(run.tkng).tracking;
    run.procXD = _ChildProcExitDataClass()();
    E errID = E::eDontCare;
    nb::object xc = nb::int_(0);
    nb::object xd = nb::none();
    std::optional<nb::python_error> pending;
    try {
        try {
            if (nb::object failure = _PxsStartArgsLoadFailure(rteDX_); !failure.is_none()) {
                // The target never ran: its arguments did not load here (a class the child
                // cannot import, a reduction that raises).
                errID = E::eInvalidDXParam;
                xc = _PxsCodeOf(errID);
                nb::object msg = _PxsFormat(_EFwPhraseID::eLogMsg_XProcessTarget_TID_001,
                                            nb::str("{} loading its start arguments").attr("format")(_PxsTypeName(failure)),
                                            rteDX_.attr("childRteSeed").attr("seed"));
                if (tracking)
                    xd = TSException(std::move(msg), errID, failure, run.tkng);
            } else {
                const nb::object args = _PyChecked(PySequence_Tuple(nb::object(rteDX_.attr("childProcessStartArgs")).ptr()));
                const nb::object kwargs = _PyBuiltinType(PyDict_Type)(rteDX_.attr("childProcessStartKwargs"));
                xd = _PyChecked(PyObject_Call(hpTarget.ptr(), args.ptr(), kwargs.ptr()));
                if (_PyIsInstance(xd, _PxsTSExceptionClass())) {
                    errID = E::eDisallowedSuppliedDataType;
                    nb::object msg = _PxsFormat(_EFwPhraseID::eLogMsg_XProcessTarget_TID_002, nb::str(rteDX_.attr("childRteSeed")), nb::str(xd));
                    xd = tracking ? TSException(std::move(msg), errID, nb::none(), run.tkng) : nb::none();
                } else {
                    errID = E::eSuccess;
                }
            }
        } catch (nb::python_error& e) {
            const nb::object xcp = nb::borrow(e.value());
            if (e.matches(PyExc_SystemExit)) {
                errID = E::eSysExitXcpByChildProcess;
                const nb::object code = xcp.attr("code");
                xc = _XPIsInt(code) ? code : nb::int_(0);
                nb::object msg = _PxsFormat(_EFwPhraseID::eLogMsg_XProcessTarget_TID_001, _PxsTypeName(xcp),
                                            rteDX_.attr("childRteSeed").attr("seed"));
                if (tracking)
                    xd = TSException(std::move(msg), errID, xcp, run.tkng);
            } else if (_PyIsInstance(xcp, _PxsTSExceptionClass())) {
                errID = E::eDisallowedXcpDataType;
                xc = _PxsCodeOf(errID);
                nb::object msg = _PxsFormat(_EFwPhraseID::eLogMsg_XProcessTarget_TID_003, nb::str(rteDX_.attr("childRteSeed")), nb::str(xcp));
                if (tracking)
                    xd = TSException(std::move(msg), errID, nb::none(), run.tkng);
            } else {
                errID = E::eOtherXcpByChildProcess;
                xc = _PxsCodeOf(errID);
                nb::object msg = _PxsFormat(_EFwPhraseID::eLogMsg_XProcessTarget_TID_001, _PxsTypeName(xcp),
                                            rteDX_.attr("childRteSeed").attr("seed"));
                if (tracking)
                    xd = TSException(std::move(msg), errID, xcp, run.tkng);
            }
        }
    } catch (nb::python_error& e) {
        pending.emplace(std::move(e));  // raised while a report was built: leaves after the final block
    }
    nb::setattr(run.procXD, "errorID", nb::cast(errID));
    nb::setattr(run.procXD, "exitCode", xc);
    nb::setattr(run.procXD, "exitData", xd);
    (void)rteDX_.attr("_CleanUp")();
    if (pending)
        throw std::move(*pending);
    Finish(errID, run);
}

}  // namespace

nb::handle _XProcessTargetClass() {
    return targetClass.GetOrImport(modpath::xprocesslink);
}

void _BindXProcessTarget(nb::module_& m_) {
    (void)targetClass.BindOnce(_MakePyClass(
        m_, {.name = "_XProcessTarget",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod("__init__", [](h self, h hpTarget) { nb::setattr(self, kTargetAttr, hpTarget); },
                                              nb::arg("hpTarget_").none())},
                       {"isValid", _PyProperty([](h self) { return !TargetOf(self).is_none(); })},
                       {"__call__", _PyMethod("__call__", &CallInChild, nb::arg("rteDX_").none(), nb::arg("args_"),
                                              nb::arg("kwargs_"))}},
             .slots = nb::make_tuple("__t")}));
}

}  // namespace velmor
