#pragma once
// Real Python exception classes with given Python bases, made from C++.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"

namespace velmor {

struct _PyExceptionSpec {
    const char* name;
    nanobind::tuple bases;        // Exception, or any exception classes
    _PyAttrs attrs = {};
    const char* doc = nullptr;
};

// Creates (or finds, when created before) the exception class and sets it on m_.
nanobind::object _MakePyException(nanobind::handle m_, const _PyExceptionSpec& spec_);

}  // namespace velmor
