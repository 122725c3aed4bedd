#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty_envoy.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty_entities.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// At the finalize of the full IPC scope, registers the token manager of the process
// exchange with the runtime configuration's policy on exception tracking of child
// processes. True when a guide is registered afterwards, or when the step asks for
// nothing here.
bool LinkDutyApplyProcessExchange(_ELcScope tgtScope_, _EDepInjCmd dinjCmd_) {
    if (tgtScope_ != _ELcScope::eFullIPC || dinjCmd_ != _EDepInjCmd::eFinalize)
        return true;
    const bool trackingDisabled = _FwRteSetup::_GetInstance()->_isExceptionTrackingOfChildProcessesDisabled();
    const bool injected = _PxsTokenMgrDepInjection(nb::cast(dinjCmd_), trackingDisabled);
    return injected || !_PxsRegisteredGuide().is_none();
}

}  // namespace

std::shared_ptr<_SSDeputyIPC> _SSDeputyIPC::Create(long long ppass_) {
    auto deputy = std::make_shared<_SSDeputyIPC>(ppass_);
    deputy->_Construct(_ESubSysID::eIPC, _ELcScope::eFullIPC);
    return deputy;
}

bool _SSDeputyIPC::_ProcDeputyCmd(std::optional<_ELcScope> tgtScope_, std::optional<_EDepInjCmd> dinjCmd_,
                                  const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_) {
    if (!tgtScope_ || !dinjCmd_)
        return false;
    const auto cfg = std::dynamic_pointer_cast<_SSConfigIPC>(subsysCfg_);
    _AttachScope attached;
    try {
        // The token manager first: the process manager's links create tokens.
        return LinkDutyApplyProcessExchange(*tgtScope_, *dinjCmd_) &&
               _SSDeputyIPCApplyStep(*tgtScope_, *dinjCmd_, cfg.get());
    } catch (const nb::python_error& err) {
        // The scope step must end as a value: its caller records the deputy as failed.
        vlogapi::_XLogFatalEC(_EFwErrorCode::VFE_00005, std::string(err.what()));
        return false;
    }
}

// The face carries the one C++ deputy, so a host caller runs the same steps as the
// deputy supervisor does.
void _BindSSDeputyIPC(nb::module_& m_) {
    using h = nb::handle;
    (void)_MakePyClass(
        m_, {.name = "_SSDeputyIPC",
             .bases = nb::make_tuple(_LcSSysEnvoyClass()),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h ppass) {
                                            const std::optional<long long> pass = _PyOwnerPass(ppass);
                                            _InitLcSSysEnvoyFace(self, pass, std::make_shared<_SSDeputyIPC>(pass.value_or(0)),
                                                                 _ESubSysID::eIPC, _ELcScope::eFullIPC);
                                        },
                                        nb::arg("ppass_").none(), _PyLockSelf)},
                       _PyHookAttr(
                           "_ProcDeputyCmd",
                           [](h self, h tgtScope, h dinjCmd, h subsysCfg) {
                               const auto deputy = _FwObjectOrRaise<_SSDeputyIPC>(self, "_SSDeputyIPC");
                               return deputy->_SSDeputyIPC::_ProcDeputyCmd(_MemberOf<_ELcScope>(tgtScope),
                                                                            _MemberOf<_EDepInjCmd>(dinjCmd),
                                                                            _FwObjectOf<_FwSSysConfigBase>(subsysCfg));
                           },
                           nb::arg("tgtScope_").none(), nb::arg("dinjCmd_").none(), nb::arg("subsysCfg_").none())},
             .slots = nb::tuple()});
}

}  // namespace velmor
