// The lifecycle manager's join of the framework and its joins of tasks and processes.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"

namespace nb = nanobind;

namespace velmor {

nb::object _LcManager::_JoinFW() { return nb::bool_(true); }

nb::object _LcManager::_JoinTasks(nb::handle tasks_, nb::handle timeout_) {
    (void)tasks_;
    (void)timeout_;
    return _FwApiNoJoinPair();
}

nb::object _LcManager::_JoinProcesses(nb::handle procs_, nb::handle timeout_) {
    (void)procs_;
    (void)timeout_;
    return _FwApiNoJoinPair();
}

nb::object _LcManager::_TerminateProcesses(nb::handle procs_) {
    (void)procs_;
    return nb::int_(0);
}

bool _LcManager::JoinFW_(bool bInternalRequest_) {
    (void)bInternalRequest_;
    return _LcFailure::IsLcErrorFree();
}

nb::object _LcManager::JoinXUnits_(bool bTasks_, nb::handle xunits_, nb::handle timeout_) {
    (void)bTasks_;
    (void)xunits_;
    (void)timeout_;
    return _FwApiNoJoinPair();
}

}  // namespace velmor
