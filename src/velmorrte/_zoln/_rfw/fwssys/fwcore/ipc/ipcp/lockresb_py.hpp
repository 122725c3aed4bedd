#pragma once
// The Python face of lockresb, and what the faces of lockres and lockresg share with it:
// the host lock types, _LockResourceBase with its nested _ELockResType, the faces of C++
// lock resources, and the checks of the construction that C++ types cannot make.
// Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockresb.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>
#include <optional>
#include <string_view>

VELMOR_PY_ENUM_CASTER(velmor::_ELockResType)

namespace velmor {

inline constexpr const char* kLockResBModule = modpath::lockresb;
inline constexpr const char* kLockResModule = modpath::lockres;

[[nodiscard]] nanobind::handle _LockResourceBaseClass();
// Registers the Python class of the lock resources whose C++ class name is className_.
void _RegisterLockResClass(std::string_view className_, nanobind::handle cls_);
// The Python face of a C++ lock resource (a new one, of its registered class, when it
// has none); None for null.
[[nodiscard]] nanobind::object _PyLockResFace(const std::shared_ptr<_LockResourceBase>& sres_);
// The C++ lock resource a Python object carries, or null (None and other objects).
[[nodiscard]] std::shared_ptr<_LockResourceBase> _LockResOf(nanobind::handle obj_);

// The checks of a construction's initial count that C++ types cannot make. First that
// it is an integer (reported as bad use when not); then, for the type, that it fits 64
// bits: a larger one is refused by the type's range check, or by the host's value error
// of a negative semaphore count. None: refused after the report.
[[nodiscard]] bool _PyIsIntCount(nanobind::handle initialCount_);
[[nodiscard]] std::optional<long long> _PyCount64(nanobind::handle initialCount_, _ELockResType type_);
// Raises the host's value error of a counting semaphore made with a negative count.
void _RaiseIfNegativeCount(const _LockResourceBase& sres_);

// The value of a Python _Timeout for TakeWait: nothing, after the bad-use report of
// _Timeout.IsTimeout, for any other object, and for a timeout cleaned up.
[[nodiscard]] std::optional<_Timeout> _PyTakeWaitTimeout(nanobind::handle timeout_);

// The operations every lock resource class offers over its carried object, for the
// subclasses' own attribute lists: the hooks of the take and give.
[[nodiscard]] _PyAttrs _LockResHookAttrs();

// The set-up of the module lockresb, in its load order.
void _BindLockResBNames(nanobind::module_& m_);
void _BindHostLockTypes(nanobind::module_& m_);  // _PyRLock, _PySemaphore, _PyBoundedSemaphore
void _BindLockResourceBase(nanobind::module_& m_);

}  // namespace velmor
