/*
 * Presents thread-kind tasks to Python through a class whose instances carry a shared pointer to
 * the C++ task; nearly all its properties and methods unwrap that pointer from self and forward to
 * the task. On the way out, a task is shown by the Python object it already has, or by a new one
 * made around it; on the way in, the pointer is taken back out of the object. A null task and None
 * stand for each other in both directions. The class object sits in one process-wide reference,
 * which the binding fills and the making of instances reads, so the class must be bound before a
 * task can be shown.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef coreThrdClass;

// The entry point for self in the bindings below. An object without a task ends in a Python
// TypeError here, so callers may dereference the result without a check of their own.
std::shared_ptr<_CoreThread> CoreThrdOf(nb::handle self_) {
    std::shared_ptr<_CoreThread> task = _CppOf<_CoreThread>(self_);
    if (!task)
        throw nb::type_error("_CoreThread: the object carries no task");
    return task;
}

// Tests whether a value is present, not the value itself: a UID of 0 comes out as the int 0, and
// only an empty optional becomes None.
nb::object CoreThrdOptional(const std::optional<long long>& v_) {
    return v_ ? nb::int_(*v_) : nb::none();
}

// A Boolean property of the emblem's marks.
template <bool (*Test)(const _TaskEmblem&)>
nb::object CoreThrdMark() {
    // The test is a template argument, so the lambda captures nothing and each mark gets a getter
    // of its own. The local shared pointer keeps the emblem alive during the test; a task without
    // an emblem answers False.
    return _PyProperty([](nb::handle self) -> nb::object {
        const std::shared_ptr<_TaskEmblem> emblem = CoreThrdOf(self)->taskEmblem();
        return nb::bool_(emblem && Test(*emblem));
    });
}
bool CoreThrdIsAuto(const _TaskEmblem& e_) {
    return e_.HasMiscInfo(_TaskEmblem::_EMiscInfo::ebfAutoEnclPyThrd);
}
bool CoreThrdIsEncl(const _TaskEmblem& e_) {
    return e_.isEnclosingPyThread();
}
bool CoreThrdIsStartup(const _TaskEmblem& e_) {
    return e_.HasMiscInfo(_TaskEmblem::_EMiscInfo::ebfEnclStartupThrd);
}

}  // namespace

// The result is a plain handle that owns no reference: a caller who wants to keep the class must
// take a reference.
nb::handle _CoreThreadClass() {
    return coreThrdClass.GetOrImport(modpath::corethread);
}

nb::object _PyCoreThreadOf(const std::shared_ptr<_CoreThread>& task_) {
    if (!task_)
        return nb::none();
    // The reference acquired here is already owned, so it is stolen; borrowing it would count it
    // twice and leak the object. Reusing the existing object also keeps Python identity: two
    // requests for one task compare equal with "is" while that object lives.
    if (PyObject* face = task_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    // The instance is made through __new__ alone, so no Python initialiser runs, and it has no
    // task until the attach below. It must not be handed out between the two steps, since its
    // properties would raise TypeError.
    const nb::handle cls = _CoreThreadClass();
    nb::object inst = cls.attr("__new__")(cls);
    _AttachCpp<_CoreThread>(inst, task_);
    return inst;
}

nb::object _PyTaskOf(const std::shared_ptr<_AbsCoreTask>& task_) {
    // The thread-kind case comes first because it has a Python class of its own here; other kinds
    // go to the general conversion. A null task fails the cast too and ends as None.
    if (const auto thrd = std::dynamic_pointer_cast<_CoreThread>(task_))
        return _PyCoreThreadOf(thrd);
    return task_ ? _PyOfCoreTask(task_) : nb::none();
}

std::shared_ptr<_AbsCoreTask> _TaskOfPy(nb::handle task_) {
    // An invalid handle is tested before the None check and counts as no task, just like None.
    if (!task_.is_valid() || task_.is_none())
        return nullptr;
    if (std::shared_ptr<_CoreThread> thrd = _CppOf<_CoreThread>(task_))
        return thrd;
    return _CoreTaskOfPy(task_);
}

void _BindCoreThread(nb::module_& m_) {
    using h = nb::handle;
    _PyAttrs attrs{
        // The enclosing form with enclHThrd_, the full form with thrdTgtCIF_; profiles and
        // connections are not served by this stand-in.
        _PyStaticAttr(
            "_CreateThread",
            [](h fwthrdPrf, h utaskConn, h taskName, h enclHThrd, h bAEnclHThrd, h bASEnclHThrd, h thrdTgtCIF, h args, h kwargs,
               h tpAttrs) {
                (void)fwthrdPrf;
                (void)utaskConn;
                (void)tpAttrs;
                // A given target decides the form: with both thrdTgtCIF_ and enclHThrd_ passed,
                // the thread and its two flags are ignored. Without a target, taskName_, args_ and
                // kwargs_ are ignored instead. Either factory may return null, which reaches
                // Python as None and not as an exception.
                if (!thrdTgtCIF.is_none())
                    return _PyCoreThreadOf(_CoreThread::_CreateTargetThread(thrdTgtCIF, taskName, args, kwargs));
                return _PyCoreThreadOf(_CoreThread::_CreateThread(enclHThrd, _PyTruth(bAEnclHThrd), _PyTruth(bASEnclHThrd)));
            },
            nb::kw_only(), nb::arg("fwthrdPrf_").none() = nb::none(), nb::arg("utaskConn_").none() = nb::none(),
            nb::arg("taskName_").none() = nb::none(), nb::arg("enclHThrd_").none() = nb::none(),
            nb::arg("bAEnclHThrd_").none() = false, nb::arg("bASEnclHThrd_").none() = false,
            nb::arg("thrdTgtCIF_").none() = nb::none(), nb::arg("args_").none() = nb::none(),
            nb::arg("kwargs_").none() = nb::none(), nb::arg("tpAttrs_").none() = nb::none()),
        {"StartTask", _PyMethod(
                          "StartTask",
                          [](h self, h semStart, h tskOpPCheck, h curTask) {
                              (void)tskOpPCheck;
                              (void)curTask;
                              std::shared_ptr<_BinarySemaphore> sem;
                              // None leaves the semaphore null, and the task itself judges whether
                              // its form needs one. An object of another type must raise here, or
                              // it would pass for a missing semaphore.
                              if (!semStart.is_none() && !(sem = _FwObjectOf<_BinarySemaphore>(semStart)))
                                  throw nb::type_error("_CoreThread.StartTask: semStart_ is no _BinarySemaphore");
                              return CoreThrdOf(self)->StartTask(sem);
                          },
                          nb::arg("semStart_").none() = nb::none(), nb::arg("tskOpPCheck_").none() = nb::none(),
                          nb::arg("curTask_").none() = nb::none())},
        {"isStarted", _PyProperty([](h self) {
             // The phase is read once into a local, so the presence test and the rule see the same
             // value even if the host thread moves the phase meanwhile. A task without a phase is
             // neither started nor terminated: both properties answer False.
             const auto phase = CoreThrdOf(self)->dtaskPhaseID();
             return phase && IsStarted(*phase);
         })},
        {"isTerminated", _PyProperty([](h self) {
             const auto phase = CoreThrdOf(self)->dtaskPhaseID();
             return phase && IsTerminated(*phase);
         })},
        {"isFailed", _PyProperty([](h self) { return CoreThrdOf(self)->isFailed(); })},
        {"dtaskUID", _PyProperty([](h self) { return CoreThrdOptional(CoreThrdOf(self)->dtaskUID()); })},
        {"dtaskName", _PyProperty([](h self) -> nb::object {
             const auto name = CoreThrdOf(self)->dtaskName();
             return name ? nb::str(name->c_str()) : nb::none();
         })},
        {"threadUID", _PyProperty([](h self) { return CoreThrdOptional(CoreThrdOf(self)->dHThrdUID()); })},
        {"dHThrd", _PyProperty([](h self) { return CoreThrdOf(self)->dHThrd(); })},
        {"taskEmblem", _PyProperty([](h self) { return _PyTaskEmblemOf(CoreThrdOf(self)->taskEmblem()); })},
        {"isValid", _PyProperty([](h self) { return CoreThrdOf(self)->isValid(); })},
        {"isRunning", _PyProperty([](h self) { return CoreThrdOf(self)->isRunning(); })},
        {"isAlive", _PyProperty([](h self) { return CoreThrdOf(self)->_isHostAlive(); })},
        {"isAutoEnclosed", CoreThrdMark<&CoreThrdIsAuto>()},
        {"isEnclosingPyThread", CoreThrdMark<&CoreThrdIsEncl>()},
        {"isEnclosingStartupThread", CoreThrdMark<&CoreThrdIsStartup>()},
        {"CleanUp", _PyMethod("CleanUp", [](h self) { CoreThrdOf(self)->_ReleaseTask(); })},
        // What an application task's connection reads of its driver.
        {"_tskState", _PyProperty([](h self) { return _FaceOf<_TaskPhase>(CoreThrdOf(self)->_tskState(), _TaskPhaseClass()); })},
        {"daprofile", _PyProperty([](h self) { return CoreThrdOf(self)->daprofilePy(); })},
        {"dxUnit", _PyProperty([](h) { return nb::none(); })},
        {"sendOperator", _PyProperty([](h self) -> nb::object {
             // A driver hands out itself, with a new reference for the caller, so a message sent
             // through the operator arrives at _SendMessage below.
             return CoreThrdOf(self)->_isXTaskDriver() ? nb::borrow(self) : nb::none();
         })},
        _PyHookAttr("_SendMessage", [](h self, h msg) { return CoreThrdOf(self)->_SendMessage(msg); }, nb::arg("msg_").none()),
        {"_TriggerQueueProc", _PyMethod(
                                  "_TriggerQueueProc", [](h self, h) {
                                      (void)CoreThrdOf(self);
                                      // The result is the same for all tasks; self is unwrapped
                                      // first only so that an object without a task raises
                                      // TypeError here as in the other methods.
                                      return _CoreThread::_TriggerQueueProc();
                                  },
                                  nb::arg("bExtQueue_").none())},
    };
    (void)coreThrdClass.BindOnce(_MakePyClass(m_, {.name = "_CoreThread", .bases = nb::tuple(), .attrs = std::move(attrs)}));
}

}  // namespace velmor
