#pragma once
// The embedded interpreter of the C++ tests: started once per test process, with
// the build tree importable; the main thread stays attached.
#include <nanobind/nanobind.h>

namespace velmor::test {

// Runs Python source in a fresh namespace and returns it; an exception propagates
// as nanobind::python_error.
nanobind::dict RunPython(const char* source_);

// An empty module object under the given name, to create classes in.
nanobind::module_ ScratchModule(const char* name_);

}  // namespace velmor::test
