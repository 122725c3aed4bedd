#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_kit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {
constexpr int kAtaDefaultSleepMS = 20;
constexpr double kAtaMSPerSecond = 1000.0;
}  // namespace

void _AppTaskAgentInit(nb::handle self_, nb::handle xti_, nb::handle xtCfg_) {
    nb::setattr(self_, kAppTaskAgentFields[0], nb::none());
    nb::setattr(self_, kAppTaskAgentFields[1], xti_);
    // The runtime's own app-task class: its attachment query is the C++ one.
    const nb::object ut = _AtClass(_EAtClass::eAppTask)(self_, xtCfg_);
    if (!_AppTaskIsConnected(ut)) {
        nb::setattr(self_, kAppTaskAgentFields[1], nb::none());
        return;
    }
    nb::setattr(self_, kAppTaskAgentFields[0], ut);
}

nb::object _AppTaskAgentUT(nb::handle self_) { return _AtSlot(self_, kAppTaskAgentFields[0]); }

nb::object _AppTaskAgentXtInst(nb::handle self_) { return nb::getattr(self_, _RblName(kAppTaskAgentFields[1]), nb::none()); }

nb::object _AppTaskAgentSelfCheckSleep(nb::handle self_, nb::handle sleepTime_) {
    if (_AppTaskAgentUT(self_).is_none())
        return nb::bool_(false);
    nb::object value = sleepTime_.is_none() ? nb::int_(kAtaDefaultSleepMS) : nb::borrow(sleepTime_);
    if (PyFloat_Check(value.ptr()))
        value = nb::int_(value * nb::float_(kAtaMSPerSecond));  // truncates; inf and nan raise, as the host does
    long long ms = 0;
    if (!PyLong_Check(value.ptr()) || !(value > nb::int_(0)) || !nb::try_cast(nb::int_(value), ms, false)) {
        logapi::_LogErrorEC(_EFwErrorCode::UE_00257, _AtFormat(_EFwPhraseID::eLogMsg_AppTaskAgent_TID_001, value.type().attr("__name__")));
        return nb::bool_(false);
    }
    const nb::object first = self_.attr("SelfCheck")();
    if (!_PyTruth(first))
        return first;
    _TaskKit::SleepMS(ms);
    return self_.attr("SelfCheck")();
}

}  // namespace velmor
