// The module logapi: the logging interface every subsystem calls.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_bindings.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

#include <nanobind/stl/string.h>

namespace {

using h = nanobind::handle;

constexpr const char* kLogConsts = velmor::modpath::logconsts;

// Table for _BindModuleImports. The vlogapi row gives just a name and a module path and leaves the
// last member at its default; the other rows repeat the bound name as a third text.
constexpr velmor::_ModuleImport kBoundNames[] = {
    {"vlogapi", velmor::modpath::vlogapi},
    {"_ELogType", kLogConsts, "_ELogType"},
    {"_LogUtil", kLogConsts, "_LogUtil"},
    {"_ELogApiOperationOption", kLogConsts, "_ELogApiOperationOption"},
    {"_CommonDefines", velmor::modpath::basekinds, "_CommonDefines"},
    {"_EFwErrorCode", velmor::modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", velmor::modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", velmor::modpath::fwtdbcore, "_FwTDbCore"},
};

// Used inside the call expression itself, so the converted temporary lives until the native
// function has returned.
velmor::_LogValue V(h obj_) {
    return velmor::_LogValueOf(obj_);
}

velmor::_LogCode C(h obj_) {
    return velmor::_LogCodeOf(obj_);
}

// Flags arrive as handles and are judged here, because a bool parameter would make nanobind refuse
// None and anything else that is not True or False.
bool B(h obj_) {
    return velmor::_PyTruth(obj_);
}

}  // namespace

// Functions without arguments whose results nanobind can convert are bound directly, recurring
// signatures go through the _Def helpers, and the rest get a lambda that converts by hand.
// Arguments are marked none() because nanobind otherwise rejects None for an annotated argument
// before the lambda runs.
VELMOR_MODULE(logapi, m) {
    using namespace velmor;
    using namespace nanobind::literals;
    namespace nb = nanobind;
    _BindModuleImports(m, kBoundNames);

    m.def("_IsReleaseModeEnabled", &logapi::_IsReleaseModeEnabled);
    m.def("_PrintException", [](h anyXcp) { logapi::_PrintException(V(anyXcp)); }, "anyXcp_"_a.none());
    m.def("_PrintSummary", &logapi::_PrintSummary);
    // The std::string result needs the nanobind/stl/string.h include; without it there is no
    // conversion to a Python str.
    m.def("_GetFormattedTraceback", &logapi::_GetFormattedTraceback);
    _DefCheckReport(m, "_LogOEC", &logapi::_LogOEC);
    m.def("_LogNewline", &logapi::_LogNewline);
    _DefLineReport(m, "_LogFree", &logapi::_LogFree);
    _DefLineReport(m, "_XLogTrace", &logapi::_XLogTrace);
    _DefLineReport(m, "_XLogDebug", &logapi::_XLogDebug);
    _DefLineReport(m, "_LogInfo", &logapi::_LogInfo);
    // The extra flag needs a lambda. Default arguments of the header are not carried over into a
    // binding, so false is repeated here and has to stay equal to the one in logapi.hpp.
    m.def("_XLogInfo", [](h msg, h bAC) { logapi::_XLogInfo(V(msg), B(bAC)); }, "msg_"_a.none(), "bAC_"_a.none() = false);
    _DefLineReport(m, "_LogKPI", &logapi::_LogKPI);
    _DefLineReport(m, "_LogUrgentWarning", &logapi::_LogUrgentWarning);
    _DefLineReport(m, "_LogWarning", &logapi::_LogWarning);
    m.def("_XLogWarning", [](h msg, h bAC) { logapi::_XLogWarning(V(msg), B(bAC)); }, "msg_"_a.none(),
          "bAC_"_a.none() = false);
    _DefCodeReport(m, "_LogErrorEC", &logapi::_LogErrorEC);
    // C++ leaves the order in which C, V and B convert their arguments open, so no conversion may
    // rely on another having run first.
    m.def("_XLogErrorEC", [](h errCode, h msg, h bECSM) { logapi::_XLogErrorEC(C(errCode), V(msg), B(bECSM)); },
          "errCode_"_a.none(), "msg_"_a.none() = nb::none(), "bECSM_"_a.none() = false);
    _DefCodeReport(m, "_LogNotSupportedEC", &logapi::_LogNotSupportedEC);
    _DefCodeReport(m, "_XLogNotSupportedEC", &logapi::_XLogNotSupportedEC);
    _DefCodeReport(m, "_LogFatalEC", &logapi::_LogFatalEC);
    // A nanobind::python_error thrown by the native call passes through the lambda, and nanobind
    // turns it back into the Python exception for the caller.
    m.def("_XLogFatalEC", [](h errCode, h msg, h bECSM) { logapi::_XLogFatalEC(C(errCode), V(msg), B(bECSM)); },
          "errCode_"_a.none(), "msg_"_a.none() = nb::none(), "bECSM_"_a.none() = false);
    _DefCodeReport(m, "_LogBadUseEC", &logapi::_LogBadUseEC);
    _DefCodeReport(m, "_LogImplErrorEC", &logapi::_LogImplErrorEC);
    _DefCodeReport(m, "_LogNotImplementedEC", &logapi::_LogNotImplementedEC);
    _DefCodeReport(m, "_LogSysErrorEC", &logapi::_LogSysErrorEC);
    m.def(
        "_LogSysExceptionEC",
        [](h errCode, h msg, h sysOpXcp, h xcpTraceback) {
            logapi::_LogSysExceptionEC(C(errCode), V(msg), V(sysOpXcp), V(xcpTraceback));
        },
        "errCode_"_a.none(), "msg_"_a.none(), "sysOpXcp_"_a.none(), "xcpTraceback_"_a.none());
    // Takes no traceback argument, unlike _LogSysExceptionEC, so Python code has to call it while
    // the exception is still being handled.
    m.def(
        "_XLogSysExceptionEC",
        [](h errCode, h msg, h sysOpXcp, h bECSM) { logapi::_XLogSysExceptionEC(C(errCode), V(msg), V(sysOpXcp), B(bECSM)); },
        "errCode_"_a.none(), "msg_"_a.none(), "sysOpXcp_"_a.none(), "bECSM_"_a.none() = false);
    m.def(
        "_LogUnhandledVmoBaseXcpEC",
        [](h errCode, h vmoBaseXcp) { logapi::_LogUnhandledVmoBaseXcpEC(C(errCode), V(vmoBaseXcp)); },
        "errCode_"_a.none(), "vmoBaseXcp_"_a.none());
    // The entry comes back as a _LogValue, which _PyObjectOf turns into the Python result; a
    // caller has to expect None.
    m.def(
        "_CreateLogFatalEC",
        [](h bFW, h errCode, h msg, h bDueToXCmdAbort) {
            return _PyObjectOf(logapi::_CreateLogFatalEC(B(bFW), C(errCode), V(msg), B(bDueToXCmdAbort)));
        },
        "bFW_"_a.none(), "errCode_"_a.none(), "msg_"_a.none() = nb::none(), "bDueToXCmdAbort_"_a.none() = false);
    m.def(
        "_CreateLogImplErrorEC",
        [](h errCode, h msg) { return _PyObjectOf(logapi::_CreateLogImplErrorEC(C(errCode), V(msg))); },
        "errCode_"_a.none(), "msg_"_a.none() = nb::none());
    // Needs a lambda despite having no arguments, since its _LogValue result must pass through
    // _PyObjectOf; _ClearCurrentXTaskError returns a plain bool and is bound directly.
    m.def("_GetCurrentXTaskError", [] { return _PyObjectOf(logapi::_GetCurrentXTaskError()); });
    m.def(
        "_GetCurrentXTaskErrorEntry",
        [](h xuErrUniqueID) { return _PyObjectOf(logapi::_GetCurrentXTaskErrorEntry(V(xuErrUniqueID))); },
        "xuErrUniqueID_"_a.none());
    m.def("_ClearCurrentXTaskError", &logapi::_ClearCurrentXTaskError);
    _DefCodeReport(m, "_SetXErrorEC", &logapi::_SetXErrorEC);
    _DefCodeReport(m, "_SetXFatalErrorEC", &logapi::_SetXFatalErrorEC);
}
