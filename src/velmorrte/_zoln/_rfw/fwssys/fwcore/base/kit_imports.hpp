#pragma once
// The names the modules of the common helpers bind at load: host facilities under
// the names each module gives them, then the framework's logging interface, constants,
// error codes, text ids and text database. Used by the module entries only.
#include <nanobind/nanobind.h>

#include "velmorrte/support/module_entry.hpp"

#include <initializer_list>

namespace velmor {

// Throws nanobind::python_error when an import fails, which fails the importing module.
void _BindKitImports(nanobind::module_& m_, std::initializer_list<_ModuleImport> hostImports_);

}  // namespace velmor
