#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty_envoy.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/detach_scope.hpp"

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

std::shared_ptr<_SSDeputyIPC> _SSDeputyIPC::Create(long long ppass_) {
    auto deputy = std::make_shared<_SSDeputyIPC>(ppass_);
    deputy->_Construct(_ESubSysID::eIPC, _ELcScope::eFullIPC);
    return deputy;
}

bool _SSDeputyIPC::_ProcDeputyCmd(std::optional<_ELcScope> tgtScope_, std::optional<_EDepInjCmd> dinjCmd_,
                                  const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_) {
    if (!tgtScope_ || !dinjCmd_)
        return false;
    if (IsInject(*dinjCmd_))
        if (const auto cfg = std::dynamic_pointer_cast<_SSConfigIPC>(subsysCfg_))
            _LcFailure::_DepInjection(*dinjCmd_, cfg->isSilentFwLogLevel());
    _AttachScope attached;
    try {
        const nb::object tgt = nb::cast(*tgtScope_);
        const nb::object cmd = nb::cast(*dinjCmd_);
        return _SSDeputyIPCApplyTaskManager(tgt, cmd) && _SSDeputyIPCApplyProcessExchange(tgt, cmd);
    } catch (const nb::python_error& err) {
        // The scope step must end as a value: its caller records the deputy as failed.
        vlogapi::_XLogFatalEC(_EFwErrorCode::VFE_00005, std::string(err.what()));
        return false;
    }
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
