// The Python face of lockres. Each class's __init__ makes its C++ lock resource; the
// operations are those of _LockResourceBase, the hooks those the classes supply.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/vector_method.hpp"

#include <typeinfo>
#include <vector>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

// The names that _BindLockResNames puts into the Python module, each with the module it comes
// from.
constexpr _ModuleImport kBoundNames[] = {
    {"rlogapi", modpath::rlogapi},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_EFwPhraseID", modpath::fwphraseid, "_EFwPhraseID"},
    {"_FwTDbCore", modpath::fwtdbcore, "_FwTDbCore"},
    {"_Timeout", modpath::gdeadline, "_Timeout"},
    {"_LockResourceBase", modpath::lockresb, "_LockResourceBase"},
};

// Filled by _BindSemaphores once the class objects exist.
_PyProcessRef semaphoreBaseClass;
_PyProcessRef boundedSemaphoreClass;

// Fetches the C++ resource behind a Python object and raises when there is none of type T. The
// shared pointer keeps the resource alive for the length of the call, even if self is given
// another one meanwhile.
template <class T>
std::shared_ptr<T> Carried(h self_, const char* className_) {
    return _FwObjectOrRaise<T>(self_, className_);
}

// A semaphore's count after the checks Python arguments need; none when refused.
std::optional<long long> SemaphoreCount(h initialCount_, bool bBounded_) {
    // A refused count does not stop the construction: the none goes on to the constructor, which
    // then builds an invalid semaphore.
    if (!_PyIsIntCount(initialCount_))
        return std::nullopt;
    return _PyCount64(initialCount_, bBounded_ ? _ELockResType::eBoundedSemaphore : _ELockResType::eSemaphore);
}

// Common end of the semaphore initialisers. The semaphore is attached first and its count checked
// second, so when the check raises, self already carries it.
template <class T>
void AttachSemaphore(h self_, std::shared_ptr<T> sem_) {
    _AttachFwObject(self_, sem_);
    _RaiseIfNegativeCount(*sem_);
}

// Creates one Python class under a single base and registers it by name as a lock resource class.
// The empty slots tuple means the class adds no instance fields of its own.
nb::object MakeClass(nb::module_& m_, const char* name_, h base_, _PyAttrs attrs_) {
    nb::object cls = _MakePyClass(m_, {.name = name_, .bases = nb::make_tuple(base_), .attrs = std::move(attrs_),
                                       .slots = nb::tuple()});
    _RegisterLockResClass(name_, cls);
    return cls;
}

// Python's holds of a mutex: Take and Give answered by the mutex itself, without the
// base's generic method call and its cast through the class graph (the class is final,
// so its type alone tells it). A mutex tells the guard of no take, so the peer is not
// looked at. Anything else (the methods called on another lock resource, arguments a
// mutex's take does not name) goes to the base's method as it came.
_Mutex* CarriedMutex(h self_, nb::object& carrier_) {
    // The result is a raw pointer, so the caller keeps carrier_ in its own frame until it has
    // finished with the mutex.
    _AbsSlotsObject* const obj = _CppHeldBy<_AbsSlotsObject>(self_, carrier_);
    // The exact type comparison is what makes the static_cast valid. A semaphore, or an object
    // that carries nothing, yields null and sends the caller to the base's method.
    return obj != nullptr && typeid(*obj) == typeid(_Mutex) ? static_cast<_Mutex*>(obj) : nullptr;
}

// Forwards a call unchanged to the method of that name on the base class. The lookup goes to the
// base class and not to self, because on a mutex self would lead back to the fast method and
// recurse without end.
nb::object BaseMethodCall(const char* name_, h self_, const _PyVectorArgs& args_) {
    const nb::object method = _PyChecked(PyObject_GetAttrString(_LockResourceBaseClass().ptr(), name_));
    // Vectorcall layout: self, then the positional values, then the keyword values, whose names
    // travel in kwnames. The count passed below covers self and the positionals only.
    // Take(syncPeer_=p) gives the array {self, p}, a count of 1 and one name.
    std::vector<PyObject*> call{self_.ptr()};
    call.insert(call.end(), args_.positional.begin(), args_.positional.end());
    call.insert(call.end(), args_.keywordValues.begin(), args_.keywordValues.end());
    return _PyChecked(PyObject_Vectorcall(method.ptr(), call.data(), args_.positional.size() + 1, args_.kwnames));
}

// Accepts no argument, one positional, or the single keyword syncPeer_. Any other shape is left
// for the base's method to judge.
bool TakesPeerAlone(const _PyVectorArgs& args_) {
    if (args_.positional.size() + args_.keywordValues.size() > 1)
        return false;
    return args_.keywordValues.empty() || PyUnicode_CompareWithASCIIString(args_.KeywordName(0), "syncPeer_") == 0;
}

// The arguments are checked before the object, so an unusual call never reaches the cast. The
// peer's value is ignored on the fast path.
nb::object MutexTake(h self_, const _PyVectorArgs& args_) {
    nb::object carrier;
    _Mutex* const mutex = TakesPeerAlone(args_) ? CarriedMutex(self_, carrier) : nullptr;
    if (mutex == nullptr)
        return BaseMethodCall("Take", self_, args_);
    return nb::bool_(mutex->Take());
}

nb::object MutexGive(h self_, const _PyVectorArgs& args_) {
    // Declared outside the condition so that it outlives the Give below.
    nb::object carrier;
    _Mutex* const mutex = args_.positional.empty() && args_.keywordValues.empty() ? CarriedMutex(self_, carrier) : nullptr;
    if (mutex == nullptr)
        return BaseMethodCall("Give", self_, args_);
    // A refused give comes back as False, whether the mutex or its resource lock refused it.
    return nb::bool_(mutex->Give());
}

// Described for the base's instances: called through the class on another lock
// resource, each answers as the base's own method does.
PyMethodDef mutexTakeDef = {"Take", _PyCFunction_CAST(&_PyVectorMethodEntry<&MutexTake>), METH_FASTCALL | METH_KEYWORDS,
                            "Take($self, /, syncPeer_=None)\n--\n\nTakes the mutex, waiting without limit."};
PyMethodDef mutexGiveDef = {"Give", _PyCFunction_CAST(&_PyVectorMethodEntry<&MutexGive>), METH_FASTCALL | METH_KEYWORDS,
                            "Give($self, /)\n--\n\nGives back one take of the mutex."};

}  // namespace

void _BindLockResNames(nb::module_& m_) {
    _BindModuleImports(m_, kBoundNames);
}

// Take and Give are replaced by the fast functions above, while the hooks come from the list
// shared with the semaphores. __init__ attaches a fresh mutex, so calling it again on the same
// object replaces the resource and does not reset the old one.
void _BindMutex(nb::module_& m_) {
    _PyAttrs attrs = {
        {"__init__", _PyMethod(
                         "__init__", [](h self, h take) { _AttachFwObject(self, _Mutex::Create(_PyTruth(take))); },
                         "take_"_a.none() = false, _PyLockSelf)},
        {"__enter__", _PyMethod("__enter__",
                                [](h self) {
                                    (void)Carried<_Mutex>(self, "_Mutex")->Take();
                                    // Returning self lets "with mutex as m" bind the mutex. The
                                    // take's answer is not looked at, so the body also runs when
                                    // the mutex is invalid.
                                    return nb::borrow(self);
                                })},
        {"__exit__", _PyMethod(
                         "__exit__",
                         [](h self, h, h, h) {
                             const std::shared_ptr<_Mutex> mutex = Carried<_Mutex>(self, "_Mutex");
                             // A mutex cleaned up inside the with body has nothing left to give.
                             // The function returns None, so an exception from the body goes on to
                             // the caller.
                             if (mutex->_isValid())
                                 (void)mutex->Give();
                         },
                         "exc_type"_a.none(), "exc_value"_a.none(), "traceback"_a.none())},
        {"Take", _PyVectorMethod(_LockResourceBaseClass(), mutexTakeDef)},
        {"Give", _PyVectorMethod(_LockResourceBaseClass(), mutexGiveDef)}};
    // The hooks are moved out of the list made for this call; each class that needs them asks for
    // its own list.
    for (_PyAttr& hook : _LockResHookAttrs())
        attrs.push_back(std::move(hook));
    (void)MakeClass(m_, "_Mutex", _LockResourceBaseClass(), std::move(attrs));
}

// The order follows the inheritance: each class object is made before it is passed as the base of
// the next. The semaphores keep the base's generic Take and Give, without the mutex's short path.
void _BindSemaphores(nb::module_& m_) {
    _PyAttrs baseAttrs = {{"__init__", _PyMethod(
                                           "__init__",
                                           [](h self, h initialCount, h bBounded) {
                                               // Evaluated once and first, because the same answer
                                               // selects the resource type for the count check and
                                               // the kind of semaphore to build.
                                               const bool bB = _PyTruth(bBounded);
                                               // Uses make_shared and not Create, since Create
                                               // takes a plain number and could not pass on a none
                                               // count.
                                               AttachSemaphore(self, std::make_shared<_SemaphoreBase>(
                                                                         SemaphoreCount(initialCount, bB), bB));
                                           },
                                           "initialCount_"_a.none(), "bBounded_"_a.none(), _PyLockSelf)}};
    for (_PyAttr& hook : _LockResHookAttrs())
        baseAttrs.push_back(std::move(hook));
    nb::object base = MakeClass(m_, "_SemaphoreBase", _LockResourceBaseClass(), std::move(baseAttrs));
    (void)semaphoreBaseClass.BindOnce(base);

    (void)MakeClass(m_, "_Semaphore", base,
                    {{"__init__", _PyMethod(
                                      "__init__",
                                      [](h self, h initialCount) {
                                          // Never bounded, so gives may raise the counter above
                                          // the initial count, which defaults to 1.
                                          AttachSemaphore(self,
                                                          std::make_shared<_Semaphore>(SemaphoreCount(initialCount, false)));
                                      },
                                      "initialCount_"_a.none() = 1, _PyLockSelf)}});
    // Kept in a variable because _BinarySemaphore is derived from it below. That class needs no
    // count check: its count is fixed at 1 and its only argument says whether to take the unit at
    // once.
    nb::object bounded = MakeClass(
        m_, "_BoundedSemaphore", base,
        {{"__init__", _PyMethod(
                          "__init__",
                          [](h self, h initialCount) {
                              // The initial count is also the upper bound, which is why maxCount
                              // below simply reads it back.
                              AttachSemaphore(self, std::make_shared<_BoundedSemaphore>(SemaphoreCount(initialCount, true)));
                          },
                          "initialCount_"_a.none(), _PyLockSelf)},
         {"maxCount", _PyProperty([](h self) { return Carried<_LockResourceBase>(self, "_BoundedSemaphore")->initialCount(); })}});
    (void)boundedSemaphoreClass.BindOnce(bounded);
    (void)MakeClass(m_, "_BinarySemaphore", bounded,
                    {{"__init__", _PyMethod(
                                      "__init__",
                                      [](h self, h take) { _AttachFwObject(self, _BinarySemaphore::Create(_PyTruth(take))); },
                                      "take_"_a.none() = true, _PyLockSelf)}});
}

}  // namespace velmor
