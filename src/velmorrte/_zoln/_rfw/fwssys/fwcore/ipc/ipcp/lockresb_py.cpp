// The Python face of lockresb: the host lock types with the host's own argument rules
// and errors, and _LockResourceBase over the C++ lock resources.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kLockresbBoundNames[] = {
    {"vlogapi", modpath::vlogapi},
    {"_BaseKit", modpath::basekit, "_BaseKit"},
    {"_EDepInjCmd", modpath::basekinds, "_EDepInjCmd"},
    {"_AbsSlotsObject", modpath::basekinds2, "_AbsSlotsObject"},
    {"_EFwErrorCode", modpath::fwfaultcodes, "_EFwErrorCode"},
    {"_Timeout", modpath::gdeadline, "_Timeout"},
    {"_LockResGuard", modpath::lockresg, "_LockResGuard"},
};

// The class references are filled by the Bind functions below, which must run before faces are
// made or arguments checked against them; timeoutMax fills itself on first use.
_PyProcessRef rlockClass;
_PyProcessRef semaphoreClass;
_PyProcessRef lockresbBoundedSemaphoreClass;
_PyProcessRef lockResTypeClass;
_PyProcessRef lockResourceBaseClass;
_PyProcessRef timeoutMax;

// The Python classes of the lock resources by their C++ class names.
struct _ClassSlot {
    std::string_view name;
    _PyProcessRef cls;
};
// Each name must equal what the C++ class returns from _ClassName(), since _PyLockResFace finds
// the slot by it. _RegisterLockResClass ignores a name that is not in this table.
_ClassSlot lockResClasses[] = {{"_Mutex", {}},          {"_SemaphoreBase", {}},    {"_Semaphore", {}},
                               {"_BoundedSemaphore", {}}, {"_BinarySemaphore", {}}, {"_LockResourceBase", {}}};

// ---- The host lock types

[[noreturn]] void Raise(PyObject* type_, const char* text_) {
    _PyRaise(type_, text_);
}

[[noreturn]] void RaiseRuntimeError(const char* text_) {
    Raise(PyExc_RuntimeError, text_);
}

std::shared_ptr<_HostLock> HostLockOf(h self_) {
    // The returned reference keeps the C++ lock alive for the whole call, even if the Python
    // object goes away during a wait. A face that carries no lock, as when a subclass's __init__
    // does not call the base's, ends in a TypeError here.
    std::shared_ptr<_HostLock> lock = _CppOf<_HostLock>(self_);
    if (!lock)
        throw nb::type_error("the lock was never initialised");
    return lock;
}

// A face of a C++ host lock, of the class of its kind.
nb::object HostLockFace(const std::shared_ptr<_HostLock>& lock_) {
    if (!lock_)
        return nb::none();
    // A lock that already has a face gets the same one again, so reading _resLock twice gives the
    // identical Python object while that object lives.
    if (PyObject* face = lock_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    // The plain semaphore is the fallback, so a bounded one has to be asked for before it.
    h cls = dynamic_cast<_PyRLock*>(lock_.get()) != nullptr              ? rlockClass.Get()
            : dynamic_cast<_PyBoundedSemaphore*>(lock_.get()) != nullptr ? lockresbBoundedSemaphoreClass.Get()
                                                                          : semaphoreClass.Get();
    // __init__ is left out because it would attach a fresh lock; the face has to carry the one
    // passed in.
    nb::object face = cls.attr("__new__")(cls);
    _AttachCpp<_HostLock>(face, lock_);
    return face;
}

// A number as the host's float() takes it; its TypeError for anything else.
double FloatOf(h value_) {
    const double value = _PyFloatAsDouble(value_);
    return value;
}

// An integer as the host's index() takes it; its errors for anything else.
long long IndexOf(h value_) {
    // Only objects with __index__ pass: True counts as 1, while 2.0 is refused although it is a
    // whole number.
    const nb::object index = _PyChecked(PyNumber_Index(value_.ptr()));
    const long long value = _PyLongAsLongLong(index);
    return value;
}

double TimeoutMax() {
    // Read from threading on first use and then kept, so a later change of the Python attribute is
    // not seen.
    return nb::cast<double>(timeoutMax.GetOrBind([] { return nb::module_::import_("threading").attr("TIMEOUT_MAX"); }));
}

// The wait of the host's re-entrant lock: timeout -1 waits without limit.
std::optional<double> RLockWait(bool bBlocking_, h timeout_) {
    const double timeout = FloatOf(timeout_);
    // For a non-blocking call -1 is the one timeout accepted, as it stands for none given; even 0
    // is refused.
    if (!bBlocking_ && timeout != -1)
        throw nb::value_error("can't specify a timeout for a non-blocking call");
    // NaN needs its own test: each comparison with it below would be false, and it would be
    // returned as a wait.
    if (std::isnan(timeout))
        throw nb::value_error("Invalid value NaN (not a number)");
    // Only exactly -1 means no limit, so -0.5 and -2 are both errors, while 0 passes as a wait of
    // no length.
    if (timeout < 0 && timeout != -1)
        throw nb::value_error("timeout value must be a non-negative number");
    if (timeout > TimeoutMax())
        Raise(PyExc_OverflowError, "timeout value is too large");
    // -1 becomes none and 2.5 stays 2.5. A non-blocking call also ends with none, so Acquire has
    // to look at its blocking argument to tell the two apart.
    return timeout == -1 ? std::nullopt : std::optional<double>(timeout);
}

// The wait of the host's semaphores: timeout None waits without limit.
std::optional<double> SemaphoreWait(bool bBlocking_, h timeout_) {
    // None is the default here, not -1, so a non-blocking call with any number, 0 included, is
    // refused.
    if (!bBlocking_ && !timeout_.is_none())
        throw nb::value_error("can't specify timeout for non-blocking acquire");
    if (timeout_.is_none())
        return std::nullopt;
    // No range check follows as in RLockWait: -3 goes on to Acquire as -3.0.
    return FloatOf(timeout_);
}

long long SemaphoreValue(h value_) {
    const long long value = IndexOf(value_);
    // Zero is allowed for both semaphore classes, so _PyBoundedSemaphore(0) can be made, whereas a
    // bounded lock resource needs a count of at least 1.
    if (value < 0)
        throw nb::value_error("semaphore initial value must be >= 0");
    return value;
}

void ReleaseSemaphore(h self_, h n_) {
    const long long n = IndexOf(n_);
    if (n < 1)
        throw nb::value_error("n must be one or more");
    // The cast holds because the semaphore classes attach nothing but a _PySemaphore or the
    // bounded kind derived from it. Release answers false instead of throwing, and the host's
    // ValueError is made from that here.
    if (!std::static_pointer_cast<_PySemaphore>(HostLockOf(self_))->Release(n))
        throw nb::value_error("Semaphore released too many times");
}

_PyAttrs HostLockScope(bool bSemaphore_) {
    // __enter__ gives the result of the acquire, not the lock, so "with lock as x" binds x to a
    // bool. __exit__ returns nothing, so an exception from the body goes on to the caller.
    return {{"__enter__", _PyMethod("__enter__", [](h self) { return HostLockOf(self)->Acquire(true, std::nullopt); })},
            {"__exit__", _PyMethod(
                             "__exit__",
                             [bSemaphore_](h self, h, h, h) {
                                 // The two kinds fail differently: a semaphore released too often
                                 // raises ValueError inside ReleaseSemaphore, a re-entrant lock
                                 // not held by the caller raises RuntimeError.
                                 if (bSemaphore_)
                                     ReleaseSemaphore(self, nb::int_(1));
                                 else if (!HostLockOf(self)->Release())
                                     RaiseRuntimeError("cannot release un-acquired lock");
                             },
                             "t"_a.none(), "v"_a.none(), "tb"_a.none())}};
}

void BindRLock(nb::module_& m_) {
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp<_HostLock>(self, std::make_shared<_PyRLock>()); })},
        {"acquire", _PyMethod(
                        "acquire",
                        [](h self, h blocking, h timeout) {
                            // Any object is taken by its truth value, so acquire(0) is a
                            // non-blocking call and acquire("x") a blocking one.
                            const bool bBlocking = _PyTruth(blocking);
                            const std::optional<double> wait = RLockWait(bBlocking, timeout);
                            return HostLockOf(self)->Acquire(bBlocking, wait);
                        },
                        "blocking"_a.none() = true, "timeout"_a.none() = -1)},
        {"release", _PyMethod("release",
                              [](h self) {
                                  if (!HostLockOf(self)->Release())
                                      RaiseRuntimeError("cannot release un-acquired lock");
                              })},
        {"locked", _PyMethod("locked", [](h self) {
             return std::static_pointer_cast<_PyRLock>(HostLockOf(self))->_IsLocked();
         })},
        {"_is_owned", _PyMethod("_is_owned", [](h self) {
             return std::static_pointer_cast<_PyRLock>(HostLockOf(self))->_IsOwned();
         })}};
    // The temporary list lives for the whole loop, so its entries can be moved out of it.
    for (_PyAttr& attr : HostLockScope(false))
        attrs.push_back(std::move(attr));
    (void)rlockClass.BindOnce(_MakePyClass(m_, {.name = "_PyRLock", .bases = nb::tuple(), .attrs = std::move(attrs)}));
}

void BindSemaphores(nb::module_& m_) {
    _PyAttrs attrs = {
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h value) {
                             // The value is checked before the lock is made, so after an error a
                             // new object carries no lock and its other methods raise the
                             // TypeError of HostLockOf.
                             _AttachCpp<_HostLock>(self, std::make_shared<_PySemaphore>(SemaphoreValue(value)));
                         },
                         "value"_a.none() = 1)},
        {"acquire", _PyMethod(
                        "acquire",
                        [](h self, h blocking, h timeout) {
                            const bool bBlocking = _PyTruth(blocking);
                            const std::optional<double> wait = SemaphoreWait(bBlocking, timeout);
                            return HostLockOf(self)->Acquire(bBlocking, wait);
                        },
                        "blocking"_a.none() = true, "timeout"_a.none() = nb::none())},
        {"release", _PyMethod("release", &ReleaseSemaphore, "n"_a.none() = 1)},
        {"_value", _PyProperty([](h self) {
             return std::static_pointer_cast<_PySemaphore>(HostLockOf(self))->_value();
         })}};
    for (_PyAttr& attr : HostLockScope(true))
        attrs.push_back(std::move(attr));
    // Made before the bounded class and held in a local, because that class names it as its base.
    nb::object semaphore =
        _MakePyClass(m_, {.name = "_PySemaphore", .bases = nb::tuple(), .attrs = std::move(attrs)});
    (void)semaphoreClass.BindOnce(semaphore);
    (void)lockresbBoundedSemaphoreClass.BindOnce(_MakePyClass(
        m_, {.name = "_PyBoundedSemaphore",
             .bases = nb::make_tuple(semaphore),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h value) {
                                            // Only the constructor differs from the base class;
                                            // the inherited acquire, release, _value and
                                            // with-statement methods reach the bounded lock
                                            // through the same carried _HostLock.
                                            _AttachCpp<_HostLock>(
                                                self, std::make_shared<_PyBoundedSemaphore>(SemaphoreValue(value)));
                                        },
                                        "value"_a.none() = 1)}},
             .slots = nb::tuple()}));
}

// ---- _LockResourceBase

// A lock resource made from Python as the base itself: it has no hooks, as the host
// would say of the missing methods.
class _PyBareLockResource final : public _LockResourceBase {
public:
    // Opens the protected base constructor to std::make_shared, which the resource needs to be
    // shared-owned.
    _PyBareLockResource(std::optional<_ELockResType> type_, std::optional<long long> count_)
        : _LockResourceBase(type_, count_) {}

    // An invalid object does not get this far through the public operations: Take() on it returns
    // False, and only a valid one runs into the AttributeError.
    bool _Take() override { NoHook("_Take"); }
    bool _TakeWait(const _Timeout&) override { NoHook("_TakeWait"); }
    bool _TakeNowait() override { NoHook("_TakeNowait"); }
    std::optional<bool> _Give() override { NoHook("_Give"); }

private:
    [[noreturn]] static void NoHook(const char* name_) {
        const std::string text = std::string("'_LockResourceBase' object has no attribute '") + name_ + "'";
        throw nb::attribute_error(text.c_str());
    }
};

std::shared_ptr<_LockResourceBase> Carried(h self_) {
    // The shared reference returned keeps the resource alive until the caller's expression or
    // scope ends, which matters for takes that detach while they wait.
    return _FwObjectOrRaise<_LockResourceBase>(self_, "_LockResourceBase");
}

h IntType() {
    return reinterpret_cast<PyObject*>(&PyLong_Type);
}

void InitLockResourceBase(h self_, h eLockResType_, h initialCount_) {
    std::optional<_ELockResType> type;
    std::optional<long long> count;
    // The count is checked first, and the type is not looked at if that fails. Either failure
    // leaves both optionals empty, which makes an invalid object rather than an exception.
    if (_PyIsIntCount(initialCount_) && _BaseKit::_IsInstance(eLockResType_, lockResTypeClass.Get())) {
        type = nb::cast<_ELockResType>(eLockResType_);
        // May still come back empty for a count beyond 64 bits; the constructor then sees a type
        // without a count and leaves the object invalid.
        count = _PyCount64(initialCount_, *type);
    }
    auto sres = std::make_shared<_PyBareLockResource>(type, count);
    _AttachFwObject(self_, sres);
    // Comes after the attach, so even when this raises, self carries a resource, an invalid one
    // whose public operations answer False.
    _RaiseIfNegativeCount(*sres);
}

// The peer of Take as the guard takes it: None, a lock resource, or something else.
_SyncPeer SyncPeerOf(h syncPeer_) {
    if (syncPeer_.is_none())
        return {};
    std::shared_ptr<_LockResourceBase> res = _LockResOf(syncPeer_);
    // Must be read before res is moved from in the next line; afterwards res is empty and every
    // peer would look foreign. A string as peer gives an empty res and true here.
    const bool bForeign = !res;
    return {std::move(res), bForeign};
}

std::optional<long long> OptionalInt64(h value_, const char* what_) {
    if (value_.is_none())
        return std::nullopt;
    // An integer beyond 64 bits ends in the TypeError below, unlike in ClampedInt, since a counter
    // at a clamped value would be a wrong number.
    if (const std::optional<std::int64_t> value = _PyInt64Of(value_))
        return *value;
    throw nb::type_error((std::string(what_) + ": None or an integer of 64 bits is needed").c_str());
}

// An integer of any size as C++ takes it: beyond 64 bits at the nearer limit.
long long ClampedInt(h value_, const char* what_) {
    if (!_PyIsInt(value_))
        throw nb::type_error((std::string(what_) + ": an integer is needed").c_str());
    if (const std::optional<std::int64_t> value = _PyInt64Of(value_))
        return *value;
    const nb::int_ zero(0);
    // Only the sign still matters for a number that does not fit: 10**30 becomes the largest long
    // long and -10**30 the smallest. A failed comparison is raised by _PyCheckedStatus instead of
    // counting as an answer.
    return _PyCheckedStatus(PyObject_RichCompareBool(value_.ptr(), zero.ptr(), Py_LT)) == 1
               ? std::numeric_limits<long long>::min()
               : std::numeric_limits<long long>::max();
}

template <class T>
std::shared_ptr<T> HostLockArg(h value_, const char* what_) {
    if (value_.is_none())
        return nullptr;
    // An object that is no host lock and a host lock of the wrong kind both end as null, so both
    // get the same TypeError.
    std::shared_ptr<T> lock = std::dynamic_pointer_cast<T>(_CppOf<_HostLock>(value_));
    if (!lock)
        throw nb::type_error((std::string(what_) + ": None or a lock of the resource's kind is needed").c_str());
    return lock;
}

// A resource lock of the resource's kind: a re-entrant lock for a mutex, a bounded
// semaphore for a bounded one, a plain one otherwise; None empties the field.
void SetResLock(h self_, h value_) {
    const std::shared_ptr<_LockResourceBase> sres = Carried(self_);
    // None is taken before the kind is looked at, so the field of an invalid resource can be
    // emptied too.
    if (value_.is_none()) {
        sres->_SetResLock(nullptr);
        return;
    }
    // Null for anything that is no host lock; both casts below then give null as well, and the
    // value does not fit.
    std::shared_ptr<_HostLock> lock = _CppOf<_HostLock>(value_);
    const bool bRLock = dynamic_cast<_PyRLock*>(lock.get()) != nullptr;
    const bool bBounded = dynamic_cast<_PyBoundedSemaphore*>(lock.get()) != nullptr;
    // The kind is checked here because _SetResLock stores what it gets. A bounded semaphore is
    // also a _PySemaphore, so a plain semaphore resource has to rule it out by name. For an
    // invalid resource all three queries are false and no lock fits.
    const bool bFits = lock && (sres->isMutex()              ? bRLock
                                : sres->isBoundedSemaphore() ? bBounded
                                                             : sres->isSemaphore() && !bRLock && !bBounded);
    if (!bFits)
        throw nb::type_error("_resLock: None or a lock of the resource's kind is needed");
    sres->_SetResLock(std::move(lock));
}

template <class F>
_PyAttr Query(const char* name_, F&& get_) {
    // The getter is copied into the property and outlives this call; the reference it receives is
    // valid only while it runs.
    return {name_, _PyProperty([get = std::forward<F>(get_)](h self) { return get(*Carried(self)); })};
}

}  // namespace

// ---- Shared with the faces of lockres and lockresg

nb::handle _LockResourceBaseClass() {
    // Imports lockresb if its class is not bound yet, so C++ code can ask for a face before Python
    // has loaded the module.
    return lockResourceBaseClass.GetOrImport(kLockResBModule);
}

void _RegisterLockResClass(std::string_view className_, nb::handle cls_) {
    for (_ClassSlot& slot : lockResClasses)
        if (slot.name == className_)
            (void)slot.cls.BindOnce(cls_);
}

nb::object _PyLockResFace(const std::shared_ptr<_LockResourceBase>& sres_) {
    if (!sres_)
        return nb::none();
    const std::string_view name = sres_->_ClassName();
    // The fallback for a class name without a slot or a slot that stays empty. It has also loaded
    // lockresb by the time the loop runs, so the base's own slot can be read with a plain Get().
    nb::handle cls = _LockResourceBaseClass();
    for (_ClassSlot& slot : lockResClasses) {
        if (slot.name != name)
            continue;
        // Loading lockres registers the resources' classes: once per process, not per face.
        const nb::handle own = name == "_LockResourceBase" ? slot.cls.Get() : slot.cls.GetOrImport(kLockResModule);
        if (own.is_valid())
            cls = own;
    }
    return _FaceOf<_LockResourceBase>(sres_, cls);
}

std::shared_ptr<_LockResourceBase> _LockResOf(nb::handle obj_) {
    // None and an object that carries no lock resource both give null; a caller that must tell
    // them apart checks for None first, as SyncPeerOf does.
    return obj_.is_none() ? nullptr : _FwObjectOf<_LockResourceBase>(obj_);
}

bool _PyIsIntCount(nb::handle initialCount_) {
    return _BaseKit::_IsInstance(initialCount_, IntType());
}

std::optional<long long> _PyCount64(nb::handle initialCount_, _ELockResType type_) {
    // Any count of 64 bits passes unchecked, even -1 or a mutex's 2: the constructor judges those.
    // The rest of this function deals only with larger numbers.
    if (const std::optional<std::int64_t> count = _PyInt64Of(initialCount_))
        return *count;
    const nb::int_ zero(0);
    const bool bNegative = _PyCheckedStatus(PyObject_RichCompareBool(initialCount_.ptr(), zero.ptr(), Py_LT)) == 1;
    // Examples: 2**70 is reported against 0 to 1 for a mutex and against the largest long long for
    // either semaphore. -(2**70) is reported against the minimum 1 for a bounded semaphore but
    // raises ValueError for a plain one.
    if (type_ == _ELockResType::eMutex)
        (void)_BaseKit::_CheckRange(initialCount_, nb::int_(0), nb::int_(1));
    else if (bNegative && type_ == _ELockResType::eBoundedSemaphore)
        (void)_BaseKit::_CheckMinRange(initialCount_, nb::int_(1));
    else if (bNegative)
        throw nb::value_error("semaphore initial value must be >= 0");
    else
        (void)_BaseKit::_CheckMaxRange(initialCount_, nb::int_(std::numeric_limits<long long>::max()));
    // After a report the missing count makes the constructor leave the object invalid, without
    // reporting a second time.
    return std::nullopt;
}

void _RaiseIfNegativeCount(const _LockResourceBase& sres_) {
    // Covers the counts that fit in 64 bits: -1 passes _PyCount64 and is flagged by the
    // constructor. The text is the same as for a larger negative number, so callers see one error
    // for both.
    if (sres_._isNegativeCountRefused())
        throw nb::value_error("semaphore initial value must be >= 0");
}

std::optional<_Timeout> _PyTakeWaitTimeout(nb::handle timeout_) {
    const int isTimeout = _PyCheckedStatus(PyObject_IsInstance(timeout_.ptr(), _TimeoutClass().ptr()));
    // Only 0 gets here besides 1, because a failed instance check has already been raised.
    if (isTimeout != 1) {
        (void)_TimeoutClass().attr("IsTimeout")(timeout_, true);  // its bad-use report
        return std::nullopt;
    }
    return _TimeoutValueOf(timeout_);
}

_PyAttrs _LockResHookAttrs() {
    // These call the hooks directly, without the validity check and the guard report that Take,
    // TakeWait, TakeNowait and Give put around them.
    return {{"_Take", _PyMethod("_Take", [](h self) { return Carried(self)->_Take(); })},
            {"_TakeWait", _PyMethod(
                              "_TakeWait",
                              [](h self, h timeout) {
                                  const std::shared_ptr<_LockResourceBase> sres = Carried(self);
                                  const std::optional<_Timeout> value = _PyTakeWaitTimeout(timeout);
                                  // A bad timeout gives False without running the hook.
                                  return value && sres->_TakeWait(*value);
                              },
                              "timeout_"_a.none())},
            {"_TakeNowait", _PyMethod("_TakeNowait", [](h self) { return Carried(self)->_TakeNowait(); })},
            {"_Give", _PyMethod("_Give", [](h self) { return Carried(self)->_Give(); })}};
}

void _BindLockResBNames(nb::module_& m_) {
    _BindModuleImports(m_, kLockresbBoundNames);
}

void _BindHostLockTypes(nb::module_& m_) {
    BindRLock(m_);
    BindSemaphores(m_);
}

void _BindLockResourceBase(nb::module_& m_) {
    // Bound before the class below, which carries it as an attribute, and kept in lockResTypeClass
    // because InitLockResourceBase checks its type argument against it.
    nb::object resType = _BindPyEnum<_ELockResType>(m_, {.name = "_ELockResType",
                                                        .base = _HostEnumBase("Enum"),
                                                        .members = _EnumTable<_ELockResType>::entries,
                                                        .unique = true,
                                                        .qualname = "_LockResourceBase._ELockResType"});
    (void)lockResTypeClass.BindOnce(resType);
    using L = _LockResourceBase;
    _PyAttrs attrs = {
        {"_ELockResType", resType},
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", &InitLockResourceBase, "eLockResType_"_a.none(),
                               "initialCount_"_a.none() = 0, _PyLockSelf)},
        Query("isMutex", [](const L& r) { return r.isMutex(); }),
        Query("isSemaphore", [](const L& r) { return r.isSemaphore(); }),
        Query("isBoundedSemaphore", [](const L& r) { return r.isBoundedSemaphore(); }),
        Query("isBinarySemaphore", [](const L& r) { return r.isBinarySemaphore(); }),
        Query("initialCount", [](const L& r) { return r.initialCount(); }),
        Query("counter", [](const L& r) { return r.counter(); }),
        Query("_isValid", [](const L& r) { return r._isValid(); }),
        Query("_initialCount", [](const L& r) { return r._initialCount(); }),
        {"_counter", _PySettableProperty([](h self) { return Carried(self)->_counter(); },
                                         [](h self, h value) {
                                             // None empties the counter; _IncCounter and
                                             // _DecCounter then do nothing until a number is set
                                             // again.
                                             Carried(self)->_SetCounter(OptionalInt64(value, "_counter"));
                                         })},
        {"_apiLock", _PySettableProperty(
                         [](h self) { return HostLockFace(Carried(self)->_apiLock()); },
                         [](h self, h value) { Carried(self)->_SetApiLock(HostLockArg<_PyRLock>(value, "_apiLock")); })},
        {"_resLock", _PySettableProperty([](h self) { return HostLockFace(Carried(self)->_resLock()); }, &SetResLock)},
        {"_IncCounter", _PyMethod("_IncCounter", [](h self) { Carried(self)->_IncCounter(); })},
        {"_DecCounter", _PyMethod("_DecCounter", [](h self) { Carried(self)->_DecCounter(); })},
        _PyStaticAttr("_IsLockResGuardEnabled", &L::_IsLockResGuardEnabled),
        _PyStaticAttr("_HelperA", &L::_HelperA),
        _PyStaticAttr("_DepInjection", [](h, h bEnabled) { L::_DepInjection(_EDepInjCmd::eDontCare, _PyTruth(bEnabled)); },
                      "dinjCmd_"_a.none(), "bEnabled_"_a.none()),
        {"Take", _PyMethod("Take", [](h self, h peer) { return Carried(self)->Take(SyncPeerOf(peer)); },
                           "syncPeer_"_a.none() = nb::none())},
        {"TakeWait", _PyMethod(
                         "TakeWait",
                         [](h self, h timeout) {
                             const std::shared_ptr<L> sres = Carried(self);
                             // Asked before the timeout is looked at, so an invalid resource
                             // answers False without a bad-use report about the argument. TakeWait
                             // asks again, since a clean-up may come in between.
                             if (!sres->_isValid())
                                 return false;
                             const std::optional<_Timeout> value = _PyTakeWaitTimeout(timeout);
                             return value && sres->TakeWait(*value);
                         },
                         "timeout_"_a.none())},
        {"TakeNowait", _PyMethod("TakeNowait", [](h self) { return Carried(self)->TakeNowait(); })},
        {"Give", _PyMethod("Give", [](h self) { return Carried(self)->Give(); })},
        {"_TryRelease", _PyMethod(
                            "_TryRelease",
                            [](h self, h n) { return Carried(self)->_TryRelease(ClampedInt(n, "maxTryNum_")); },
                            "maxTryNum_"_a.none() = 1)},
        _PyHookAttr("_ToString",
                    [](h self) {
                        // Takes the name of the Python type, so a class derived in Python shows
                        // its own name where C++ would use _ClassName(). The base has no text and
                        // gives None.
                        return Carried(self)->_Text(nb::cast<std::string>(self.type().attr("__name__")));
                    }),
        _PyHookAttr("_CleanUp", [](h self) { Carried(self)->_CleanUp(); })};
    nb::object cls = _MakePyClass(
        m_, {.name = "_LockResourceBase", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)});
    (void)lockResourceBaseClass.BindOnce(cls);
    // The class goes into the table as well, because _PyLockResFace reads the slot for this name
    // without importing anything.
    _RegisterLockResClass("_LockResourceBase", cls);
}

}  // namespace velmor
