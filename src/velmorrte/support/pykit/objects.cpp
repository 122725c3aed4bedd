/*
 * Imports a module, then rereads the reference: null if nothing bound it.
 */
#include "velmorrte/support/pykit/objects.hpp"

namespace velmor {

nanobind::handle _PyProcessRef::ImportThenGet(const char* module_) const {
    (void)nanobind::module_::import_(module_);
    return Get();
}

}  // namespace velmor
