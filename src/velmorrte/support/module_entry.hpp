#pragma once
// The entry of every deliverable. Its extension module holds nothing but PyInit,
// which calls _EnterModule: that imports, in order, the modules the deliverable
// loads (from the deliverables table), then runs the body that
// VELMOR_MODULE(name, m) { ... } registered under the module's table name. The
// bodies live in one library (velmor_module_bodies), so an extension module
// compiles in no time.
#include <nanobind/nanobind.h>

#include <span>

namespace velmor {

// A name a module binds when it loads: attr, taken from module (the module itself
// when member is null).
struct _ModuleImport {
    const char* attr;
    const char* module;
    const char* member = nullptr;
    // The member may come later than its module (a deliverable landing after this
    // one): when missing at load it is bound at its first use.
    bool bAtFirstUse = false;
};

// Binds each name on m_, in order, importing its module first. A member of a module
// still running its own set-up (modules that load each other) is bound at its first
// use instead, through m_'s __getattr__: C++ reaches it directly meanwhile. One call
// per module. Throws nanobind::python_error when an import fails.
void _BindModuleImports(nanobind::module_& m_, std::span<const _ModuleImport> imports_);

using _ModuleBody = void (*)(nanobind::module_&);

// Records body_ as what binds the names of module name_ (its table name); true.
// Runs while the core loads, before any module enters.
bool _RegisterModuleBody(const char* name_, _ModuleBody body_);

// The PyInit of module name_ (table name; loads_: the dotted paths it imports first,
// comma-separated). Both texts must outlive the process: the extension's literals.
PyObject* _EnterModule(const char* name_, const char* loads_);

}  // namespace velmor

#define VELMOR_MODULE(name, m)                                                  \
    static void VelmorRegister_##name(nanobind::module_& m);                    \
    [[maybe_unused]] static const bool velmorModuleBody_##name =                \
        ::velmor::_RegisterModuleBody(#name, &VelmorRegister_##name);           \
    static void VelmorRegister_##name(nanobind::module_& m)
