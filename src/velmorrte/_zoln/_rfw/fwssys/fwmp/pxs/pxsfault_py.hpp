#pragma once
// The exceptions of the process exchange for C++ callers: their classes, and new
// instances built as the Python constructors build them. Needs an attached thread.
#include <nanobind/nanobind.h>

namespace velmor {

[[nodiscard]] nanobind::handle _PxsExceptionClass();
[[nodiscard]] nanobind::handle _PxsPSExceptionClass();
[[nodiscard]] nanobind::handle _PxsTSExceptionClass();
[[nodiscard]] bool _IsPxsException(nanobind::handle obj_);

// The keyword arguments of an exchange exception; none stands for an absent one.
struct _PxsXcpArgs {
    nanobind::object msg = nanobind::none();
    nanobind::object code = nanobind::none();
    nanobind::object xcp = nanobind::none();
    nanobind::object maxXPS = nanobind::none();
};

[[nodiscard]] nanobind::object _NewPxsException(const _PxsXcpArgs& args_);
[[nodiscard]] nanobind::object _NewPxsPSException(const _PxsXcpArgs& args_);  // maxXPS is not taken
[[nodiscard]] nanobind::object _NewPxsTSException(const _PxsXcpArgs& args_);

// The class-wide budget of exchange exceptions (_PxsException._DepInjection).
void _PxsExceptionDepInjection(nanobind::handle maxXPS_);

// The set-up of the module pxsfault, in its load order.
void _BindPxsFaultNames(nanobind::module_& m_);  // the neighbours' names
void _BindPxsExceptions(nanobind::module_& m_);  // _PxsException, _PxsPSException, _PxsTSException

}  // namespace velmor
