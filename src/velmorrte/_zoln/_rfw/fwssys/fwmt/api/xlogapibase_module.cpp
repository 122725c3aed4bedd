// The module xlogapibase: the API's logging and current-error functions.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_bindings.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/xlogapibase.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"

namespace {

using h = nanobind::handle;

constexpr velmor::_ModuleImport kBoundNames[] = {
    {"logapi", velmor::modpath::logapi},
};

velmor::_LogValue V(h obj_) {
    return velmor::_LogValueOf(obj_);
}

velmor::_LogCode C(h obj_) {
    return velmor::_LogCodeOf(obj_);
}

}  // namespace

VELMOR_MODULE(xlogapibase, m) {
    using namespace velmor;
    using namespace nanobind::literals;
    namespace nb = nanobind;
    namespace x = xlogapibase;
    _BindModuleImports(m, kBoundNames);

    _DefLineReport(m, "_XLogTrace", &x::_XLogTrace);
    _DefLineReport(m, "_XLogDebug", &x::_XLogDebug);
    _DefLineReport(m, "_XLogInfo", &x::_XLogInfo);
    _DefLineReport(m, "_XLogWarning", &x::_XLogWarning);
    _DefLineReport(m, "_XLogError", &x::_XLogError);
    m.def("_XLogErrorEC", [](h msg, h errCode) { x::_XLogErrorEC(V(msg), C(errCode)); }, "msg_"_a.none(),
          "errCode_"_a.none() = nb::none());
    _DefLineReport(m, "_XLogFatal", &x::_XLogFatal);
    m.def("_XLogFatalEC", [](h msg, h errCode) { x::_XLogFatalEC(V(msg), C(errCode)); }, "msg_"_a.none(),
          "errCode_"_a.none() = nb::none());
    m.def("_XLogAnomaly", [](h msg, h xcp) { x::_XLogAnomaly(V(msg), V(xcp)); }, "msg_"_a.none(), "xcp_"_a.none());
    m.def("_XLogAnomalyEC", [](h msg, h xcp, h errCode) { x::_XLogAnomalyEC(V(msg), V(xcp), C(errCode)); },
          "msg_"_a.none(), "xcp_"_a.none(), "errCode_"_a.none());
    m.def("_XIsErrorFree", &x::_XIsErrorFree);
    m.def("_XIsFatalErrorFree", &x::_XIsFatalErrorFree);
    m.def("_XGetCurrentError", [] { return _PyObjectOf(x::_XGetCurrentError()); });
    m.def("_XClearCurrentError", &x::_XClearCurrentError);
    _DefLineReport(m, "_XSetError", &x::_XSetError);
    m.def("_XSetErrorEC", [](h msg, h errCode) { x::_XSetErrorEC(V(msg), C(errCode)); }, "msg_"_a.none(),
          "errCode_"_a.none());
    _DefLineReport(m, "_XSetFatalError", &x::_XSetFatalError);
    m.def("_XSetFatalErrorEC", [](h msg, h errCode) { x::_XSetFatalErrorEC(V(msg), C(errCode)); }, "msg_"_a.none(),
          "errCode_"_a.none());
}
