// Stand-in for the outside module fwticker: the timer and its profile, named only. Task
// profiles bind both names and test nothing of them.
#include <nanobind/nanobind.h>

#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

VELMOR_MODULE(fwticker, m) {
    using namespace velmor;
    for (const char* name : {"_FwTicker", "_FwTickerProfile"})
        (void)_MakePyClass(m, {.name = name, .bases = nb::tuple(), .slots = nb::tuple()});
}
