// The thread kit over host thread objects.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_sthread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/names.hpp"

#include <pthread.h>

#include <atomic>
#include <exception>
#include <string_view>

namespace nb = nanobind;

namespace velmor {

namespace {

// Answers questions about host threads by calling Python's threading module, whose functions and
// Thread class are looked up on first use and then kept for the process. The current and main
// thread objects are the base from which the UID, identity and main-thread tests are derived.
// Functions that call Python expect the caller to be attached to the interpreter;
// _CurThreadUIDOrNone checks and attaches for itself.
_PyProcessRef currentThreadFn;
_PyProcessRef taskkitThreadsThreadClass;
_PyProcessRef mainThreadFn;

std::atomic<unsigned long> mainThreadIdent{0};  // 0: to be asked
void ForgetMainThreadIdent() noexcept { mainThreadIdent.store(0, std::memory_order_relaxed); }
// Runs the reset in the child after a fork, where the forking thread becomes the main one and a
// cached ident could name a thread that no longer exists. The hook only stores an atomic, so it
// takes no lock and needs no interpreter.
[[maybe_unused]] const int mainThreadIdentForkHook = pthread_atfork(nullptr, nullptr, &ForgetMainThreadIdent);
_PyProcessRef compoundTUIDClass;

// The name matters only on the first call for a given ref_; later calls return what was bound
// then, so each reference must keep to one name.
nb::handle Threading(_PyProcessRef& ref_, const char* name_) {
    return ref_.GetOrBind([name_] { return nb::module_::import_("threading").attr(name_); });
}

// The characters of string.whitespace.
constexpr std::u32string_view kWhitespace = U" \t\n\r\x0b\x0c";

}  // namespace

nb::object _PyCurThread() {
    return _PyChecked(PyObject_CallNoArgs(Threading(currentThreadFn, "current_thread").ptr()));
}

nb::object _PyMainThread() {
    // Asked each time: in a child forked by another thread the host names that thread.
    return _PyChecked(PyObject_CallNoArgs(Threading(mainThreadFn, "main_thread").ptr()));
}

bool _PyOnMainThread() {
    unsigned long ident = mainThreadIdent.load(std::memory_order_relaxed);
    if (ident == 0) {
        ident = nb::cast<unsigned long>(_PyMainThread().attr("ident"));
        mainThreadIdent.store(ident, std::memory_order_relaxed);  // a racing thread finds the same answer
    }
    return PyThread_get_thread_ident() == ident;
}

bool _PyIsHostThread(nb::handle obj_) {
    return _PyCheckedStatus(PyObject_IsInstance(obj_.ptr(), Threading(taskkitThreadsThreadClass, "Thread").ptr())) == 1;
}

// The UID is the address of the thread object, the same number id() gives in CPython. It is unique
// only while that object lives.
nb::object _PyThreadUID(nb::handle hthrd_) {
    return hthrd_.is_none() ? nb::none() : _PyChecked(PyLong_FromVoidPtr(hthrd_.ptr()));
}

std::optional<long long> _CurThreadUIDOrNone() noexcept {
    // The thread-state key exists only while an interpreter does.
    if (!Py_IsInitialized() || PyGILState_GetThisThreadState() == nullptr)
        return std::nullopt;
    // Declared outside the try block so that the thread is still attached when the handler
    // destroys a Python exception, which holds object references.
    const _AttachScope attach;
    if (!attach.canRun())
        return std::nullopt;
    try {
        return _PyLongAsLongLong(_PyThreadUID(_PyCurThread()));
    } catch (const std::exception&) {
        return std::nullopt;  // a host error leaves with the exception object
    }
}

bool _PyIsCurThread(nb::handle hthrd_) {
    return _PyIsHostThread(hthrd_) && _PyCurThread().is(hthrd_);
}

// None is ruled out first, since the identity test would accept it if hostThread() were None.
bool _PyIsStartupThread(nb::handle hthrd_) {
    return !hthrd_.is_none() && _StartupThread::_GetInstance()->hostThread().is(hthrd_);
}

bool _PyIsMainThread(nb::handle hthrd_) {
    return Py_TYPE(hthrd_.ptr()) == Py_TYPE(_PyMainThread().ptr());
}

namespace {
constexpr const char* kFwHostThreadMark = "_velmorFwHostThread";
}  // namespace

nb::object _PyMarkFwHostThread(nb::object hthrd_) {
    nb::setattr(hthrd_, kFwHostThreadMark, nb::bool_(true));
    return hthrd_;
}

bool _PyIsFwHostThread(nb::handle thrd_) {
    return nb::hasattr(thrd_, kFwHostThreadMark);
}

void _PyJoinThread(nb::handle thrd_, nb::handle timeoutSEC_) {
    (void)thrd_.attr("join")(nb::arg("timeout") = timeoutSEC_);
}

// Returns false for a non-thread or a running thread. A finished thread is not alive, so it
// reaches start, which raises because a Python thread starts only once. _HMVPR runs after the
// start, and only when bNPRD_ is false.
bool _PyStartHThread(nb::handle hthrd_, bool bNPRD_) {
    if (!_PyIsHostThread(hthrd_) || _PyTruth(_PyCallNamed(hthrd_, "is_alive")))
        return false;
    (void)_PyCallNamed(hthrd_, "start");
    if (!bNPRD_)
        _TaskKit::_HMVPR();
    return true;
}

bool _PyIsValidAliasName(nb::handle aliasName_) {
    if (!PyUnicode_Check(aliasName_.ptr()) || PyUnicode_GetLength(aliasName_.ptr()) == 0)
        return false;
    if (!_PyTruth(_PyCallNamed(aliasName_, "isprintable")))
        return false;
    PyObject* const text = aliasName_.ptr();
    const int kind = PyUnicode_KIND(text);
    const void* const data = PyUnicode_DATA(text);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    // isprintable already refuses tabs and line breaks but accepts the plain space: "a b" gets
    // this far and fails at i = 1.
    for (Py_ssize_t i = 0; i < length; ++i)
        if (kWhitespace.find(static_cast<char32_t>(PyUnicode_READ(kind, data, i))) != std::u32string_view::npos)
            return false;
    return true;
}

nb::object _PyCompoundTUID(nb::handle id_, nb::handle index_) {
    const nb::handle cls =
        compoundTUIDClass.GetOrBind([] { return nb::module_::import_("velmorrte.api").attr("CompoundTUID"); });
    return cls(id_, index_);
}

nb::object _PyCompoundTUID(const _CompoundTUID& tuid_) {
    // Tests whether an index is present, not its value, so index 0 is passed as 0 and not as None.
    return _PyCompoundTUID(nb::int_(tuid_.id), tuid_.index ? nb::object(nb::int_(*tuid_.index)) : nb::none());
}

}  // namespace velmor
