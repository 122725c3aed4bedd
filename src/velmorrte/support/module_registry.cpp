#include "velmorrte/support/module_entry.hpp"

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

namespace nb = nanobind;

namespace velmor {

namespace {

// Imports each module of a comma-separated list of dotted paths; throws
// nanobind::python_error when one fails, which fails the importing module.
void ImportModuleLoads(const char* modulePaths_) {
    std::string_view rest(modulePaths_);
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string path(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (!path.empty())
            (void)nb::module_::import_(path.c_str());  // the import itself is the point
    }
}

// Filled while the core loads, read only afterwards: no lock.
std::map<std::string_view, _ModuleBody>& ModuleBodies() {
    static std::map<std::string_view, _ModuleBody> bodies;
    return bodies;
}

// One per entered module, kept for the process's life: the interpreter holds the
// definition as long as the module lives. def leads, so the definition finds its entry.
struct ModuleEntry {
    PyModuleDef def;
    PyModuleDef_Slot slots[4];
    const char* name;
    const char* loads;
};
static_assert(std::is_standard_layout_v<ModuleEntry> && offsetof(ModuleEntry, def) == 0);

int ExecModule(PyObject* module_) {
    nb::detail::nb_module_exec(NB_DOMAIN_STR, module_);
    const auto* entry = reinterpret_cast<const ModuleEntry*>(PyModule_GetDef(module_));
    try {
        ImportModuleLoads(entry->loads);
        const auto& bodies = ModuleBodies();
        if (const auto body = bodies.find(entry->name); body != bodies.end()) {
            nb::module_ m = nb::borrow<nb::module_>(module_);
            body->second(m);
        }
        return 0;
    } catch (nb::python_error& e) {
        e.restore();
        nb::chain_error(PyExc_ImportError, "Encountered an error while initializing the extension.");
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    }
    return -1;
}

}  // namespace

bool _RegisterModuleBody(const char* name_, _ModuleBody body_) {
    ModuleBodies().emplace(name_, body_);
    return true;
}

PyObject* _EnterModule(const char* name_, const char* loads_) {
    static std::mutex lock;
    static std::list<ModuleEntry> entries;
    ModuleEntry* entry = nullptr;
    {
        std::lock_guard guard(lock);
        entry = &entries.emplace_back();
    }
    entry->name = name_;
    entry->loads = loads_;
    entry->slots[0] = {Py_mod_exec, reinterpret_cast<void*>(&ExecModule)};
    entry->slots[1] = {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED};
#ifdef Py_GIL_DISABLED
    entry->slots[2] = {Py_mod_gil, Py_MOD_GIL_NOT_USED};
#else
    entry->slots[2] = {0, nullptr};
#endif
    entry->slots[3] = {0, nullptr};
    entry->def = {PyModuleDef_HEAD_INIT, name_, nullptr, 0, nullptr, entry->slots, nullptr, nullptr,
                  nb::detail::nb_module_free};
    return PyModuleDef_Init(&entry->def);
}

}  // namespace velmor
