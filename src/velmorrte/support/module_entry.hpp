#pragma once
// The entry of every deliverable. VELMOR_MODULE(name, m) { ... } first imports,
// in order, the modules the deliverable loads (VELMOR_MODULE_LOADS, set by the
// build from the deliverables table), then runs the body, which registers names.
#include <nanobind/nanobind.h>

#include <span>

namespace velmor {

// A name a module binds when it loads: attr, taken from module (the module itself
// when member is null).
struct _ModuleImport {
    const char* attr;
    const char* module;
    const char* member = nullptr;
};

// Binds each name on m_, in order, importing its module first. A member of a module
// still running its own set-up (modules that load each other) is bound at its first
// use instead, through m_'s __getattr__: C++ reaches it directly meanwhile. One call
// per module. Throws nanobind::python_error when an import fails.
void _BindModuleImports(nanobind::module_& m_, std::span<const _ModuleImport> imports_);

// Imports each module of a comma-separated list of dotted paths; throws
// nanobind::python_error when one fails, which fails the importing module.
void _ImportModuleLoads(const char* modulePaths_);

}  // namespace velmor

#ifndef VELMOR_MODULE_LOADS
#define VELMOR_MODULE_LOADS ""
#endif

#define VELMOR_MODULE(name, m)                                  \
    static void VelmorRegister_##name(nanobind::module_& m);    \
    NB_MODULE(name, m) {                                        \
        ::velmor::_ImportModuleLoads(VELMOR_MODULE_LOADS);      \
        VelmorRegister_##name(m);                               \
    }                                                           \
    static void VelmorRegister_##name(nanobind::module_& m)
