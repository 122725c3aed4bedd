// The callback-task side of an agent as C++ callers reach it: the fields of objects
// that never got them read as an invalid agent, a routing over fields read before a
// release answers from them, and a release on another thread while routings run never
// hands a routing a half-released agent.
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/api/rctaskbroker.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {
namespace VELMOR_TEST_FILE {

namespace nb = nanobind;
using namespace velmor;

constexpr const char* kRctPeers = R"(
from velmorrte.api import EExecutionCmdID, IRCTask
from velmorrte._zoln._rfw.fwssys.fwmt.api.rctaskbroker import _RCTAgentBase

class RcTask(IRCTask):
    pass

class Agent(_RCTAgentBase):
    isDetachedFromFW = False
    def __init__(self):
        _RCTAgentBase.__init__(self)
        rc = RcTask()
        cbc, cfg, mirror = _RCTAgentBase._EvaluateCtor(self, rc, cbRun_=self.run, cbSetup_=self.setup, rctClassName_="RcTask")
        self._SetUpBase(cbc, mirror, rc)
    def run(self, *a):
        return EExecutionCmdID.CONTINUE
    def setup(self, *a):
        return EExecutionCmdID.CONTINUE

class Plain:
    pass

stop = EExecutionCmdID.STOP
cont = EExecutionCmdID.CONTINUE
)";

nb::dict& RctPeers() {
    (void)nb::module_::import_(modpath::rctaskbroker);
    static nb::dict ns = test::RunPython(kRctPeers);
    return ns;
}

struct FieldsCase {
    const char* name;
    const char* setup;  // Python statement run on `obj`, a Plain instance
};
const FieldsCase kFieldsCases[] = {
    {"NoFields", "pass"},
    {"NotATuple", "obj._RCTAgentBase__f = 'fields'"},
    {"ShortTuple", "obj._RCTAgentBase__f = (1, 2)"},
};

class RCTAgentForeignFields : public testing::TestWithParam<FieldsCase> {};

TEST_P(RCTAgentForeignFields, ReadAsInvalidAgent) {
    const nb::dict& peers = RctPeers();
    nb::dict ns;
    ns["obj"] = peers["Plain"]();
    nb::exec(nb::str(GetParam().setup), ns);
    const _RCTAgentFields f = _RCTAgentRead(ns["obj"]);
    EXPECT_TRUE(f.isInvalid());
    EXPECT_TRUE(f.cbc.is_none() && f.rcInst.is_none() && f.cbRun.is_none());
    EXPECT_TRUE(_RCTAgentIsDetached(ns["obj"], f));
    EXPECT_TRUE(_RCTAgentRoute(ns["obj"], _ERCTPhase::eRun, nb::tuple(), nb::handle()).is(peers["stop"]));
}

INSTANTIATE_TEST_SUITE_P(Table, RCTAgentForeignFields, testing::ValuesIn(kFieldsCases),
                         [](const testing::TestParamInfo<FieldsCase>& p) { return std::string(p.param.name); });

TEST(RCTAgentFields, ReadBeforeReleaseKeepTheirObjects) {
    const nb::object agent = RctPeers()["Agent"]();
    const _RCTAgentFields before = _RCTAgentRead(agent);
    ASSERT_FALSE(before.isInvalid());
    _RCTAgentCleanUp(agent);
    EXPECT_TRUE(_RCTAgentRead(agent).isInvalid());
    EXPECT_FALSE(before.rctm.is_none());
    EXPECT_FALSE(before.rctp.is_none());
    // The released callback set answers no set-up callback any more.
    EXPECT_TRUE(before.cbc.attr("setupCallback").is_none());
}

TEST(RCTAgentRoute, ReleaseOnAnotherThreadNeverBreaksARouting) {
    constexpr int kRoutings = 2000;
    const nb::dict& peers = RctPeers();
    const nb::object agent = peers["Agent"]();
    ASSERT_FALSE(_RCTAgentRead(agent).isInvalid());
    std::atomic<int> unexpected{0};
    test::RunOnAttachedThreads(2, [&](int i_) {
        if (i_ == 1) {
            _RCTAgentCleanUp(agent);
            return;
        }
        for (int n = 0; n < kRoutings; ++n) {
            const nb::object answer = _RCTAgentRoute(agent, _ERCTPhase::eSetup, nb::tuple(), nb::handle());
            if (!answer.is(peers["stop"]) && !answer.is(peers["cont"]))
                ++unexpected;
        }
    });
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_TRUE(_RCTAgentRoute(agent, _ERCTPhase::eSetup, nb::tuple(), nb::handle()).is(peers["stop"]));
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
