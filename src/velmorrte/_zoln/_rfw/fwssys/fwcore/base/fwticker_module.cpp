// Stand-in for the outside module fwticker: the timer and its profile. Task profiles
// bind both names; a framework task stops its timer when it is joined and releases it
// at its clean-up, which is all the stand-in timer does: nothing. The framework main
// hands it the running timer-manager service, which it only keeps.
#include <nanobind/nanobind.h>

#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"

namespace nb = nanobind;

VELMOR_MODULE(fwticker, m) {
    using namespace velmor;
    const auto keepTimerMgr = [](nb::handle tmgr_) {
        nb::setattr(nb::module_::import_(modpath::fwticker).attr("_FwTicker"), "_FwTicker__tmgr", tmgr_);
    };
    (void)_MakePyClass(m, {.name = "_FwTicker",
                           .bases = nb::tuple(),
                           .attrs = {{"Stop", _PyMethod("Stop", [](nb::handle) {})},
                                     {"CleanUp", _PyMethod("CleanUp", [](nb::handle) {})},
                                     {"_FwTicker__tmgr", nb::none()},
                                     _PyStaticAttr("_SetTimerMgr", keepTimerMgr, nb::arg("tmgr_").none())},
                           .slots = nb::tuple()});
    (void)_MakePyClass(m, {.name = "_FwTickerProfile", .bases = nb::tuple(), .slots = nb::tuple()});
}
