#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_encl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

bool _SSDeputyIPCApplyProcessExchange(nb::handle tgtScope_, nb::handle dinjCmd_) {
    if (!_PyTruth(tgtScope_.attr("isFullIPC")) || !_PyTruth(dinjCmd_.attr("isFinalize")))
        return true;
    const bool trackingDisabled = _FwRteSetup::_GetInstance()->_isExceptionTrackingOfChildProcessesDisabled();
    const bool injected = _PxsTokenMgrDepInjection(dinjCmd_, trackingDisabled);
    return injected || !_PxsRegisteredGuide().is_none();
}

bool _SSDeputyIPCApplyTaskManager(nb::handle tgtScope_, nb::handle dinjCmd_) {
    if (_PyTruth(tgtScope_.attr("isPreIPC")) && _PyTruth(dinjCmd_.attr("isInject"))) {
        if (_TaskDirectorImpl::_theTMgrImpl())
            return true;  // built already, by whoever came first
        _AutoEnclosedThreadsBag::_DepInjection(_EDepInjCmd::eInject);
        return _TDirPyClsDepInjection(_EDepInjCmd::eInject);
    }
    if (_PyTruth(tgtScope_.attr("isIdle")) && _PyTruth(dinjCmd_.attr("isDeInject")))
        return _TDirPyClsDepInjection(_EDepInjCmd::eDeInject);
    return true;
}

void _BindSSDeputyIPC(nb::module_& m_) {
    using h = nb::handle;
    (void)_MakePyClass(
        m_, {.name = "_SSDeputyIPC",
             .bases = nb::make_tuple(_LcSSysEnvoyClass()),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h ppass) {
                                            const std::optional<long long> pass = _PyOwnerPass(ppass);
                                            _InitLcSSysEnvoyFace(self, pass, _NewPyLcSSysEnvoy(pass.value_or(0)),
                                                                 _ESubSysID::eIPC, _ELcScope::eFullIPC);
                                        },
                                        nb::arg("ppass_").none(), _PyLockSelf)},
                       {"_ProcDeputyCmd", _PyMethod("_ProcDeputyCmd",
                                                    [](h, h tgtScope, h dinjCmd, h subsysCfg) {
                                                        _LcFailureInjectSilentMode(dinjCmd, subsysCfg);
                                                        return _SSDeputyIPCApplyTaskManager(tgtScope, dinjCmd) &&
                                                               _SSDeputyIPCApplyProcessExchange(tgtScope, dinjCmd);
                                                    },
                                                    nb::arg("tgtScope_").none(), nb::arg("dinjCmd_").none(),
                                                    nb::arg("subsysCfg_").none())}},
             .slots = nb::tuple()});
}

}  // namespace velmor
