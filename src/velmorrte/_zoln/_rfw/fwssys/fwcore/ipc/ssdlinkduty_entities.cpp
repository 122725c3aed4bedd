#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ssdlinkduty_entities.hpp"

#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_encl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_sthread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zolng/_rfwg/gbind_xtor_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <ranges>

namespace nb = nanobind;

namespace velmor {
namespace {

using IpcEntity = _EIpcConfigEntityID;
// An entity's action: bUndo_ false applies it with the step's command, true undoes it.
using IpcEntityAction = bool (*)(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC* cfg_);

bool IpcCleanFwsTable(_EDepInjCmd, bool bUndo_, const _SSConfigIPC*) {
    if (!bUndo_)
        _CFwsTable::_CleanUpTable();
    return true;
}

bool IpcCleanClusterMap(_EDepInjCmd, bool, const _SSConfigIPC*) {
    _MsgClusterMap::_DepInjection(_EDepInjCmd::eDeInject);  // cleared on the way up and down
    return true;
}

// The services still registered at the end are cleaned up before the table is emptied,
// in reverse id order: their singletons would otherwise outlive the run, and a later
// start in the same process would find them and fail to build its own. One whose task
// still runs (a shutdown that did not end it) is left alone.
void IpcReleaseFwsTable() {
    {
        const _AttachScope attached;
        const std::vector<std::shared_ptr<_IFwsMember>> left = attached.canRun() ? _CFwsTable::_HMDivCC()
                                                                                  : std::vector<std::shared_ptr<_IFwsMember>>();
        for (const std::shared_ptr<_IFwsMember>& svc : left | std::views::reverse) {
            PyObject* ref = svc->_fwsFace();
            if (ref == nullptr)
                continue;
            const nb::object face = nb::steal(ref);
            try {
                if (!_PyTruth(face.attr("isRunning")))
                    (void)face.attr("CleanUp")();
            } catch (nb::python_error& e) {
                e.discard_as_unraisable("a framework service's clean-up at the end");
            }
        }
    }
    _CFwsTable::_CleanUpTable();
}

// Undone by emptying: a service that unregisters later finds no entry and changes nothing.
// With timers off the timer manager is no service of the process: the main service
// would otherwise ask the placeholder timer class for it.
bool IpcDefineFwsTable(_EDepInjCmd, bool bUndo_, const _SSConfigIPC*) {
    if (bUndo_) {
        IpcReleaseFwsTable();
        return true;
    }
    if (!_FwSSCommon::_IsSubsysTmrDisabled()) {
        _CFwsTable::_InitTable();
        return true;
    }
    std::vector<std::optional<_EFwsID>> ids;
    for (const _EnumEntry& e : _EnumTable<_EFwsID>::entries)
        if (static_cast<_EFwsID>(e.value) != _EFwsID::eFwsTmrMgr)
            ids.emplace_back(static_cast<_EFwsID>(e.value));
    _CFwsTable::_InitTable(ids);
    return true;
}

bool IpcLockResGuard(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC* cfg_) {
    const bool bEnabled = !bUndo_ && (cfg_ ? cfg_->isLockResourceGuardEnabled().value_or(false)
                                           : _SSConfigIPC::kLockResourceGuardEnabled);
    _LockResourceBase::_DepInjection(bUndo_ ? _EDepInjCmd::eDeInject : dinjCmd_, bEnabled);
    return _LockResGuard::_ClsDepInjection(bUndo_ ? _EDepInjCmd::eDeInject : dinjCmd_);
}

bool IpcTaskIDs(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC*) {
    _TaskKit::_DepInjection(bUndo_ ? _EDepInjCmd::eDeInject : dinjCmd_);
    return true;
}

bool IpcLcMonitorRunCycle(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC* cfg_) {
    if (bUndo_)
        return _TaskXSheet::_ClsDepInjection(_EDepInjCmd::eDeInject, nb::none());
    const int pause = cfg_ ? cfg_->lcMonCyclicRunPauseTimespanMS().value_or(0) : _SSConfigIPC::kLcMonCyclicRunPauseTimespanMS;
    return _TaskXSheet::_ClsDepInjection(dinjCmd_, nb::int_(pause));
}

bool IpcEnclosedThreadsBag(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC*) {
    _AutoEnclosedThreadsBag::_DepInjection(bUndo_ ? _EDepInjCmd::eDeInject : dinjCmd_);
    return true;
}

// The start-up thread is the calling one from here on: the guard thread that runs the
// start-up, on which the task manager is built next.
bool IpcStartupThread(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC*) {
    if (bUndo_)
        _StartupThread::_DepInjection(_EDepInjCmd::eDeInject, nb::none());
    else
        _StartupThread::_DepInjection(dinjCmd_, nb::bool_(false));
    return true;
}

bool IpcTaskManager(_EDepInjCmd, bool bUndo_, const _SSConfigIPC*) {
    if (bUndo_)
        return _TDirPyClsDepInjection(_EDepInjCmd::eDeInject);
    if (_TaskDirectorImpl::_theTMgrImpl())
        return true;  // built already, by whoever came first
    return _TDirPyClsDepInjection(_EDepInjCmd::eInject);
}

// The connections of application tasks take their lifecycle delegate from the task
// manager, which the host class hands out; the key is the connection class's.
bool IpcXTaskConnProvider(_EDepInjCmd, bool bUndo_, const _SSConfigIPC*) {
    (void)nb::module_::import_(modpath::apptaskconn);  // binds the class the key is derived from
    const nb::object key = nb::int_(_AppTaskConn::_CallerKey());
    const nb::object provider = bUndo_ ? nb::none() : nb::module_::import_(modpath::taskdirectorimpl).attr("_TaskDirectorImpl");
    return _AppTaskConn::_SetPRFC(key, provider);
}

bool IpcLcResultSilentMode(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC* cfg_) {
    if (!bUndo_)
        _LcFailure::_DepInjection(dinjCmd_, cfg_ && cfg_->isSilentFwLogLevel());
    return true;
}

nb::object IpcProcManagerInstance(bool bCreate_) {
    return nb::module_::import_(modpath::svcprocdirector).attr("_SvcProcDirector").attr("_GetInstance")(nb::arg("bCreate_") = bCreate_);
}

// The process manager every child-process link registers with: injected once, when the
// service is defined and none was injected before, and withdrawn on the way down. The
// service is the singleton the main service takes over later, made here if needed; one
// the main service did not release is released with the withdrawal, before the service
// table it is entered in goes.
bool IpcProcManager(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC*) {
    const std::string_view form = _XProcessLink::_PmiForm();
    if (bUndo_) {
        if (form != "manager")
            return true;
        const bool withdrawn = _XProcessLink::_ClsDepInjection(_EDepInjCmd::eDeInject, _XProcessLink::_CallerKey(), nb::none());
        if (const nb::object pm = IpcProcManagerInstance(false); !pm.is_none())
            (void)pm.attr("CleanUp")();
        return withdrawn;
    }
    if (form != "none" || !_CFwsTable::_IsDefinedFws(_EFwsID::eSvcProcDirector))
        return true;
    const nb::object pm = IpcProcManagerInstance(true);
    return !pm.is_none() && _XProcessLink::_ClsDepInjection(dinjCmd_, _XProcessLink::_CallerKey(), pm);
}

// The API gate last: its finalize injection fills the registry's first stage,
// publishes the executor and builds the declaration table. Nothing undoes it.
bool IpcApiXtorSetUp(_EDepInjCmd dinjCmd_, bool bUndo_, const _SSConfigIPC*) {
    if (!bUndo_)
        (void)_HCAAFHDepInjection(dinjCmd_);  // false only for commands it ignores
    return true;
}

struct IpcEntityRow {
    IpcEntity id;
    _ELcScope scope;         // the scope whose entering applies it
    IpcEntityAction action;  // null: its target is not built yet
};

// In application order; undone in reverse.
constexpr IpcEntityRow kIpcEntities[] = {
    {IpcEntity::eAbsFwService__CleanFwsTable, _ELcScope::ePreIPC, &IpcCleanFwsTable},
    {IpcEntity::eMessageClusterMap__CleanMap, _ELcScope::ePreIPC, &IpcCleanClusterMap},
    {IpcEntity::eAbsFwService__DefineFwsTable, _ELcScope::ePreIPC, &IpcDefineFwsTable},
    {IpcEntity::eLockResourcesGuard__Singleton, _ELcScope::ePreIPC, &IpcLockResGuard},
    {IpcEntity::eTaskID__Defines, _ELcScope::ePreIPC, &IpcTaskIDs},
    {IpcEntity::eExecutionProfile__LcMonitorRunCycle, _ELcScope::ePreIPC, &IpcLcMonitorRunCycle},
    {IpcEntity::eAutoEnclosedThreadsBag, _ELcScope::ePreIPC, &IpcEnclosedThreadsBag},
    {IpcEntity::eStartupThread__Singleton, _ELcScope::ePreIPC, &IpcStartupThread},
    {IpcEntity::eLcFailure__LcResultSilentMode, _ELcScope::ePreIPC, &IpcLcResultSilentMode},
    {IpcEntity::eTaskManager__Singleton, _ELcScope::eSemiIPC, &IpcTaskManager},
    {IpcEntity::eXTaskConn__PRFC, _ELcScope::eFullIPC, &IpcXTaskConnProvider},
    {IpcEntity::eXProcConn__PMI, _ELcScope::eFullIPC, &IpcProcManager},
    {IpcEntity::eFwApi__ConnAccessLock, _ELcScope::eFullIPC, nullptr},
    {IpcEntity::eFwApiImplShare__AccessLock, _ELcScope::eFullIPC, nullptr},
    {IpcEntity::eApiXtorHelper__SetUp, _ELcScope::eFullIPC, &IpcApiXtorSetUp},
};

bool IpcApply(_ELcScope scope_, _EDepInjCmd dinjCmd_, const _SSConfigIPC* cfg_) {
    for (const IpcEntityRow& row : kIpcEntities)
        if (row.scope == scope_ && row.action && !row.action(dinjCmd_, false, cfg_))
            return false;
    return true;
}

// Every entity above tgtScope_ is undone, even after one failed: a later step down must
// not find a half-undone subsystem.
bool IpcUndoAbove(_ELcScope tgtScope_, const _SSConfigIPC* cfg_) {
    bool bAllUndone = true;
    for (const IpcEntityRow& row : kIpcEntities | std::views::reverse)
        if (static_cast<int>(row.scope) > static_cast<int>(tgtScope_) && row.action)
            bAllUndone = row.action(_EDepInjCmd::eDeInject, true, cfg_) && bAllUndone;
    return bAllUndone;
}

}  // namespace

bool _SSDeputyIPCApplyStep(_ELcScope tgtScope_, _EDepInjCmd dinjCmd_, const _SSConfigIPC* cfg_) {
    if (IsDeInject(dinjCmd_))
        // The step down to PreIPC undoes the PreIPC entities too: the deputy takes no part
        // in the step to Idle.
        return IpcUndoAbove(tgtScope_ == _ELcScope::eSemiIPC ? _ELcScope::eSemiIPC : _ELcScope::eIdle, cfg_);
    if (dinjCmd_ == _EDepInjCmd::eFinalize)
        return tgtScope_ != _ELcScope::eFullIPC || IpcApply(_ELcScope::eFullIPC, dinjCmd_, cfg_);
    // FullIPC's own entities wait for its finalize: the proxy and the services exist then.
    if (tgtScope_ == _ELcScope::eFullIPC)
        return true;
    return IpcApply(tgtScope_, dinjCmd_, cfg_);
}

}  // namespace velmor
