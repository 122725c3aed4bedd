// The module fwapicore: the framework control calls of the API.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapicore.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

VELMOR_MODULE(fwapicore, m) {
    using namespace velmor;
    (void)_MakePyClass(m, {.name = "_FwApiCore",
                           .bases = nb::tuple(),
                           .attrs = {_PyStaticAttr("FwApiIsFwAvailable", &_FwApiCore::FwApiIsFwAvailable)},
                           .slots = nb::tuple()});
}
