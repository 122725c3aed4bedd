#pragma once
// The names the modules of the common helpers bind at load: host facilities under
// the names each module gives them, then the framework's logging interface, constants,
// error codes, text ids and text database. Used by the module entries only.
#include <nanobind/nanobind.h>

#include <initializer_list>

namespace velmor {

struct _KitImport {
    const char* attr;              // the name in the importing module
    const char* module;
    const char* member = nullptr;  // null: the module itself
};

// Throws nanobind::python_error when an import fails, which fails the importing module.
void _BindKitImports(nanobind::module_& m_, std::initializer_list<_KitImport> hostImports_);

}  // namespace velmor
