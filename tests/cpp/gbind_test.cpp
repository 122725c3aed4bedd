// The factories as the runtime reaches them from C++: the message API's payload hook
// builds the API payload through the registry once the gate is loaded, and a factory
// whose slot is still empty fails as the host's type error, not as a crash.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"
#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindaa_py.hpp"
#include "velmorrte/_zolng/_rfwg/gbindad_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;

// The payload slot filled for the test, as the first stage fills it; emptied after.
class GbindFactories : public testing::Test {
protected:
    static void SetUpTestSuite() { (void)nb::module_::import_(modpath::gbind); }
    void SetUp() override { nb::setattr(_GImpDpyClass(), "_CXPayload", _XPayloadClass()); }
    void TearDown() override { nb::setattr(_GImpDpyClass(), "_CXPayload", nb::none()); }
};

TEST_F(GbindFactories, MessageApiHookBuildsTheApiPayload) {
    nb::dict params;
    params["a"] = 1;
    const nb::object payload = _XMsgMakePayload(params);
    ASSERT_TRUE(nb::isinstance(payload, _XPayloadClass()));
    EXPECT_TRUE(nb::cast<bool>(payload.attr("isMarshalingRequired")));
    EXPECT_EQ(nb::cast<int>(payload.attr("GetParameter")("a")), 1);
}

TEST_F(GbindFactories, EmptySlotFailsAsTheHostsTypeError) {
    nb::setattr(_GImpDpyClass(), "_CXPayload", nb::none());
    try {
        (void)_GbindMakePayload(nb::none(), nb::bool_(false));
        FAIL() << "an empty slot built a payload";
    } catch (const nb::python_error& err) {
        EXPECT_TRUE(err.matches(PyExc_TypeError));
    }
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
