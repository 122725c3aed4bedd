// The Python classes of the id space and the task helpers: _TaskIDDefines, _StartupThread,
// _AutoEnclosedThreadsBag and _TaskKit.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_encl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_sthread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using D = _TaskIDDefines;

// Builds Python classes whose methods are thin wrappers over C++ functions. Flags arrive as plain
// Python objects and are read by truth value, while ids and sleep spans go through IdOf, so an
// unexpected type gets an answer instead of a conversion error. Start-up thread objects go out to
// Python through StartupThreadFace and come back in through StartupThreadOf. The class reference
// below is shared state: _BindStartupThread fills it, and that must happen before
// StartupThreadFace makes its first new instance, whether the call comes through _StartupThread or
// _TaskKit.
_PyProcessRef startupThreadClass;

// An integer of any size as the id tests take it: beyond 64 bits, the nearest bound.
std::optional<long long> IdOf(h tskID_) {
    // Subclasses of int pass too, so True is read as 1 and False as 0; a float, a str or None
    // gives no value.
    if (!PyLong_Check(tskID_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long id = _PyLongAsLongLongAndOverflow(tskID_, overflow);
    // On overflow the converted number means nothing, so the flag decides first: 2**70 sets it
    // positive and gives MAX_INT, -(2**70) sets it negative and gives MIN_INT. No Python error is
    // raised for either.
    return overflow == 0 ? id : overflow > 0 ? _Limits::MAX_INT : _Limits::MIN_INT;
}

// The sleep's milliseconds: anything but a positive integer sleeps 1 ms.
long long SleepSpanOf(h timeMS_) {
    const std::optional<long long> ms = IdOf(timeMS_);
    // The presence test comes first because a non-integer leaves nothing to dereference. 250 stays
    // 250 as long as it is within kMaxSleepMS; 0, -5, None and "250" all become 1; 2**70 comes out
    // of IdOf as MAX_INT and is then cut to kMaxSleepMS.
    return ms && *ms > 0 ? std::min(*ms, _TaskKit::kMaxSleepMS) : 1;
}

// The instance that carries the object: its face while it has one, else a new one.
nb::object StartupThreadFace(const std::shared_ptr<_StartupThread>& obj_) {
    // Reusing the living face keeps Python identity: two calls give the same instance while
    // someone holds it. AcquireRef hands over a reference of its own, so it is stolen here and not
    // counted again.
    if (PyObject* face = obj_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const nb::tuple noArgs;
    // Calls object's tp_new directly, so __init__ does not run; it would construct another C++
    // object through _Construct instead of carrying obj_. The argument tuple is empty because
    // object's allocator can reject extra arguments. The instance carries nothing until _AttachCpp
    // links it to obj_.
    nb::object face = _PyChecked(
        PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject*>(startupThreadClass.Get().ptr()), noArgs.ptr(), nullptr));
    _AttachCpp(face, obj_);
    return face;
}

// The carried object; an instance that never ran __init__ answers as an empty one.
std::shared_ptr<_StartupThread> StartupThreadOf(h self_) {
    std::shared_ptr<_StartupThread> obj = _CppOf<_StartupThread>(self_);
    return obj ? obj : std::make_shared<_StartupThread>();
}

// Makes a property out of a reader function. The shared_ptr from StartupThreadOf is a temporary
// that lives just until read_ has returned, so a reader must hand back a value and not a pointer
// or view into the object.
template <class Read>
_PyAttr StartupThreadProperty(const char* name_, Read read_) {
    return {name_, _PyProperty([read_](h self) { return read_(*StartupThreadOf(self)); })};
}

// Chooses between the start-up thread's UID and a newly drawn id. bEnclSThrd_ takes precedence:
// when it is true the other two flags are not even evaluated and no new id is drawn, so repeated
// calls do not use up ids. The flags may be any Python object with a truth value.
nb::object NextTaskID(h bAppTask_, h bEnclSThrd_, h bAEnclHThrd_) {
    if (_PyTruth(bEnclSThrd_))  // the start-up thread's UID as it was given
        return _PyCompoundTUID(_StartupThread::_GetInstance()->dtaskUID(), nb::none());
    return _PyCompoundTUID(_TaskKit::GetNextTaskID(_PyTruth(bAppTask_), false, _PyTruth(bAEnclHThrd_)));
}

// A property stored on a class is computed only for its instances; reading it on the class itself
// would return the property object. Putting it on the metaclass makes the class the instance, so
// each read of _TaskIDDefines._NATIVE_THREAD_ID_SUPPORT_EVAL runs the getter. Instances of
// _TaskIDDefines do not see this attribute, as lookup on them skips the metaclass.
nb::object TaskIDDefinesMetaclass() {
    nb::dict ns;
    ns["__module__"] = kTaskKitModule;
    // The class attribute reads the live cache of the native-id test.
    ns["_NATIVE_THREAD_ID_SUPPORT_EVAL"] = _PyProperty([](h) { return _TaskKit::_NativeThreadIdSupportEval(); });
    nb::handle type = reinterpret_cast<PyObject*>(&PyType_Type);
    // Calling type with a name, bases and a namespace creates the class; type is also the base,
    // which is what makes the result usable as a metaclass.
    return type("_TaskIDDefinesMeta", nb::make_tuple(type), ns);
}

}  // namespace

// The numeric constants are copied into Python integers once, when the class is built. A value
// that can change later belongs on the metaclass, as the native-id test result does.
void _BindTaskIDDefines(nb::module_& m_) {
    (void)_MakePyClass(m_, {.name = "_TaskIDDefines",
                            .bases = nb::tuple(),
                            .attrs = {{"_STARTUP_THREAD_ID", nb::int_(D::_STARTUP_THREAD_ID)},
                                      {"_TASK_ID_RANGE_SIZE", nb::int_(D::_TASK_ID_RANGE_SIZE)},
                                      {"_TASK_ID_BASE_FACTOR", nb::int_(D::_TASK_ID_BASE_FACTOR)},
                                      {"_TASK_ID_RANGE_MAXSIZE", nb::int_(D::_TASK_ID_RANGE_MAXSIZE)},
                                      {"_ENCL_TASK_ID_BASE_FACTOR", nb::int_(D::_ENCL_TASK_ID_BASE_FACTOR)},
                                      {"_INVALID_TASK_ID", nb::int_(D::_INVALID_TASK_ID)},
                                      {"_PUID_BASE", nb::int_(D::_PUID_BASE)},
                                      {"_UTASK_ID_BASE", nb::int_(D::_UTASK_ID_BASE)},
                                      {"_CORETASK_ID_BASE", nb::int_(D::_CORETASK_ID_BASE)},
                                      {"_AENCL_TASK_ID_BASE", nb::int_(D::_AENCL_TASK_ID_BASE)},
                                      _PyStaticAttr("GetStartupThreadID", [] { return D::GetStartupThreadID(); })},
                            .slots = nb::tuple(),
                            .metaclass = TaskIDDefinesMetaclass()});
}

// Registers the release of the start-up thread with atexit, so that it runs while the interpreter
// can still execute Python code, and keeps the finished class for StartupThreadFace. Calling the
// class from Python constructs an object from the given id, whereas _GetInstance wraps the shared
// one. dtaskName and hostThreadName read the same value, and so do __str__ and ToString.
void _BindStartupThread(nb::module_& m_) {
    using S = _StartupThread;
    (void)nb::module_::import_("atexit").attr("register")(nb::cpp_function(&S::_ReleaseAtExit));
    (void)startupThreadClass.BindOnce(_MakePyClass(
        m_, {.name = "_StartupThread",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__", [](h self, h taskID) { _AttachCpp(self, S::_Construct(taskID)); },
                                        _PyAnyArg("taskID_") = nb::none(), _PyLockSelf)},
                       {"__str__", _PyMethod("__str__", [](h self) { return StartupThreadOf(self)->ToString(); })},
                       _PyStaticAttr("_GetInstance", [] { return StartupThreadFace(S::_GetInstance()); }),
                       _PyStaticAttr(
                           "_DepInjection", [](_EDepInjCmd dinjCmd, h bFreeze) { S::_DepInjection(dinjCmd, bFreeze); },
                           nb::arg("dinjCmd_"), _PyAnyArg("bFreezeUpdate_") = nb::none()),
                       StartupThreadProperty("isMainPyThread", [](const S& s) { return s.isMainPyThread(); }),
                       StartupThreadProperty("dtaskName", [](const S& s) { return s.hostThreadName(); }),
                       StartupThreadProperty("dtaskUID", [](const S& s) { return s.dtaskUID(); }),
                       StartupThreadProperty("hostThreadName", [](const S& s) { return s.hostThreadName(); }),
                       StartupThreadProperty("hostThreadUID", [](const S& s) { return s.hostThreadUID(); }),
                       {"ToString", _PyMethod("ToString", [](h self) { return StartupThreadOf(self)->ToString(); })},
                       {"CleanUp", _PyMethod("CleanUp", [](h self) { StartupThreadOf(self)->CleanUp(); })}}}));
}

// Thread arguments are passed on as they come, None included, with no type check at this level;
// the bag's own functions decide what to do with them.
void _BindAutoEnclosedThreadsBag(nb::module_& m_) {
    using B = _AutoEnclosedThreadsBag;
    (void)_MakePyClass(
        m_, {.name = "_AutoEnclosedThreadsBag",
             .bases = nb::tuple(),
             .attrs = {_PyStaticAttr(
                           "_IsProcessingCurPyThread", [](h thread) { return B::_IsProcessingCurPyThread(thread); },
                           _PyAnyArg("curPyThrd_") = nb::none()),
                       _PyStaticAttr("_AddPyThread", [](h thread) { B::_AddPyThread(thread); }, _PyAnyArg("pythrd_")),
                       _PyStaticAttr("_RemovePyThread", [](h thread) { B::_RemovePyThread(thread); }, _PyAnyArg("pythrd_")),
                       _PyStaticAttr("_DepInjection", [](_EDepInjCmd dinjCmd) { B::_DepInjection(dinjCmd); },
                                     nb::arg("dinjCmd_"))},
             .slots = nb::tuple()});
}

// The attribute _TaskKit__HMPRVZ is spelled in the form Python gives to a double-underscore name
// used inside a class called _TaskKit. Nothing applies that mangling to attributes supplied from
// C++, so the full form must be written out, and renaming the class would mean renaming the
// attribute as well.
void _BindTaskKit(nb::module_& m_) {
    using K = _TaskKit;
    (void)_MakePyClass(
        m_,
        {.name = "_TaskKit",
         .bases = nb::tuple(),
         .attrs = {_PyStaticAttr("IsNativeThreadIdSupported", [] { return K::IsNativeThreadIdSupported(); }),
                   _PyStaticAttr("IsCurPyThread", &_PyIsCurThread, _PyAnyArg("hthrd_")),
                   _PyStaticAttr("IsStartupThread", &_PyIsStartupThread, _PyAnyArg("hthrd_")),
                   _PyStaticAttr("IsMainPyThread", &_PyIsMainThread, _PyAnyArg("hthrd_")),
                   _PyStaticAttr("GetInvalidTaskID", [] { return K::GetInvalidTaskID(); }),
                   _PyStaticAttr(
                       "IsValidCoreTaskID",
                       [](h tskID) {
                           // A non-integer is answered with False before the range test is
                           // reached. An integer beyond 64 bits is tested as the nearest bound, so
                           // it gets that bound's answer and no OverflowError.
                           const std::optional<long long> id = IdOf(tskID);
                           return id && K::IsValidCoreTaskID(*id);
                       },
                       _PyAnyArg("tskID_")),
                   _PyStaticAttr(
                       "IsValidAppTaskID",
                       [](h tskID) {
                           // Reads the argument just as the core test does; only the range check
                           // differs, so a change to IdOf affects both.
                           const std::optional<long long> id = IdOf(tskID);
                           return id && K::IsValidAppTaskID(*id);
                       },
                       _PyAnyArg("tskID_")),
                   _PyStaticAttr("IsValidAliasName", &_PyIsValidAliasName, _PyAnyArg("aliasName_")),
                   _PyStaticAttr("GetNextTaskID", &NextTaskID, _PyAnyArg("bAppTask_"), _PyAnyArg("bEnclSThrd_") = false,
                                 _PyAnyArg("bAEnclHThrd_") = false),
                   _PyStaticAttr("GetNextProcessID", [] { return _PyCompoundTUID(K::GetNextProcessID()); }),
                   _PyStaticAttr("GetStartupThread", [] { return StartupThreadFace(_StartupThread::_GetInstance()); }),
                   _PyStaticAttr("GetMainPyThread", &_PyMainThread),
                   _PyStaticAttr("GetCurPyThread", &_PyCurThread),
                   _PyStaticAttr("GetPyThreadUID", &_PyThreadUID, _PyAnyArg("hthrd_")),
                   _PyStaticAttr("GetCurPyThreadUID", [] { return _PyThreadUID(_PyCurThread()); }),
                   _PyStaticAttr("GetCurPyThreadRuntimeID", [] { return K::GetCurPyThreadRuntimeID(); }),
                   _PyStaticAttr("JoinPyThread", &_PyJoinThread, _PyAnyArg("thrd_"), _PyAnyArg("timeoutSEC_") = nb::none()),
                   // bSMS_ is accepted for the callers that name it, and has no effect.
                   _PyStaticAttr(
                       "SleepMS", [](h timeMS, h) { K::SleepMS(SleepSpanOf(timeMS)); }, _PyAnyArg("timeMS_"),
                       _PyAnyArg("bSMS_") = false),
                   _PyStaticAttr("_IsGilDisabled", [] { return K::_IsGilDisabled(); }),
                   _PyStaticAttr(
                       "_StartHThread", [](h thread, h bNPRD) { return _PyStartHThread(thread, _PyTruth(bNPRD)); },
                       _PyAnyArg("hthrd_"), _PyAnyArg("bNPRD_") = true),
                   _PyStaticAttr("_HMVPR", [] { K::_HMVPR(); }),
                   _PyStaticAttr("_TaskKit__HMPRVZ", [] { return K::_HMPRVZ(); }),
                   _PyStaticAttr("_DepInjection", [](_EDepInjCmd dinjCmd) { K::_DepInjection(dinjCmd); },
                                 nb::arg("dinjCmd_"))},
         .slots = nb::tuple()});
}

}  // namespace velmor
