#pragma once
// The framework's exceptions as C++ reaches them: their Python classes, the tests on
// caught objects, the wrapping of a native exception, and the pieces from which a
// class deriving from _VmoException in C++ is built. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"

#include <memory>
#include <string>

VELMOR_PY_ENUM_CASTER(velmor::_EVmoXcpType)

namespace velmor {

inline constexpr const char* kVmoExceptionModule = modpath::vmoexception;

// The classes of the module; each imports vmoexception first when it is not loaded.
[[nodiscard]] nanobind::handle _VmoXcpRootBaseClass();
[[nodiscard]] nanobind::handle _VmoExceptionClass();
[[nodiscard]] nanobind::handle _VmoBaseExceptionClass();
[[nodiscard]] nanobind::handle _XTaskXcpImplClass();
[[nodiscard]] nanobind::handle _XTaskXcpBaseClass();

// Whether obj_ is a framework exception (_VmoXcpRootBase or derived), a _VmoException,
// or a task exception of the API package (an ITaskException).
[[nodiscard]] bool _IsVmoXcpRoot(nanobind::handle obj_);
[[nodiscard]] bool _IsVmoException(nanobind::handle obj_);
[[nodiscard]] bool _IsApiTaskException(nanobind::handle obj_);

// A new _VmoBaseException wrapping baseXcp_ (refused, and so blank, in release mode
// when baseXcp_ is no native exception). tb_ is the traceback text or None.
[[nodiscard]] nanobind::object _NewVmoBaseException(nanobind::handle baseXcp_, nanobind::handle tb_ = nanobind::none(),
                                                    nanobind::handle taskID_ = nanobind::none());

// sysOpXcp_ as a fatal entry carries it: None and a _VmoBaseException unchanged, any
// other exception wrapped by _NewVmoBaseException with tb_ and taskID_.
[[nodiscard]] nanobind::object _WrappedSysOpXcp(nanobind::handle sysOpXcp_, nanobind::handle tb_, nanobind::handle taskID_);

// The predicates of the module. An error while reading a property of the object
// propagates as nanobind::python_error.
[[nodiscard]] bool _HMETA(nanobind::handle xcp_);
[[nodiscard]] bool _IsLogXcp(nanobind::handle xx_);
[[nodiscard]] bool _IsXTXcp(nanobind::handle xx_);
[[nodiscard]] bool _IsXTDieXcp(nanobind::handle xx_);

// ---- For exception classes that derive from _VmoException in C++.

// The data the exception carries, or null when it carries none of type T (a subclass
// that never ran its base's initialiser).
template <class T = _VmoXcpRootImpl>
[[nodiscard]] std::shared_ptr<T> _VmoXcpDataOf(nanobind::handle self_) {
    return std::dynamic_pointer_cast<T>(_CppOf<_VmoXcpRootImpl>(self_));
}

// The construction of _VmoException on self_, which is to carry data_ (an object of
// the derived kind). A refused argument reports through _VmoRaiseSystemExit.
void _VmoExceptionInit(nanobind::handle self_, const std::shared_ptr<_VmoException>& data_, nanobind::handle eXcpType_,
                       nanobind::handle xcpMsg_ = nanobind::none(), nanobind::handle tb_ = nanobind::none(),
                       nanobind::handle enclXcp_ = nanobind::none());
// _VmoException's own clean-up hook, which an override ends with.
void _VmoExceptionCleanUpHook(nanobind::handle self_);
// _VmoException's own CleanUp: runs the instance's clean-up hook.
void _VmoExceptionCleanUp(nanobind::handle self_);
// A misuse of an exception's constructor or setter: nothing while framework exceptions
// are in release mode, else the host's SystemExit carrying msg_ is raised.
void _VmoRaiseSystemExit(const std::string& msg_);

// The set-up of the module vmoexception, in its load order.
void _BindVmoExceptionNames(nanobind::module_& m_);  // the host's and the neighbours' names
void _BindVmoExceptionKinds(nanobind::module_& m_);  // _EVmoXcpType
void _BindVmoExceptionRoots(nanobind::module_& m_);  // _VmoXcpRootBase, _VmoXcpRootImpl
void _BindVmoException(nanobind::module_& m_);       // _VmoException, _VmoBaseException
void _BindXTaskExceptions(nanobind::module_& m_);    // _XTaskXcpImpl, _XTaskXcpBase and the predicates

}  // namespace velmor
