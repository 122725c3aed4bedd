#pragma once
// The entry of every deliverable. VELMOR_MODULE(name, m) { ... } first imports,
// in order, the modules the deliverable loads (VELMOR_MODULE_LOADS, set by the
// build from the deliverables table), then runs the body, which registers names.
#include <nanobind/nanobind.h>

namespace velmor {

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
