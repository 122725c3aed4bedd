// The Python face of lockresg. Resources cross as the C++ objects their faces carry; a
// task UID is None or an integer of 64 bits.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;
using G = _LockResGuard;

// Each row gives the name in this module, then where it comes from: threading.RLock appears here
// as _PyRLock. The guard itself does not use that type; it locks with its C++ mutex.
constexpr _ModuleImport kLockresgBoundNames[] = {
    {"_PyRLock", "threading", "RLock"},
    {"vlogapi", modpath::vlogapi},
    {"_EDepInjCmd", modpath::basekinds, "_EDepInjCmd"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
};

// Filled by _BindLockResGuard, which therefore has to run before a face is made from these
// classes.
_PyProcessRef guardClass;
_PyProcessRef taskEntryClass;
_PyProcessRef sresEntryClass;

// None is an id of its own, not a wildcard: it reaches the entry recorded without a task id and no
// numbered task. An integer such as 2**63, one past the signed 64-bit range, has no value to
// return and raises the type error.
std::optional<long long> TaskID(h taskID_) {
    if (taskID_.is_none())
        return std::nullopt;
    if (const std::optional<std::int64_t> uid = _PyInt64Of(taskID_))
        return *uid;
    throw nb::type_error("taskID_: None or an integer of 64 bits is needed");
}

std::shared_ptr<_LockResourceBase> Resource(h sres_, const char* what_) {
    // None has to be told apart first, because _LockResOf gives null both for None and for a wrong
    // object. None goes on as null, which the guard ignores as a resource and takes as no peer; a
    // wrong object raises an error that names the argument.
    if (sres_.is_none())
        return nullptr;
    if (std::shared_ptr<_LockResourceBase> sres = _LockResOf(sres_))
        return sres;
    throw nb::type_error((std::string(what_) + ": None or a lock resource is needed").c_str());
}

// The members below reach their C++ object through this call, so a self that carries no T ends in
// an exception instead of a null dereference.
template <class T>
std::shared_ptr<T> LockresgCarried(h self_, const char* className_) {
    return _FwObjectOrRaise<T>(self_, className_);
}

// The returned pointer shares ownership, so the guard outlives the call even if another thread
// withdraws the singleton meanwhile.
std::shared_ptr<G> Guard(h self_) {
    return LockresgCarried<G>(self_, "_LockResGuard");
}

// entry_ may be null: UpdateTask returns no entry when a give consumed the last hold or there was
// nothing to give.
nb::object TaskEntryFace(const std::shared_ptr<G::_TaskEntry>& entry_) {
    return _FaceOf(entry_, taskEntryClass.Get());
}

// guard_ is null while no singleton exists, before the first creation and after a clean-up.
nb::object GuardFace(const std::shared_ptr<G>& guard_) {
    return _FaceOf(guard_, guardClass.Get());
}

// Entries are used under the guard lock only; from Python each call runs locked on self.
// Entries compare by their carried C++ entries; anything else is not comparable.
template <class T, class Entry>
_PyAttr EntryEquality(Entry entry_) {
    // The class getter is passed in, so both entry classes share this code while each keeps its
    // own error for a bad self.
    return {"__eq__", _PyMethod(
                          "__eq__",
                          [entry_](h self, h other) -> nb::object {
                              const std::shared_ptr<T> rhs = _FwObjectOf<T>(other);
                              // NotImplemented lets Python try the other operand and then fall
                              // back to identity, so comparing an entry with 5 yields False and no
                              // error. None is admitted as an argument and takes the same way.
                              if (!rhs)
                                  return nb::borrow(Py_NotImplemented);
                              return nb::bool_(*entry_(self) == *rhs);
                          },
                          "other_"_a.none())};
}

// Builds the Python class over one carried task entry. The hash is set to None because equality
// rests on an id that clean-up can empty; entries therefore cannot be put in a set or used as
// dictionary keys.
nb::object MakeTaskEntryClass(nb::module_& m_) {
    using T = G::_TaskEntry;
    const auto entry = [](h self) { return LockresgCarried<T>(self, "_TaskEntry"); };
    return _MakePyClass(
        m_, {.name = "_TaskEntry",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {_CarriedCleanedUpFlag(),
                       {"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h taskID, h lock) {
                                            // The flag is read by Python truth, so any object will
                                            // do: _TaskEntry(5, True) starts with numLocks 1,
                                            // _TaskEntry(5, None) with 0. A bad id raises before
                                            // anything is attached to self.
                                            _AttachFwObject(self, std::make_shared<T>(TaskID(taskID), _PyTruth(lock)));
                                        },
                                        "taskID_"_a.none(), "lock_"_a.none(), _PyLockSelf)},
                       {"dtaskUID", _PyProperty([entry](h self) { return entry(self)->dtaskUID(); }, _PyLockSelf)},
                       {"numLocks", _PyProperty([entry](h self) { return entry(self)->numLocks(); }, _PyLockSelf)},
                       {"IncNumLocks", _PyMethod("IncNumLocks", [entry](h self) { return entry(self)->IncNumLocks(); },
                                                 _PyLockSelf)},
                       {"DecNumLocks", _PyMethod("DecNumLocks", [entry](h self) { return entry(self)->DecNumLocks(); },
                                                 _PyLockSelf)},
                       EntryEquality<T>(entry),
                       {"__hash__", nb::none()},
                       _PyHookAttr("_ToString", [](h) { return nb::none(); }),
                       _PyHookAttr("_CleanUp", [entry](h self) { entry(self)->_CleanUp(); }, _PyLockSelf)},
             .qualname = "_LockResGuard._TaskEntry"});
}

// Builds the Python class over one carried resource entry. An entry made from Python stands alone:
// its updates change its own counts and not the guard's table, whose entries the guard class below
// does not hand out.
nb::object MakeSResEntryClass(nb::module_& m_) {
    using S = G::_SResEntry;
    const auto entry = [](h self) { return LockresgCarried<S>(self, "_SResEntry"); };
    return _MakePyClass(
        m_, {.name = "_SResEntry",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {_CarriedCleanedUpFlag(),
                       {"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h sres) {
                                            // None is accepted and gives an entry without a
                                            // resource, for which numTasks stays 0 and UpdateTask
                                            // records nothing.
                                            _AttachFwObject(self, std::make_shared<S>(Resource(sres, "sres_")));
                                        },
                                        "sres_"_a.none(), _PyLockSelf)},
                       {"sres", _PyProperty([entry](h self) { return _PyLockResFace(entry(self)->sres()); }, _PyLockSelf)},
                       {"tasks", _PyProperty(
                                     [entry](h self) {
                                         // A new list is built on each read, so appending to it or
                                         // removing from it leaves the entry unchanged. Its
                                         // elements are faces of the entry's own task entries, and
                                         // a change made through them does reach the entry. After
                                         // a clean-up the list is empty.
                                         nb::list tasks;
                                         for (const auto& task : entry(self)->tasks())
                                             tasks.append(TaskEntryFace(task));
                                         return tasks;
                                     },
                                     _PyLockSelf)},
                       {"numLocks", _PyProperty([entry](h self) { return entry(self)->numLocks(); }, _PyLockSelf)},
                       {"numTasks", _PyProperty([entry](h self) { return entry(self)->numTasks(); }, _PyLockSelf)},
                       {"DecNumLocks", _PyMethod(
                                           "DecNumLocks",
                                           [entry](h self, long long decVal) { entry(self)->DecNumLocks(decVal); },
                                           "decVal_"_a, _PyLockSelf)},
                       {"UpdateTask", _PyMethod(
                                          "UpdateTask",
                                          [entry](h self, h taskID, h bAdding) {
                                              // On a fresh entry with a resource, UpdateTask(7,
                                              // True) twice returns task 7 with numLocks 1, then
                                              // 2. UpdateTask(7, False) brings it back to 1, and
                                              // one more removes the task, leaving no entry to
                                              // return. Duplicate reports are logged within the
                                              // call, as no guard lock is involved.
                                              return TaskEntryFace(entry(self)->UpdateTask(TaskID(taskID), _PyTruth(bAdding)));
                                          },
                                          "taskID_"_a.none(), "bAdding_"_a.none(), _PyLockSelf)},
                       EntryEquality<S>(entry),
                       {"__hash__", nb::none()},
                       _PyHookAttr("_ToString", [](h) { return nb::none(); }),
                       _PyHookAttr("_CleanUp", [entry](h self) { entry(self)->_CleanUp(); }, _PyLockSelf)},
             .qualname = "_LockResGuard._SResEntry"});
}

}  // namespace

// Runs before _BindLockResGuard when the module is set up.
void _BindLockResGNames(nb::module_& m_) {
    _BindModuleImports(m_, kLockresgBoundNames);
}

// Makes the two entry classes, then the guard class that carries them as attributes, and stores
// all three for later use by the process.
void _BindLockResGuard(nb::module_& m_) {
    // The nested classes have to exist first, since the attribute list of the guard class below
    // contains the class objects themselves.
    nb::object taskEntry = MakeTaskEntryClass(m_);
    nb::object sresEntry = MakeSResEntryClass(m_);
    (void)taskEntryClass.BindOnce(taskEntry);
    (void)sresEntryClass.BindOnce(sresEntry);
    // Calling the class in Python goes through _New: the first object becomes the singleton, while
    // one made beside it carries an invalid guard, whose numResources is 0 and whose updates are
    // ignored. Apart from __init__, the members do not lock self as those of the entries do,
    // because the C++ guard takes its own lock.
    _PyAttrs attrs = {
        {"_TaskEntry", taskEntry},
        {"_SResEntry", sresEntry},
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", [](h self) { _AttachFwObject(self, G::_New()); }, _PyLockSelf)},
        {"numResources", _PyProperty([](h self) { return Guard(self)->numResources(); })},
        {"GuardLockResource", _PyMethod(
                                  "GuardLockResource",
                                  [](h self, h sres, h taskID, h peer) {
                                      // The arguments are all converted before the guard is
                                      // entered, so a wrong resource, id or peer raises with the
                                      // record unchanged. A resource of None passes the conversion
                                      // and is then ignored without an error.
                                      Guard(self)->GuardLockResource(Resource(sres, "sres_"), TaskID(taskID),
                                                                     Resource(peer, "syncPeer_"));
                                  },
                                  "sres_"_a.none(), "taskID_"_a.none(), "syncPeer_"_a.none() = nb::none())},
        {"DisregardLockResource", _PyMethod(
                                      "DisregardLockResource",
                                      [](h self, h sres, h taskID) {
                                          // There is no peer argument: a give lowers the count of
                                          // the named resource alone, even if the take had also
                                          // counted a peer. That peer needs a give of its own.
                                          Guard(self)->DisregardLockResource(Resource(sres, "sres_"), TaskID(taskID));
                                      },
                                      "sres_"_a.none(), "taskID_"_a.none())},
        {"ReleaseAcquiredLockResources", _PyMethod(
                                             "ReleaseAcquiredLockResources",
                                             [](h self, h taskID) { Guard(self)->ReleaseAcquiredLockResources(TaskID(taskID)); },
                                             "taskID_"_a.none())},
        _PyStaticAttr("_GetInstance", [] { return GuardFace(G::_GetInstance()); }),
        _PyStaticAttr("_CreateInstance", [] { return GuardFace(G::_CreateInstance()); }),
        _PyStaticAttr("_ClsDepInjection", [](_EDepInjCmd cmd) { return G::_ClsDepInjection(cmd); }, "dinjCmd_"_a),
        _PyHookAttr("_ToString", [](h) { return nb::none(); }),
        _PyHookAttr("_CleanUp", [](h self) { Guard(self)->_CleanUp(); })};
    (void)guardClass.BindOnce(_MakePyClass(
        m_, {.name = "_LockResGuard", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
