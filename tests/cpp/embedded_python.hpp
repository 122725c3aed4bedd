#pragma once
// The embedded interpreter of the C++ tests: started once per test process, with
// the build tree importable; the main thread stays attached.
#include <nanobind/nanobind.h>

#include <functional>

namespace velmor::test {

// Runs Python source in a fresh namespace and returns it; an exception propagates
// as nanobind::python_error.
nanobind::dict RunPython(const char* source_);

// An empty module object under the given name, to create classes in.
nanobind::module_ ScratchModule(const char* name_);

// Runs body_(i) for i in [0, count_) on as many threads, started together, each
// attached to the interpreter while it runs; the caller detaches until all end.
void RunOnAttachedThreads(int count_, const std::function<void(int)>& body_);

}  // namespace velmor::test
