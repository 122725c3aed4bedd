// The timer names of the task-profile module in a process whose timer subsystem is
// switched off before the module loads: both are the host's object type.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

TEST(CoreTaskProfileModule, TimerNamesAreObjectWhileTimersAreOff) {
    velmor::_FwSSCommon::_SetSubsysTmrDisabled(true);
    const nb::module_ m = nb::module_::import_(velmor::modpath::coretaskprf);
    const nb::handle object = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
    EXPECT_TRUE(m.attr("_FwTicker").is(object));
    EXPECT_TRUE(m.attr("_FwTickerProfile").is(object));
    velmor::_FwSSCommon::_SetSubsysTmrDisabled(false);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
