// How the text engine finds its module file through the interpreter, before the text
// module's body has told it: a lookup can come while that module's loads are loading.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// Where the import system would load the text module from; "" when it cannot say.
std::string FindFwTDbCoreFile() {
    const _AttachScope attached;
    if (!attached.canRun())
        return {};
    try {
        const nb::object spec = nb::module_::import_("importlib.util").attr("find_spec")(modpath::fwtdbcore);
        const nb::object origin = spec.is_none() ? nb::none() : nb::object(spec.attr("origin"));
        return _PyText(origin);
    } catch (const nb::python_error&) {
        return {};  // no spec to read: the root stays unknown, as before
    }
}

[[maybe_unused]] const bool kFinderSet = (_TextEngine::_SetModuleFileFinder(&FindFwTDbCoreFile), true);

}  // namespace
}  // namespace velmor
