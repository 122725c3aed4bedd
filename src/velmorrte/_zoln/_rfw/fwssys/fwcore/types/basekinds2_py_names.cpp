// The names basekinds2 binds from the host and from its neighbours when it loads.
#include <nanobind/nanobind.h>

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;

namespace velmor {

namespace {

struct _BoundName {
    const char* name;    // in basekinds2
    const char* module;  // where it comes from
    const char* attr;    // its name there; null: the module itself
};

// In the order of binding; each import loads its module if it is not loaded yet.
constexpr _BoundName kBoundNames[] = {
    {"os", "os", nullptr},
    {"_PyPickle", "pickle", nullptr},
    {"logapi", "velmorrte._zoln._rfw.fwssys.fwcore.logging.logapi", nullptr},
    {"auto", "enum", "auto"},
    {"IntFlag", "enum", "IntFlag"},
    {"unique", "enum", "unique"},
    {"_PyRLock", "threading", "RLock"},
    {"rlogapi", "velmorrte._zoln._rfwaux.rlogapi", nullptr},
    {"vlogapi", "velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi", nullptr},
    {"_BaseKit", "velmorrte._zoln._rfw.fwssys.fwcore.base.basekit", "_BaseKit"},
    {"_FwIntEnum", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_FwIntEnum"},
    {"_CommonDefines", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_CommonDefines"},
    {"_EPPVersion", "velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds", "_EPPVersion"},
    {"_EFwErrorCode", "velmorrte._zoln._rfw.fwssys.fwerrh.fwfaultcodes", "_EFwErrorCode"},
    {"_EFwPhraseID", "velmorrte._zoln._rfw.fwtdb.fwphraseid", "_EFwPhraseID"},
    {"_FwTDbCore", "velmorrte._zoln._rfw.fwtdb.fwtdbcore", "_FwTDbCore"},
};

// Whether module_ is still running its own set-up: a neighbour that loads basekinds2
// on its way (logapi, through the plain logging's loads) has bound none of its names yet.
bool IsInitializing(nb::handle module_) {
    nb::object spec = nb::getattr(module_, "__spec__", nb::none());
    return !spec.is_none() && _PyTruth(nb::getattr(spec, "_initializing", nb::bool_(false)));
}

nb::object Resolve(const _BoundName& bound_) {
    nb::object source = nb::module_::import_(bound_.module);
    return bound_.attr != nullptr ? source.attr(bound_.attr) : source;
}

// The module's __getattr__: binds a deferred name at its first use, once its module
// has finished loading.
nb::object BindDeferred(nb::handle m_, const nb::str& name_) {
    for (const _BoundName& bound : kBoundNames) {
        if (bound.attr == nullptr || !name_.equal(nb::str(bound.name)))
            continue;
        nb::object value = Resolve(bound);
        nb::setattr(m_, bound.name, value);
        return value;
    }
    throw nb::attribute_error(("module basekinds2 has no attribute '" + nb::cast<std::string>(name_) + "'").c_str());
}

}  // namespace

void _BindHostNames(nb::module_& m_) {
    bool bDeferred = false;
    for (const _BoundName& bound : kBoundNames) {
        nb::object source = nb::module_::import_(bound.module);
        if (bound.attr != nullptr && !nb::hasattr(source, bound.attr) && IsInitializing(source)) {
            bDeferred = true;  // C++ reaches it directly; Python code only once it is loaded
            continue;
        }
        m_.attr(bound.name) = bound.attr != nullptr ? source.attr(bound.attr) : source;
    }
    if (bDeferred)
        m_.def("__getattr__", [m = nb::borrow(m_)](const nb::str& name) { return BindDeferred(m, name); });
}

}  // namespace velmor
