#include <nanobind/nanobind.h>

#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"

#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef gimpdpyClass;

}  // namespace

nb::handle _GImpDpyClass() {
    return gimpdpyClass.GetOrImport(modpath::gbindaa);
}

void _BindGImpDpy(nb::module_& m_) {
    // No instance is ever made: the slots are read on the class. Empty until the
    // stage that fills them has run.
    (void)gimpdpyClass.BindOnce(_MakePyClass(
        m_, {.name = "_GImpDpy", .bases = nb::tuple(), .attrs = {{"_Mlogapi", nb::none()}}, .slots = nb::tuple()}));
}

}  // namespace velmor
