// Stand-in for the outside module fwticker: the timer and its profile. Task profiles
// bind both names; a framework task stops its timer when it is joined and releases it
// at its clean-up, which is all the stand-in timer does: nothing.
#include <nanobind/nanobind.h>

#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

VELMOR_MODULE(fwticker, m) {
    using namespace velmor;
    (void)_MakePyClass(m, {.name = "_FwTicker",
                           .bases = nb::tuple(),
                           .attrs = {{"Stop", _PyMethod("Stop", [](nb::handle) {})},
                                     {"CleanUp", _PyMethod("CleanUp", [](nb::handle) {})}},
                           .slots = nb::tuple()});
    (void)_MakePyClass(m, {.name = "_FwTickerProfile", .bases = nb::tuple(), .slots = nb::tuple()});
}
