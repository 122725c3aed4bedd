// The lifecycle delegate client: binding, forwarding with and without a delegate, and
// the once-per-change reaction to the delegate's operation mode, also through the
// Python face of a client bound to a delegate that has no face of its own.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"

#include "embedded_python.hpp"
#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/module_paths.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EExecutionCmdID;
using velmor::_ELcCompID;
using velmor::_ELcOperationModeID;
using velmor::_LcDelegateClient;

// A delegate whose every Boolean answer is true and whose mode the test sets.
class FakeDelegate : public velmor::_ILcDelegate {
public:
    // The tests construct this fake directly, so the base gets a fixed argument; no test here
    // varies it.
    FakeDelegate() : _ILcDelegate(1) {}
    bool shutdown = false;
    _ELcOperationModeID mode = _ELcOperationModeID::eLcNormal;
    // Counted so that a test can prove the client did not ask for the mode at all, which a
    // returned value alone could not show.
    int modeQueries = 0;
    int failures = 0;
    bool normal = true;
    // This answer, the shutdown flag and the mode are read from public fields at call time, so a
    // test can change them after the delegate is bound.
    bool _PxyIsLcDelegateModeNormal() override { return normal; }
    bool _PxyIsLcDelegateModeShutdown() override { return shutdown; }
    bool _PxyIsLcMonShutdownEnabled() override { return true; }
    _ELcOperationModeID _PxyGetLcDelegateOperationMode() override {
        ++modeQueries;
        return mode;
    }
    bool _PxyIsLcOperable() override { return true; }
    bool _PxyIsLcCoreOperable() override { return true; }
    bool _PxyIsMainXTaskStarted() override { return true; }
    bool _PxyIsMainXTaskStopped() override { return true; }
    bool _PxyIsMainXTaskFailed() override { return true; }
    bool _PxyIsTaskDirectorAvailable() override { return true; }
    bool _PxyIsTaskDirectorFailed() override { return true; }
    bool _PxyHasLcAnyFailureState() override { return true; }
    bool _PxyHasLcCompAnyFailureState(_ELcCompID, std::shared_ptr<velmor::_AbsCoreTask>) override { return true; }
    bool _PxySetLcOperationalState(_ELcCompID, bool, std::shared_ptr<velmor::_AbsCoreTask>) override { return true; }
    void _PxyNotifyLcFailure(_ELcCompID, std::shared_ptr<velmor::_FatalLog>, std::shared_ptr<velmor::_AbsCoreTask>) override {
        ++failures;
    }
};

// Turns monitoring on and answers a reaction with eAbortOrFailed. The tests expect eContinueOrOK
// when nothing changed, so the result of _HMPKMU alone tells whether the reaction ran; the counter
// confirms it.
class MonitoringClient : public _LcDelegateClient {
public:
    int reactions = 0;
    bool _PcIsMonitoringLcModeChange() override { return true; }
    _EExecutionCmdID _HMPKME(std::optional<_ELcOperationModeID> nm_) override {
        (void)nm_;
        ++reactions;
        return _EExecutionCmdID::eAbortOrFailed;
    }
};

// The name becomes the suffix of the generated test, so it has to be unique in the table and made
// of characters googletest accepts.
struct QueryCase {
    const char* name;
    std::function<bool(const _LcDelegateClient&)> query;
};

// Each query must give false on an unbound client and true with a default FakeDelegate. The
// shutdown query is negated because the fake starts with shutdown false; the added
// _PcIsLcDelegateSet keeps it false when unbound, where the negation alone would already be true.
const QueryCase kQueries[] = {
    {"IsLcOperable", [](const _LcDelegateClient& c) { return c._PcIsLcOperable(); }},
    {"IsLcCoreOperable", [](const _LcDelegateClient& c) { return c._PcIsLcCoreOperable(); }},
    {"IsLcDelegateModeNormal", [](const _LcDelegateClient& c) { return c._PcIsLcDelegateModeNormal(); }},
    {"IsLcDelegateModeShutdown", [](const _LcDelegateClient& c) { return !c._PcIsLcDelegateModeShutdown() && c._PcIsLcDelegateSet(); }},
    {"IsLcMonShutdownEnabled", [](const _LcDelegateClient& c) { return c._PcIsLcMonShutdownEnabled(); }},
    {"IsMainXTaskStarted", [](const _LcDelegateClient& c) { return c._PcIsMainXTaskStarted(); }},
    {"IsMainXTaskStopped", [](const _LcDelegateClient& c) { return c._PcIsMainXTaskStopped(); }},
    {"IsMainXTaskFailed", [](const _LcDelegateClient& c) { return c._PcIsMainXTaskFailed(); }},
    {"IsTaskDirectorAvailable", [](const _LcDelegateClient& c) { return c._PcIsTaskDirectorAvailable(); }},
    {"IsTaskDirectorFailed", [](const _LcDelegateClient& c) { return c._PcIsTaskDirectorFailed(); }},
    {"HasLcAnyFailureState", [](const _LcDelegateClient& c) { return c._PcHasLcAnyFailureState(); }},
    {"HasLcCompAnyFailureState", [](const _LcDelegateClient& c) { return c._PcHasLcCompAnyFailureState(_ELcCompID::eTMgr); }},
    {"SetLcOperationalState", [](const _LcDelegateClient& c) { return c._PcSetLcOperationalState(_ELcCompID::eTMgr, true, nullptr); }},
};

class DelegateClientQuery : public testing::TestWithParam<QueryCase> {};

// Runs the same query in three states: unbound, bound and after CleanUp. The last false shows that
// CleanUp drops the delegate, since the same client answered true just before.
TEST_P(DelegateClientQuery, NeutralUnboundAndTheDelegatesAnswerBound) {
    _LcDelegateClient client;
    EXPECT_FALSE(GetParam().query(client));
    client._PcSetLcDelegate(std::make_shared<FakeDelegate>());
    EXPECT_TRUE(GetParam().query(client));
    client.CleanUp();
    EXPECT_FALSE(GetParam().query(client));
}

INSTANTIATE_TEST_SUITE_P(Table, DelegateClientQuery, testing::ValuesIn(kQueries),
                         [](const testing::TestParamInfo<QueryCase>& p) { return std::string(p.param.name); });

// A delegate other than the framework's own may change its answer without a word: each
// question reaches it.
TEST(LcDelegateClient, AsksADelegateOfAnotherClassEachTime) {
    _LcDelegateClient client;
    // The test keeps its own pointer so that it can change the answer behind the client's back. If
    // the client remembered the first true, the second question would fail here.
    auto d = std::make_shared<FakeDelegate>();
    client._PcSetLcDelegate(d);
    EXPECT_TRUE(client._PcIsLcDelegateModeNormal());
    d->normal = false;
    EXPECT_FALSE(client._PcIsLcDelegateModeNormal());
}

TEST(LcDelegateClient, BindsOnceAndUnbindsOnlyWhenForced) {
    _LcDelegateClient client;
    EXPECT_EQ(static_cast<int>(client._PcSelfCheck()), 2);
    auto first = std::make_shared<FakeDelegate>();
    // Differs from the fake's default eLcNormal, so the _lastMode check below can only pass if the
    // mode was read from this delegate when it was bound.
    first->mode = _ELcOperationModeID::eLcPreShutdown;
    client._PcSetLcDelegate(first);
    EXPECT_EQ(client._PcGetLcDelegate(), first);
    EXPECT_EQ(client._lastMode(), _ELcOperationModeID::eLcPreShutdown);
    EXPECT_EQ(static_cast<int>(client._PcSelfCheck()), 1);
    // While a delegate is bound, a second one is ignored without replacing it, and so is a plain
    // null. Unbinding through this method takes null together with the true flag.
    client._PcSetLcDelegate(std::make_shared<FakeDelegate>());
    EXPECT_EQ(client._PcGetLcDelegate(), first);
    client._PcSetLcDelegate(nullptr);
    EXPECT_TRUE(client._PcIsLcDelegateSet());
    client._PcSetLcDelegate(nullptr, true);
    EXPECT_FALSE(client._PcIsLcDelegateSet());
    // A forced unbind also empties the remembered mode, so nothing of the old delegate is left to
    // compare a later one with.
    EXPECT_FALSE(client._lastMode().has_value());
}

TEST(LcDelegateClient, TakesOverAnotherClientsDelegate) {
    _LcDelegateClient owner;
    _LcDelegateClient other;
    auto d = std::make_shared<FakeDelegate>();
    owner._PcSetLcDelegate(d);
    // This overload takes a client and binds the delegate that client holds. Both then share one
    // delegate object, as the pointer comparison shows.
    other._PcSetLcDelegate(owner);
    EXPECT_EQ(other._PcGetLcDelegate(), d);
}

TEST(LcDelegateClient, RefusesAnUnboundClientAndAShutdownDelegate) {
    (void)nanobind::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.logging.vlogapi");
    // The capture has to exist before the two refused bindings below, since their reports are what
    // it collects.
    velmor::test::ReportCapture capture;
    _LcDelegateClient client;
    _LcDelegateClient unbound;
    client._PcSetLcDelegate(unbound);
    auto d = std::make_shared<FakeDelegate>();
    d->shutdown = true;
    client._PcSetLcDelegate(d);
    EXPECT_FALSE(client._PcIsLcDelegateSet());
    // The shutdown answer is checked before the mode is read, so a refused delegate sees no mode
    // query and leaves no remembered mode behind.
    EXPECT_EQ(d->modeQueries, 0);
    // The whole vector is compared, so order and number count too: first the unbound client, then
    // the delegate in shutdown, one report for each refusal.
    const std::vector<std::string> expected = {
        "FTL " + std::to_string(velmor::toSInt(velmor::_EFwErrorCode::VFE_00381)),
        "FTL " + std::to_string(velmor::toSInt(velmor::_EFwErrorCode::VFE_00382))};
    EXPECT_EQ(capture.Reports(), expected);
}

TEST(LcDelegateClient, FailureReportsReachOnlyABoundDelegate) {
    _LcDelegateClient client;
    auto d = std::make_shared<FakeDelegate>();
    // With no delegate bound the report simply goes nowhere and must not fail. The count of 1
    // below comes from the second call.
    client._PcNotifyLcFailure(_ELcCompID::eTMgr, nullptr);
    client._PcSetLcDelegate(d);
    client._PcNotifyLcFailure(_ELcCompID::eTMgr, nullptr);
    EXPECT_EQ(d->failures, 1);
}

TEST(LcDelegateClient, ReactsOnceToEachModeChange) {
    MonitoringClient client;
    EXPECT_EQ(client._HMPKMU(), _EExecutionCmdID::eContinueOrOK);
    auto d = std::make_shared<FakeDelegate>();
    // Binding remembers eIdle as the last mode, so the first check after it finds no change and
    // continues.
    d->mode = _ELcOperationModeID::eIdle;
    client._PcSetLcDelegate(d);
    EXPECT_EQ(client._HMPKMU(), _EExecutionCmdID::eContinueOrOK);
    d->mode = _ELcOperationModeID::eLcNormal;
    EXPECT_EQ(client._HMPKMU(), _EExecutionCmdID::eAbortOrFailed);
    EXPECT_EQ(client._HMPKMU(), _EExecutionCmdID::eContinueOrOK);
    // The mode field still says eLcNormal. The client nevertheless sees a change, because a
    // delegate in shutdown counts as eLcShutdown whatever its mode method returns.
    d->shutdown = true;
    EXPECT_EQ(client._HMPKMU(), _EExecutionCmdID::eAbortOrFailed);
    EXPECT_EQ(client._lastMode(), _ELcOperationModeID::eLcShutdown);
    EXPECT_EQ(client._HMPKMU(), _EExecutionCmdID::eContinueOrOK);
    // Two reactions for five checks: eIdle to eLcNormal, then eLcNormal to eLcShutdown. The
    // unbound check and the two with an unchanged mode add none.
    EXPECT_EQ(client.reactions, 2);
}

TEST(LcDelegateClient, ClientNameIsTheMostDerivedClass) {
    _LcDelegateClient base;
    MonitoringClient derived;
    // The expected names are bare, without the namespaces around MonitoringClient, and need no
    // override in the derived class.
    EXPECT_EQ(base._PcClientName(), "_LcDelegateClient");
    EXPECT_EQ(derived._PcClientName(), "MonitoringClient");
}

TEST(LcDelegateClient, BaseNeverReactsToModes) {
    _LcDelegateClient client;
    client._PcSetLcDelegate(std::make_shared<FakeDelegate>());
    EXPECT_EQ(client._HMPKMU(), _EExecutionCmdID::eContinueOrOK);
    // Called directly, the base reaction gives eStopOrNOK, which differs from the result of the
    // check above, so the two paths cannot be mistaken for each other.
    EXPECT_EQ(client._HMPKME(std::nullopt), _EExecutionCmdID::eStopOrNOK);
    client.CleanUp();
}

// The lifecycle's own delegate has no Python face: a client's face answers through C++.
TEST(LcDelegateClientFace, AnswersThroughADelegateWithoutAFace) {
    namespace nb = nanobind;
    // The Python reaction returns None, which the checks below tell apart from the object returned
    // when nothing changed. It also appends to modes, a list on the class that stays readable
    // through the face.
    const nb::dict ns = velmor::test::RunPython(
        "import importlib\n"
        "base = importlib.import_module('velmorrte._zoln._rfw.fwssys.fwcore.lc.lcdelegateclient')._LcDelegateClient\n"
        "class Watching(base):\n"
        "    modes = []\n"
        "    def _PcIsMonitoringLcModeChange(self): return True\n"
        "    def _HMPKME(self, nm_):\n"
        "        self.modes.append(nm_)\n"
        "        return None\n"
        "face = Watching()\n");
    const nb::object face = ns["face"];
    // The C++ object behind the face. Binding through it and asking through the face shows that
    // both work on the same state.
    const std::shared_ptr<_LcDelegateClient> client = velmor::_FwObjectOf<_LcDelegateClient>(face);
    ASSERT_TRUE(client);
    EXPECT_FALSE(nb::cast<bool>(face.attr("_PcIsLcOperable")()));
    auto delegate = std::make_shared<FakeDelegate>();
    client->_PcSetLcDelegate(delegate);
    // None here does not mean unbound: the delegate is set, as _PcIsLcDelegateSet shows below, but
    // it has no Python object to hand out.
    EXPECT_TRUE(face.attr("_PcGetLcDelegate")().is_none());
    for (const char* query : {"_PcIsLcOperable", "_PcIsLcCoreOperable", "_PcIsLcDelegateModeNormal", "_PcIsLcMonShutdownEnabled",
                              "_PcIsMainXTaskStarted", "_PcIsTaskDirectorAvailable", "_PcHasLcAnyFailureState"}) {
        // Names the query in a failure message, as the loop checks them all on one line.
        SCOPED_TRACE(query);
        EXPECT_TRUE(nb::cast<bool>(face.attr(query)()));
    }
    EXPECT_TRUE(nb::cast<bool>(face.attr("_PcIsLcDelegateSet")()));
    const nb::object tmgr = nb::module_::import_(velmor::modpath::lcconsts).attr("_ELcCompID").attr("eTMgr");
    EXPECT_TRUE(nb::cast<bool>(face.attr("_PcHasLcCompAnyFailureState")(tmgr)));
    EXPECT_TRUE(nb::cast<bool>(face.attr("_PcSetLcOperationalState")(tmgr, true, nb::none())));
    (void)face.attr("_PcNotifyLcFailure")(tmgr, nb::none());
    EXPECT_EQ(delegate->failures, 1);
    EXPECT_FALSE(face.attr("_HMPKMU")().is_none());  // the mode bound with the delegate: continue
    delegate->shutdown = true;
    EXPECT_TRUE(face.attr("_HMPKMU")().is_none());   // the change: the face's reaction
    EXPECT_FALSE(face.attr("_HMPKMU")().is_none());
    // Three checks were made through the face but only one found a change, so the list holds one
    // entry.
    EXPECT_EQ(nb::len(nb::object(face.attr("modes"))), 1U);
    client->CleanUp();
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
