/*
 * Binds a module's imported names at load where it can, and leaves the rest to a module-level
 * __getattr__. That function looks the name up among the deferred entries, resolves it and stores
 * it on the module.
 */
#include "velmorrte/support/module_entry.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <string>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

// Whether module_ is still running its own set-up, so has bound none of its names yet.
bool IsInitializing(nb::handle module_) {
    // A module without a spec, or whose spec lacks the flag, counts as fully set up.
    nb::object spec = nb::getattr(module_, "__spec__", nb::none());
    return !spec.is_none() && _PyTruth(nb::getattr(spec, "_initializing", nb::bool_(false)));
}

nb::object Resolve(const _ModuleImport& import_) {
    nb::object source = nb::module_::import_(import_.module);
    return import_.member != nullptr ? source.attr(import_.member) : source;
}

// The module's __getattr__ over the names deferred at load: binds one at its first use.
nb::object BindDeferred(nb::handle m_, const std::vector<_ModuleImport>& deferred_, const nb::str& name_) {
    for (const _ModuleImport& import : deferred_) {
        if (!name_.equal(nb::str(import.attr)))
            continue;
        nb::object value = Resolve(import);
        // Python calls a module's __getattr__ only after the normal lookup fails, so once stored
        // the name no longer comes through here.
        nb::setattr(m_, import.attr, value);
        return value;
    }
    const std::string message = "module '" + nb::cast<std::string>(m_.attr("__name__")) + "' has no attribute '" +
                                _PyText(name_) + "'";
    // An AttributeError keeps hasattr() and getattr() with a default working for unknown names.
    throw nb::attribute_error(message.c_str());
}

}  // namespace

void _BindModuleImports(nb::module_& m_, std::span<const _ModuleImport> imports_) {
    std::vector<_ModuleImport> deferred;
    for (const _ModuleImport& import : imports_) {
        nb::object source = nb::module_::import_(import.module);
        // A missing member that meets neither condition is not deferred: the attribute read below
        // raises at load.
        if (import.member != nullptr && !nb::hasattr(source, import.member) && (import.bAtFirstUse || IsInitializing(source))) {
            deferred.push_back(import);
            continue;
        }
        nb::setattr(m_, import.attr, import.member != nullptr ? source.attr(import.member) : source);
    }
    if (deferred.empty())
        return;
    // The lambda owns its list, since imports_ is only a view; the texts its entries point to must
    // outlive it.
    m_.def("__getattr__", [m = nb::borrow(m_), deferred = std::move(deferred)](const nb::str& name) {
        return BindDeferred(m, deferred, name);
    });
}

}  // namespace velmor
