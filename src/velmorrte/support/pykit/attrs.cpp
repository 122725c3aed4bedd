/*
 * Copies prepared attributes into a class namespace through item assignment.
 */
#include "velmorrte/support/pykit/attrs.hpp"

namespace nb = nanobind;

namespace velmor {

// A failed assignment throws, leaving earlier entries set.
void _FillNamespace(nb::handle ns_, const _PyAttrs& attrs_) {
    for (const _PyAttr& attr : attrs_)
        ns_[attr.name] = attr.value;
}

}  // namespace velmor
