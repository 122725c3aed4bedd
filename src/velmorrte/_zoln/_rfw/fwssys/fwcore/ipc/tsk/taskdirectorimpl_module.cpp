// The module taskdirectorimpl: the names it takes from its neighbours, the task table's
// row _TaskEntry and the task manager _TaskDirectorImpl, a _TaskManager whose operations
// run in C++. Tasks cross as their host objects; until the task seam has a Python class
// of its own, the framework tasks the host can hand in are the thread-kind tasks of
// corethread. Profiles, pre-check objects and app-task connections are read through the
// adapters of taskdirectorimpl_py.hpp.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskprf.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretaskerror.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <vector>

namespace nb = nanobind;

namespace {

using h = nb::handle;
using velmor::_TaskDirectorImpl;
using velmor::_TaskEntry;

// The names the module binds at load, in order. The framework task and the app-task
// runnable land after this module: bound at their first use. C++ goes through none.
namespace modpath = velmor::modpath;
constexpr velmor::_ModuleImport kTDirPyNames[] = {
    {"_PyOrderedDict", "collections", "OrderedDict"},
    {"ITaskException", "velmorrte.api", "ITaskException"},
    {"_ssshare", modpath::fwsscommon},
    {"_IUTaskConn", modpath::ifxtasks, "_IUTaskConn"},
    {"_ITMgrImpl", modpath::iftdirectorimpl, "_ITMgrImpl"},
    {"_ITTMgr", modpath::ifxtasks, "_ITTMgr"},
    {"logapi", modpath::logapi},
    {"vlogapi", modpath::vlogapi},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_Mutex", modpath::lockres, "_Mutex"},
    {"_BinarySemaphore", modpath::lockres, "_BinarySemaphore"},
    {"_AbsCoreTask", modpath::acoretask, "_AbsCoreTask"},
    {"_EATaskActID", modpath::ataskact, "_EATaskActID"},
    {"_ATaskActPreCheck", modpath::ataskact, "_ATaskActPreCheck"},
    {"_CoreTask", modpath::coretask, "_CoreTask", true},
    {"_ETaskSelfCheckResultID", modpath::taskkit, "_ETaskSelfCheckResultID"},
    {"_CoreThread", modpath::corethread, "_CoreThread"},
    {"_TaskManager", modpath::taskdirector, "_TaskManager"},
    {"_CoreTaskProfile", modpath::coretaskprf, "_CoreTaskProfile"},
    {"_TaskPhase", modpath::taskphase, "_TaskPhase"},
    {"_CoreThreadProfile", modpath::corethreadprf, "_CoreThreadProfile"},
    {"_TaskKit", modpath::taskkit, "_TaskKit"},
    {"_ETaskRightFlag", modpath::taskkit, "_ETaskRightFlag"},
    {"_EFwApiBookmarkID", modpath::taskkit, "_EFwApiBookmarkID"},
    {"_AutoEnclosedThreadsBag", modpath::taskkit, "_AutoEnclosedThreadsBag"},
    {"_PyThread", modpath::taskkit, "_PyThread"},
    {"_ELcCompID", modpath::lcconsts, "_ELcCompID"},
    {"_LcDelegateClient", modpath::lcdelegateclient, "_LcDelegateClient"},
    {"_LcMonitorImpl", modpath::lcwatchimpl, "_LcMonitorImpl", true},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"override", modpath::basekinds, "override"},
    {"_AbsFwProfile", modpath::basekinds2, "_AbsFwProfile"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EMessagePeer", modpath::msgconsts, "_EMessagePeer"},
    {"_AppTaskRbl", modpath::apptaskrbl, "_AppTaskRbl", true},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_VmoXcpRootBase", modpath::vmoexception, "_VmoXcpRootBase"},
    {"_VmoBaseException", modpath::vmoexception, "_VmoBaseException"},
    {"_EFwPhraseID", modpath::fwtdbcore, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
};

velmor::_PyProcessRef TDirPyEntryClass;
std::shared_ptr<_TaskDirectorImpl> TDirPyMgrOf(h self_) {
    auto mgr = std::dynamic_pointer_cast<_TaskDirectorImpl>(velmor::_CppOf<velmor::_ITTMgr>(self_));
    if (!mgr)
        throw nb::type_error("_TaskDirectorImpl: the object carries no task manager");
    return mgr;
}

std::shared_ptr<_TaskEntry> TDirPyEntryOf(h self_) {
    return velmor::_CppOf<_TaskEntry>(self_);
}

// An integer of any size as a task id; none for anything else or beyond 64 bits.
std::optional<long long> TDirPyIntegerID(h id_) {
    if (!PyLong_Check(id_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(id_.ptr(), &overflow);
    if (overflow != 0)
        return std::nullopt;
    return v;
}

// The framework task a host object stands for; null for anything else.
std::shared_ptr<velmor::_AbsCoreTask> TDirPyFwTaskOf(h task_) {
    return velmor::_CppOf<velmor::_CoreThread>(task_);
}

nb::object TDirPyErrorFace(const std::shared_ptr<velmor::_CoreTaskError>& error_) {
    return velmor::_FaceOf(error_, velmor::_CoreTaskErrorClass());
}

nb::object TDirPyOptionalText(const std::optional<std::string>& text_) {
    return text_ ? nb::str(text_->c_str()) : nb::none();
}
nb::object TDirPyOptionalInt(const std::optional<long long>& v_) {
    return v_ ? nb::int_(*v_) : nb::none();
}

// ---- _TaskEntry.

// A row for anything but a framework task is cleaned up at once.
void TDirPyEntryInit(h self_, h taskInst_) {
    (void)velmor::_AbsSlotsObjectClass().attr("__init__")(self_);
    std::shared_ptr<velmor::_AbsCoreTask> task = TDirPyFwTaskOf(taskInst_);
    if (!task)
        velmor::logapi::_LogBadUseEC(velmor::_EFwErrorCode::FE_00103);
    const bool bTask = task != nullptr;
    velmor::_AttachCpp<_TaskEntry>(self_, std::make_shared<_TaskEntry>(std::move(task)));
    if (!bTask)
        (void)self_.attr("CleanUp")();
}

// A property of the row that answers neutrally for a row without one.
template <class F>
nb::object TDirPyEntryProperty(F f_) {
    return velmor::_PyProperty([f_](h self) -> nb::object {
        const std::shared_ptr<_TaskEntry> row = TDirPyEntryOf(self);
        return row ? f_(*row) : nb::none();
    });
}

velmor::_PyAttrs TDirPyEntryAttrs() {
    using velmor::_PyMethod;
    return {
        {"__init__", _PyMethod("__init__", &TDirPyEntryInit, nb::arg("taskInst_").none())},
        {"teTaskID", TDirPyEntryProperty([](const _TaskEntry& e_) { return TDirPyOptionalInt(e_.teTaskID()); })},
        {"teTaskName", TDirPyEntryProperty([](const _TaskEntry& e_) { return TDirPyOptionalText(e_.teTaskName()); })},
        {"teTaskEmblem", TDirPyEntryProperty([](const _TaskEntry& e_) { return velmor::_PyTaskEmblemOf(e_.teTaskEmblem()); })},
        {"teTaskInst", TDirPyEntryProperty([](const _TaskEntry& e_) { return velmor::_PyTaskOf(e_.teTaskInst()); })},
        {"teIsAutoEnclosedEntry", TDirPyEntryProperty([](const _TaskEntry& e_) { return nb::bool_(e_.teIsAutoEnclosedEntry()); })},
        {"teIsJoinableEntry", TDirPyEntryProperty([](const _TaskEntry& e_) {
             const auto host = velmor::_TDirPyHost();
             return nb::bool_(e_.teIsJoinableEntry(host->CurThreadUID(), host->StartupThreadUID()));
         })},
        {"teIsXTaskEntry", TDirPyEntryProperty([](const _TaskEntry& e_) { return nb::bool_(e_.teIsXTaskEntry()); })},
        // The app-task agents are not reachable through the task seam yet.
        {"teUTAgent", TDirPyEntryProperty([](const _TaskEntry&) { return nb::none(); })},
        // Hooks of the object protocol: CleanUp and ToString of the base run them.
        velmor::_PyHookAttr("_CleanUp", [](h self) {
            std::shared_ptr<velmor::_AbsCoreTask> dropped;
            if (const auto row = TDirPyEntryOf(self))
                dropped = row->CleanUp();
        }),
        velmor::_PyHookAttr("_ToString",
                            [](h self, h bPrintNID, h bPrintUID) -> nb::object {
                                const auto row = TDirPyEntryOf(self);
                                return row ? TDirPyOptionalText(row->_ToString(velmor::_PyTruth(bPrintNID), velmor::_PyTruth(bPrintUID)))
                                           : nb::none();
                            },
                            nb::arg("bPrintNID_").none() = false, nb::arg("bPrintUID_").none() = false),
    };
}

// ---- _TaskDirectorImpl.

bool TDirPyClsDepInjection(h dinjCmd_) {
    const std::optional<long long> cmd = TDirPyIntegerID(dinjCmd_);
    const bool deInject = cmd == static_cast<long long>(velmor::_EDepInjCmd::eDeInject);
    return velmor::_TDirPyClsDepInjection(deInject ? velmor::_EDepInjCmd::eDeInject : velmor::_EDepInjCmd::eInject);
}

nb::object TDirPyTask(h self_, h taskID_, h bDoWarn_, bool bEmblem_) {
    const auto mgr = TDirPyMgrOf(self_);
    const std::optional<long long> id = TDirPyIntegerID(taskID_);
    if (!id || mgr->_isApiNotAvailable())
        return nb::none();
    if (bEmblem_)
        return velmor::_PyTaskEmblemOf(mgr->_GetTaskEmblem(*id, velmor::_PyTruth(bDoWarn_)));
    return velmor::_PyTaskOf(mgr->_GetTask(*id, velmor::_PyTruth(bDoWarn_)));
}

nb::object TDirPyXTasks(h self_, h bRunningOnly_, h bJoinableOnly_, h bUID_, h lstUIDs_) {
    std::optional<std::vector<long long>> uids;
    if (!lstUIDs_.is_none()) {
        uids.emplace();
        for (h item : lstUIDs_)
            if (const auto id = TDirPyIntegerID(item))
                uids->push_back(*id);
            else
                uids->push_back(velmor::_TaskKit::GetInvalidTaskID());
    }
    const auto mgr = TDirPyMgrOf(self_);
    if (mgr->_isInvalid())
        return nb::make_tuple(nb::list(), nb::none());
    return mgr->_GetXTasks(velmor::_PyTruth(bRunningOnly_), velmor::_PyTruth(bJoinableOnly_), velmor::_PyTruth(bUID_), uids);
}

nb::object TDirPyAddTaskEntry(h self_, h taskInst_, h bRemoveAutoEnclTE_) {
    const auto mgr = TDirPyMgrOf(self_);
    if (mgr->_isInvalid())
        return nb::none();
    const auto task = TDirPyFwTaskOf(taskInst_);
    if (!task) {
        velmor::vlogapi::_LogOEC(true, velmor::_EFwErrorCode::VFE_00274);
        return nb::none();
    }
    return TDirPyOptionalInt(mgr->_AddTaskEntryUID(task, velmor::_PyTruth(bRemoveAutoEnclTE_)));
}

void TDirPyDetachTask(h self_, h taskInst_, h cleanup_) {
    const auto mgr = TDirPyMgrOf(self_);
    if (mgr->_isInvalid())
        return;
    const auto task = TDirPyFwTaskOf(taskInst_);
    if (!task) {
        velmor::vlogapi::_LogOEC(true, velmor::_EFwErrorCode::VFE_00275);
        return;
    }
    mgr->_DetachTask(task, velmor::_PyTruth(cleanup_));
}

// ---- Operations on tasks. A caller's pre-check object is updated and handed on, never
// cleaned up; any other object counts as none.

// A task id that is no integer is bad use, as its report says (which may raise).
std::optional<long long> TDirPyOpTaskID(h taskID_) {
    const std::optional<long long> id = TDirPyIntegerID(taskID_);
    if (!id)
        velmor::logapi::_LogBadUseEC(velmor::_EFwErrorCode::FE_00103);
    return id;
}

std::shared_ptr<velmor::_ATaskActPreCheck> TDirPyPreCheck(h tskOpPCheck_) {
    return velmor::_ATaskActPreCheckOf(tskOpPCheck_);
}

std::optional<bool> TDirPyStartFlag(h bStart_) {
    return velmor::_PyTruthOrNone(bStart_);
}

// A wait bound: none for None; false when the object is no timeout (after its report).
bool TDirPyTimeout(h timeout_, std::optional<velmor::_Timeout>& out_) {
    if (timeout_.is_none())
        return true;
    out_ = velmor::_PyTakeWaitTimeout(timeout_);
    return out_.has_value();
}

bool TDirPyStartTask(h self_, h taskID_, h tskOpPCheck_, h bSkipPrecheck_) {
    const auto mgr = TDirPyMgrOf(self_);
    const std::optional<long long> id = TDirPyIntegerID(taskID_);
    return id && mgr->_StartTask(*id, TDirPyPreCheck(tskOpPCheck_), velmor::_PyTruth(bSkipPrecheck_));
}

bool TDirPyStopTask(h self_, h taskID_, h bCancel_, h bRemoveTask_, h tskOpPCheck_) {
    const auto mgr = TDirPyMgrOf(self_);
    if (mgr->_isApiNotAvailable())
        return false;
    const std::optional<long long> id = TDirPyOpTaskID(taskID_);
    return id && mgr->_StopTask(*id, velmor::_PyTruth(bCancel_), velmor::_PyTruth(bRemoveTask_), TDirPyPreCheck(tskOpPCheck_));
}

bool TDirPyJoinTask(h self_, h taskID_, h timeout_, h tskOpPCheck_, h curTask_) {
    const auto mgr = TDirPyMgrOf(self_);
    const std::optional<long long> id = TDirPyIntegerID(taskID_);
    if (!id)
        return !mgr->_isApiNotAvailable();  // no such task: nothing to join
    std::optional<velmor::_Timeout> timeout;
    if (!TDirPyTimeout(timeout_, timeout))
        return false;
    return mgr->_JoinTask(*id, timeout ? &*timeout : nullptr, TDirPyPreCheck(tskOpPCheck_), TDirPyFwTaskOf(curTask_));
}

nb::object TDirPySelfCheckTask(h self_, h taskID_) {
    const auto mgr = TDirPyMgrOf(self_);
    const std::optional<long long> id = TDirPyIntegerID(taskID_);
    return nb::cast(id ? mgr->_SelfCheckTask(*id).value_or(velmor::_ETaskSelfCheckResultID::eScrStop)
                       : velmor::_ETaskSelfCheckResultID::eScrStop);
}

nb::list TDirPyStopAllTasks(h self_, h bCleanupStoppedTasks_, h lstSkipTaskIDs_) {
    const auto mgr = TDirPyMgrOf(self_);
    std::optional<std::vector<long long>> skip;
    if (!lstSkipTaskIDs_.is_none()) {
        skip.emplace();
        for (h item : lstSkipTaskIDs_)
            if (const auto id = TDirPyIntegerID(item))
                skip->push_back(*id);
    }
    nb::list tasks;
    for (const std::shared_ptr<velmor::_AbsCoreTask>& task : mgr->_StopAllTaskList(velmor::_PyTruth(bCleanupStoppedTasks_), skip))
        tasks.append(velmor::_PyTaskOf(task));
    return tasks;
}

// ---- Creation. The precheck reads the host thread the request names (enclHThrd_, else
// the one of tpAttrs_); a task without a profile gets one built of the loose arguments.

nb::object TDirPyCreateTask(h self_, h fwtPrf_, h rbl_, h taskName_, h enclHThrd_, h rmask_, h delayedStartMS_, h args_,
                            h kwargs_, h tpAttrs_, h bStart_, h tskOpPCheck_) {
    const auto mgr = TDirPyMgrOf(self_);
    const std::unique_ptr<velmor::_TDirProfile> given = velmor::_TDirProfileOfPy(fwtPrf_);
    const nb::object requestThread = velmor::_TDirRequestThreadOfPy(enclHThrd_, tpAttrs_);
    const auto buildAdHoc = [&]() -> std::unique_ptr<velmor::_TDirProfile> {
        velmor::_CoreTaskProfileArgs loose;
        loose.rbl = rbl_;
        loose.taskName = taskName_;
        loose.rmask = rmask_;
        loose.delayedStartMS = delayedStartMS_;
        loose.enclHThrd = enclHThrd_;
        loose.args = args_;
        loose.kwargs = kwargs_;
        loose.tpAttrs = tpAttrs_;
        return velmor::_TDirProfileOfPy(velmor::_CoreTaskProfile::_Create(loose));
    };
    return TDirPyOptionalInt(mgr->_CreateTask(given.get(), buildAdHoc, velmor::_TDirThreadUIDOfPy(requestThread),
                                              TDirPyStartFlag(bStart_), TDirPyPreCheck(tskOpPCheck_)));
}

// The connection is not read here: a thread-kind task of the stand-in is made of its
// thread profile, the host thread to enclose or the target.
nb::object TDirPyCreateThread(h self_, h fwthrdPrf_, h, h taskName_, h enclHThrd_, h bStart_, h thrdTgtCIF_, h args_, h kwargs_,
                              h tpAttrs_, h tskOpPCheck_) {
    const auto mgr = TDirPyMgrOf(self_);
    const std::unique_ptr<velmor::_TDirProfile> given = velmor::_TDirProfileOfPy(fwthrdPrf_);
    const nb::object requestThread = velmor::_TDirRequestThreadOfPy(enclHThrd_, tpAttrs_);
    const velmor::_TDirThreadFactory factory = velmor::_TDirThreadFactoryOfPy(
        {.fwthrdPrf = fwthrdPrf_, .taskName = taskName_, .enclHThrd = requestThread, .thrdTgtCIF = thrdTgtCIF_, .args = args_, .kwargs = kwargs_});
    return TDirPyOptionalInt(mgr->_CreateThread(given.get(), velmor::_TDirThreadUIDOfPy(requestThread), factory,
                                                TDirPyStartFlag(bStart_), TDirPyPreCheck(tskOpPCheck_)));
}

// ---- Application tasks, through their connection.

bool TDirPyStartUTask(h self_, h utConn_, h tskOpPCheck_) {
    return TDirPyMgrOf(self_)->_StartUTask(velmor::_TDirUTaskConnOfPy(utConn_), TDirPyPreCheck(tskOpPCheck_));
}

bool TDirPyStopUTask(h self_, h utConn_, h bCancel_, h bCleanupDriver_, h tskOpPCheck_) {
    return TDirPyMgrOf(self_)->_StopUTask(velmor::_TDirUTaskConnOfPy(utConn_), velmor::_PyTruth(bCancel_),
                                          velmor::_PyTruth(bCleanupDriver_), TDirPyPreCheck(tskOpPCheck_));
}

bool TDirPyJoinUTask(h self_, h utConn_, h timeout_, h tskOpPCheck_) {
    const auto mgr = TDirPyMgrOf(self_);
    std::optional<velmor::_Timeout> timeout;
    if (!TDirPyTimeout(timeout_, timeout))
        return false;
    return mgr->_JoinUTask(velmor::_TDirUTaskConnOfPy(utConn_), timeout, TDirPyPreCheck(tskOpPCheck_));
}

velmor::_PyAttrs TDirPyManagerAttrs() {
    using velmor::_PyMethod;
    using velmor::_PyProperty;
    using velmor::_PyStaticAttr;
    const auto anyArg = [](const char* name_) -> nb::arg { return nb::arg(name_).none(); };
    return {
        _PyStaticAttr("_ClsDepInjection", &TDirPyClsDepInjection, anyArg("dinjCmd_")),
        _PyStaticAttr("_DepInjection", &TDirPyClsDepInjection, anyArg("dinjCmd_")),
        // The delegate's own face, made for the lifecycle's delegate when it has none yet
        // (the framework's start builds it in C++); a delegate the host handed in through
        // an adapter has none to give back.
        _PyStaticAttr("_GetLcDelegate", []() -> nb::object {
            const std::shared_ptr<velmor::_ILcDelegate> delegate = _TaskDirectorImpl::_GetLcDelegate();
            if (PyObject* face = delegate ? delegate->_PyFaceLink().AcquireRef() : nullptr)
                return nb::steal(face);
            const auto own = std::dynamic_pointer_cast<velmor::_LcDelegate>(delegate);
            return own ? velmor::_FaceOf<velmor::_LcDelegate>(own, nb::module_::import_(velmor::modpath::lcdelegate).attr("_LcDelegate"))
                       : nb::none();
        }),
        {"__init__", _PyMethod("__init__", [](h self) { (void)velmor::_TDirPyInitFace(self); })},
        velmor::_PyHookAttr("_ToString", [](h self) { return TDirPyMgrOf(self)->_ToString(); }),
        velmor::_PyHookAttr("_CleanUp", [](h self) {
            TDirPyMgrOf(self)->CleanUp();
            velmor::_TDirPyForgetFaceOnceGone();
        }),
        {"_isTMgrAvailable", _PyProperty([](h self) { return TDirPyMgrOf(self)->_isTMgrAvailable(); })},
        {"_PcClientName", _PyMethod("_PcClientName", [](h self) { return TDirPyMgrOf(self)->_PcClientName(); })},
        {"ToString", _PyMethod("ToString", [](h self) { return TDirPyMgrOf(self)->ToString(); })},
        {"CleanUp", _PyMethod("CleanUp", [](h self) {
             TDirPyMgrOf(self)->CleanUp();
             velmor::_TDirPyForgetFaceOnceGone();
         })},
        {"_IsCurTask", _PyMethod("_IsCurTask",
                                 [](h self, h taskID) {
                                     const auto id = TDirPyIntegerID(taskID);
                                     return id && TDirPyMgrOf(self)->_IsCurTask(*id);
                                 },
                                 anyArg("taskID_"))},
        // Hook bodies: the face's emblem queries skip the host for a class that keeps them.
        velmor::_PyHookAttr("_GetCurTaskEmblem", [](h self) { return velmor::_PyTaskEmblemOf(TDirPyMgrOf(self)->_GetCurTaskEmblem()); }),
        {"_GetTask", _PyMethod("_GetTask", [](h self, h id, h warn) { return TDirPyTask(self, id, warn, false); }, anyArg("taskID_"),
                               anyArg("bDoWarn_") = true)},
        velmor::_PyHookAttr("_GetTaskEmblem", [](h self, h id, h warn) { return TDirPyTask(self, id, warn, true); }, anyArg("taskID_"),
                            anyArg("bDoWarn_") = true),
        {"_GetTaskID", _PyMethod("_GetTaskID",
                                 [](h self, h name) -> nb::object {
                                     const auto text = velmor::_PyUtf8Of(name);
                                     return PyUnicode_Check(name.ptr()) && text ? TDirPyOptionalInt(TDirPyMgrOf(self)->_GetTaskID(std::string(*text)))
                                                                                 : nb::none();
                                 },
                                 anyArg("taskName_"))},
        {"_GetTaskError", _PyMethod("_GetTaskError",
                                    [](h self, h taskID) -> nb::object {
                                        const auto mgr = TDirPyMgrOf(self);
                                        if (!taskID.is_none() && !TDirPyIntegerID(taskID))
                                            return nb::none();
                                        return TDirPyErrorFace(
                                            mgr->_GetTaskError(taskID.is_none() ? std::nullopt : TDirPyIntegerID(taskID)));
                                    },
                                    anyArg("taskID_") = nb::none())},
        {"_GetTaskErrorByTID", _PyMethod("_GetTaskErrorByTID",
                                         [](h self, h taskID) -> nb::object {
                                             const auto id = TDirPyIntegerID(taskID);
                                             return id ? TDirPyErrorFace(TDirPyMgrOf(self)->_GetTaskErrorByTID(*id)) : nb::none();
                                         },
                                         anyArg("taskID_"))},
        {"_HMDivCH", _PyMethod("_HMDivCH", [](h self) { return TDirPyMgrOf(self)->_HMDivCH(); })},
        {"_GetCurTask", _PyMethod("_GetCurTask",
                                  [](h self, h bAutoEncl) { return velmor::_PyTaskOf(TDirPyMgrOf(self)->_GetCurTask(velmor::_PyTruth(bAutoEncl))); },
                                  anyArg("bAutoEncl_") = false)},
        {"_GetXTasks", _PyMethod("_GetXTasks", &TDirPyXTasks, anyArg("bRunningOnly_") = true, anyArg("bJoinableOnly_") = true,
                                 anyArg("bUID_") = true, anyArg("lstUIDs_") = nb::none())},
        {"_GetProxyInfoReplacementData", _PyMethod("_GetProxyInfoReplacementData", [](h self) {
             const auto data = TDirPyMgrOf(self)->_ProxyInfoReplacement();
             return data ? nb::make_tuple(TDirPyOptionalText(data->name), nb::bool_(data->bXTask)) : nb::make_tuple(nb::none(), nb::none());
         })},
        {"_SetLcMonitorImpl", _PyMethod("_SetLcMonitorImpl",
                                        [](h self, h lcWatchImpl) { TDirPyMgrOf(self)->_SetLcMonitorImpl(velmor::_LcMonitorImplOf(lcWatchImpl)); },
                                        anyArg("lcWatchImpl_"))},
        {"_InjectLcDelegate", _PyMethod("_InjectLcDelegate",
                                        [](h self, h lcDelegate) {
                                            const auto mgr = TDirPyMgrOf(self);
                                            return mgr->_InjectLcDelegate(lcDelegate.is_none() ? nullptr
                                                                                               : velmor::_LcDelegateOfPy(lcDelegate));
                                        },
                                        anyArg("lcDelegate_"))},
        {"_AddTaskEntry", _PyMethod("_AddTaskEntry", &TDirPyAddTaskEntry, anyArg("taskInst_"), anyArg("bRemoveAutoEnclTE_") = true)},
        {"_DetachTask", _PyMethod("_DetachTask", &TDirPyDetachTask, anyArg("taskInst_"), anyArg("cleanup_") = true)},
        {"_CreateTask", _PyMethod("_CreateTask", &TDirPyCreateTask, anyArg("fwtPrf_") = nb::none(), anyArg("rbl_") = nb::none(),
                                  anyArg("taskName_") = nb::none(), anyArg("enclHThrd_") = nb::none(), anyArg("rmask_") = nb::none(),
                                  anyArg("delayedStartMS_") = nb::none(), anyArg("args_") = nb::none(), anyArg("kwargs_") = nb::none(),
                                  anyArg("tpAttrs_") = nb::none(), anyArg("bStart_") = false, anyArg("tskOpPCheck_") = nb::none())},
        {"_CreateThread", _PyMethod("_CreateThread", &TDirPyCreateThread, anyArg("fwthrdPrf_") = nb::none(), anyArg("utConn_") = nb::none(),
                                    anyArg("taskName_") = nb::none(), anyArg("enclHThrd_") = nb::none(), anyArg("bStart_") = nb::none(),
                                    anyArg("thrdTgtCIF_") = nb::none(), anyArg("args_") = nb::none(), anyArg("kwargs_") = nb::none(),
                                    anyArg("tpAttrs_") = nb::none(), anyArg("tskOpPCheck_") = nb::none())},
        {"_StartTask", _PyMethod("_StartTask", &TDirPyStartTask, anyArg("taskID_"), anyArg("tskOpPCheck_") = nb::none(),
                                 anyArg("bSkipPrecheck_") = false)},
        {"_StopTask", _PyMethod("_StopTask", &TDirPyStopTask, anyArg("taskID_"), anyArg("bCancel_") = false, anyArg("bRemoveTask_") = true,
                                anyArg("tskOpPCheck_") = nb::none())},
        {"_JoinTask", _PyMethod("_JoinTask", &TDirPyJoinTask, anyArg("taskID_"), anyArg("timeout_") = nb::none(),
                                anyArg("tskOpPCheck_") = nb::none(), anyArg("curTask_") = nb::none())},
        {"_SelfCheckTask", _PyMethod("_SelfCheckTask", &TDirPySelfCheckTask, anyArg("taskID_"))},
        {"_StopAllTasks", _PyMethod("_StopAllTasks", &TDirPyStopAllTasks, anyArg("bCleanupStoppedTasks_") = true,
                                    anyArg("lstSkipTaskIDs_") = nb::none())},
        // A hook body: a connection starts its task without the face for a class that keeps it.
        velmor::_PyHookAttr("_StartUTask", &TDirPyStartUTask, anyArg("utConn_"), anyArg("tskOpPCheck_") = nb::none()),
        velmor::_PyHookAttr("_StopUTask", &TDirPyStopUTask, anyArg("utConn_"), anyArg("bCancel_") = false,
                            anyArg("bCleanupDriver_") = true, anyArg("tskOpPCheck_") = nb::none()),
        velmor::_PyHookAttr("_JoinUTask", &TDirPyJoinUTask, anyArg("utConn_"), anyArg("timeout_") = nb::none(),
                            anyArg("tskOpPCheck_") = nb::none()),
        {"_HMDivCB", _PyMethod("_HMDivCB", [](h self, h frcTask) { TDirPyMgrOf(self)->_HMDivCB(TDirPyFwTaskOf(frcTask)); },
                               anyArg("frcTask_") = nb::none())},
    };
}

}  // namespace

VELMOR_MODULE(taskdirectorimpl, m) {
    using namespace velmor;
    _BindModuleImports(m, kTDirPyNames);
    (void)TDirPyEntryClass.BindOnce(
        _MakePyClass(m, {.name = "_TaskEntry", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = TDirPyEntryAttrs()}));
    // Bases in their lookup order; the carrier slot comes from the lifecycle client.
    const nb::tuple bases = nb::make_tuple(m.attr("_TaskManager"), m.attr("_LcDelegateClient"), m.attr("_ITMgrImpl"), m.attr("_ITTMgr"));
    _SetTDirPyManagerClass(
        _MakePyClass(m, {.name = "_TaskDirectorImpl", .bases = bases, .attrs = TDirPyManagerAttrs(), .slots = nb::tuple()}));
}
