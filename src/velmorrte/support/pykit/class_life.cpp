#include "velmorrte/support/pykit/class_life.hpp"

#include "velmorrte/support/fork_reset.hpp"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace velmor {
namespace {

// Registered by static initialisers only, before any class can die: read without a lock.
std::vector<_PyClassForgetter>& Forgetters() {
    static auto* forgetters = new std::vector<_PyClassForgetter>();
    return *forgetters;
}

// The watched classes and their weak references, both ways: the callback is given only
// the reference, its class already gone. Held only around pointer work.
std::shared_mutex watchedMutex;
[[maybe_unused]] const bool watchedForkReset = (_ResetInForkedChild(watchedMutex), true);
struct _Watched {
    std::unordered_map<PyTypeObject*, PyObject*> refOf;
    std::unordered_map<PyObject*, PyTypeObject*> classOf;
};
_Watched& Watched() {
    static auto* watched = new _Watched();
    return *watched;
}

PyObject* ClassDied(PyObject*, PyObject* ref_) {
    PyTypeObject* type = nullptr;
    {
        std::unique_lock lock(watchedMutex);
        const auto it = Watched().classOf.find(ref_);
        if (it == Watched().classOf.end())
            Py_RETURN_NONE;
        type = it->second;
        Watched().classOf.erase(it);
        Watched().refOf.erase(type);
    }
    for (const _PyClassForgetter forget : Forgetters())
        forget(type);
    Py_DECREF(ref_);  // the table's reference; the host holds its own for this call
    Py_RETURN_NONE;
}

PyMethodDef classDiedDef = {"_class_died", &ClassDied, METH_O, nullptr};

// The callback of every watch, made once and kept for the process.
PyObject* ClassDiedCallback() {
    static PyObject* const callback = PyCFunction_New(&classDiedDef, nullptr);
    return callback;
}

bool IsWatched(PyTypeObject* type_) {
    std::shared_lock lock(watchedMutex);
    return Watched().refOf.contains(type_);
}

}  // namespace

void _PyOnClassDeath(_PyClassForgetter forget_) noexcept { Forgetters().push_back(forget_); }

bool _PyWatchClassLife(PyTypeObject* type_) {
    if ((type_->tp_flags & Py_TPFLAGS_HEAPTYPE) == 0)
        return true;
    if (IsWatched(type_))
        return true;
    PyObject* callback = ClassDiedCallback();
    PyObject* ref = callback != nullptr ? PyWeakref_NewRef(reinterpret_cast<PyObject*>(type_), callback) : nullptr;
    if (ref == nullptr) {
        PyErr_Clear();  // the answer is then found anew each time, as for a class without a tag
        return false;
    }
    {
        std::unique_lock lock(watchedMutex);
        if (Watched().refOf.try_emplace(type_, ref).second) {
            Watched().classOf.emplace(ref, type_);
            ref = nullptr;
        }
    }
    Py_XDECREF(ref);  // another thread watched it first
    return true;
}

}  // namespace velmor
