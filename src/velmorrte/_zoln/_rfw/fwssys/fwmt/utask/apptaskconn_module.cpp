// The module apptaskconn: the app-task connection. Its carried C++ object has its own
// locks, so the methods run without a critical section.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn_ctl_py.hpp"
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
using XS = _EUTaskXState;

constexpr _ModuleImport kApptaskconnModuleBoundNames[] = {
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_FwApiDirectorAP", modpath::fwapidirap, "_FwApiDirectorAP"},
    {"_LcDelegateClient", modpath::lcdelegateclient, "_LcDelegateClient"},
    {"_IUTaskConn", modpath::ifxtasks, "_IUTaskConn"},
    {"_EUTaskXState", modpath::apptaskdefs, "_EUTaskXState"},
    {"_UTaskMirror", modpath::apptaskdefs, "_UTaskMirror"},
    {"_XTaskSetupExt", modpath::xtasksetupext, "_XTaskSetupExt"},
    {"_XTaskErrorImpl", modpath::xtaskfaultimpl, "_XTaskErrorImpl"},
    {"_TaskXSheet", modpath::taskxsheet, "_TaskXSheet"},
    {"_TaskPhase", modpath::taskphase, "_TaskPhase"},
    {"_TaskEmblem", modpath::taskemblem, "_TaskEmblem"},
    {"_Mutex", modpath::lockres, "_Mutex"},
    {"logapi", modpath::logapi},
    {"vlogapi", modpath::vlogapi},
    {"xlogapibase", modpath::xlogapibase},
};

std::shared_ptr<_AppTaskConn> AtcmConnOf(h self_) { return _FwObjectOrRaise<_AppTaskConn>(self_, "_AppTaskConn"); }

// The nine state properties: the property and the state it tests for.
struct AtcmStateProperty {
    const char* name;
    bool (*test)(XS);
};
template <XS S>
bool AtcmIs(XS s_) {
    return s_ == S;
}
const AtcmStateProperty kAtcmStateProperties[] = {
    {"_isStarted", &_IsUtStarted},           {"_isPendingRun", &AtcmIs<XS::eUTPendingRun>},
    {"_isRunning", &AtcmIs<XS::eUTRunning>}, {"_isDone", &AtcmIs<XS::eUTDone>},
    {"_isCanceled", &AtcmIs<XS::eUTCanceled>}, {"_isFailed", &AtcmIs<XS::eUTFailed>},
    {"_isStopping", &AtcmIs<XS::eUTStopping>}, {"_isCanceling", &AtcmIs<XS::eUTCanceling>},
    {"_isAborting", &AtcmIs<XS::eUTAborting>},
};

bool AtcmClsDepInjection(h dinjCmd_, h ak_, h prfc_) {
    (void)dinjCmd_;  // the provider alone decides: set, kept or cleared
    return _AppTaskConn::_SetPRFC(ak_, prfc_);
}

void BindAppTaskConn(nb::module_& m_) {
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"_AppTaskConn__prfc", nb::none()},
        _PyHookAttr("__init__", [](h self, h utm_, h xtCfg_) { _AppTaskConn::_InitPy(self, utm_, xtCfg_); }, _PyAnyArg("utm_"),
                    _PyAnyArg("xtCfg_")),
        {"_PcSelfCheck", _PyMethod("_PcSelfCheck", [](h self) { return AtcmConnOf(self)->_PcSelfCheck(); })},
        _PyHookProperty("_isUTConnected", [](h self) { return AtcmConnOf(self)->_isUTConnected(); }),
        {"_taskUID", _PyProperty([](h self) { return AtcmConnOf(self)->_taskUIDPy(); })},
        _PyHookProperty("_taskConfig", [](h self) { return AtcmConnOf(self)->_taskConfigPy(); }),
        {"_xCard", _PyProperty([](h self) { return AtcmConnOf(self)->_xCardPy(); })},
        _PyHookProperty("_utAgent", [](h self) { return AtcmConnOf(self)->_utAgentPy(); }),
        // A hook body: the run loop counts each message on the C++ connection while the class keeps it.
        _PyHookAttr("_IncEuRNumber", [](h self) { AtcmConnOf(self)->_IncEuRNumber(); }),
        {"_UpdateUTD", _PyMethod("_UpdateUTD", [](h self, h atask_) { return AtcmConnOf(self)->_UpdateUTDPy(atask_); },
                                 _PyAnyArg("atask_"))},
        {"_DisconnectUTask",
         _PyMethod("_DisconnectUTask", [](h self, h bApi_) { AtcmConnOf(self)->_DisconnectUTask(_PyTruth(bApi_)); },
                   nb::arg("bDetachApiRequest_").none() = false)},
        {"_currentError", _PyProperty([](h self) { return AtcmConnOf(self)->_currentErrorPy(); })},
        {"_xrNumber", _PyProperty([](h self) { return AtcmConnOf(self)->_xrNumber(); })},
        {"_utXStateToString", _PyProperty([](h self) { return AtcmConnOf(self)->_utXStateToString(); })},
        {"_ClearCurrentError", _PyMethod("_ClearCurrentError", [](h self) { return AtcmConnOf(self)->_ClearCurrentErrorImpl(); })},
        {"_SetTaskError", _PyMethod(
                              "_SetTaskError",
                              [](h self, h bFatal_, h errMsg_, h errCode_) {
                                  AtcmConnOf(self)->_SetTaskError(_PyTruth(bFatal_), errMsg_, errCode_);
                              },
                              _PyAnyArg("bFatal_"), _PyAnyArg("errMsg_"), nb::arg("errCode_").none() = nb::none())},
        {"_SendXMsg", _PyMethod("_SendXMsg", [](h self, h xmsg_) { return AtcmConnOf(self)->_SendXMsg(xmsg_); },
                                _PyAnyArg("xmsg_"))},
        {"_TriggerQueueProcessing",
         _PyMethod("_TriggerQueueProcessing", [](h self, h bExt_) { return AtcmConnOf(self)->_TriggerQueueProcessing(bExt_); },
                   _PyAnyArg("bExtQueue_"))},
        _PyHookAttr("_ToString",
                    [](h self) -> nb::object {
                        const std::shared_ptr<_AppTaskConn> conn = AtcmConnOf(self);
                        if (conn->_isInvalid())
                            return self.type().attr("__name__");
                        return nb::str(conn->_AppTaskConn::_ToString().c_str());
                    }),
        _PyHookAttr("_CleanUp", [](h self) { AtcmConnOf(self)->_AppTaskConn::_CleanUp(); }),
        _PyStaticAttr("_ClsDepInjection", &AtcmClsDepInjection, _PyAnyArg("dinjCmd_"), _PyAnyArg("ak_"), _PyAnyArg("prfc_")),
        _PyStaticAttr("_SetPRFC", [](h ak_, h prfc_) { return _AppTaskConn::_SetPRFC(ak_, prfc_); }, _PyAnyArg("ak_"),
                      _PyAnyArg("prfc_")),
    };
    for (_PyAttr& ctl : _AppTaskConnCtlAttrs())
        attrs.push_back(std::move(ctl));
    for (const AtcmStateProperty& p : kAtcmStateProperties)
        attrs.push_back(_PyHookProperty(p.name, [test = p.test](h self) { return AtcmConnOf(self)->_IsXState(test); }));
    const nb::object cls = _MakePyClass(
        m_, {.name = "_AppTaskConn",
             .bases = nb::make_tuple(nb::module_::import_(kLcDelegateClientModule).attr("_LcDelegateClient"),
                                     nb::module_::import_(kIfXTasksModule).attr("_IUTaskConn")),
             .attrs = std::move(attrs)});
    _AppTaskConn::_SetPyClass(cls);
}

}  // namespace

VELMOR_MODULE(apptaskconn, m) {
    _BindModuleImports(m, kApptaskconnModuleBoundNames);
    BindAppTaskConn(m);
}
