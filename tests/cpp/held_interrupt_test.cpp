// Held signals: a Ctrl-C counted instead of raised, taken by the call, given back to the
// host when nobody took it; a handler's exception held until the hold ends; held on the
// main thread only; what the application did with its handlers meanwhile kept.
#include <gtest/gtest.h>
#include <nanobind/eval.h>
#include <nanobind/nanobind.h>

#include "embedded_python.hpp"
#include "velmorrte/support/pykit/held_interrupt.hpp"

#include <csignal>

namespace nb = nanobind;

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

// What the host's next look at its signals raised: None, or the exception's class name.
nb::object RaisedAtTheNextLook() {
    if (PyErr_CheckSignals() == 0)
        return nb::none();
    const nb::python_error raised;
    return nb::str(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(raised.value().ptr()))).attr("__name__"));
}

bool DefaultHandlerSet() {
    const nb::module_ signal = nb::module_::import_("signal");
    return signal.attr("getsignal")(signal.attr("SIGINT")).is(signal.attr("default_int_handler"));
}

// The embedded interpreter handles no signal of its own: Ctrl-C's default handler for each case.
class HeldInterrupt : public testing::Test {
protected:
    void SetUp() override { (void)RunPython("import signal\nsignal.signal(signal.SIGINT, signal.default_int_handler)\n"); }
    void TearDown() override { (void)RunPython("import signal\nsignal.signal(signal.SIGINT, signal.SIG_DFL)\n"); }
};

TEST_F(HeldInterrupt, ACtrlCTakenByTheCallRaisesNothingThenOrAfter) {
    _HeldInterrupt hold;
    EXPECT_FALSE(DefaultHandlerSet());
    (void)PyErr_SetInterruptEx(SIGINT);
    EXPECT_TRUE(RaisedAtTheNextLook().is_none());
    EXPECT_TRUE(_HeldInterrupt::Take());
    EXPECT_FALSE(_HeldInterrupt::Take());  // taken once
    hold.End();
    EXPECT_TRUE(DefaultHandlerSet());
    EXPECT_TRUE(RaisedAtTheNextLook().is_none());
}

TEST_F(HeldInterrupt, ACtrlCNobodyTookReachesTheHostAfterTheHold) {
    _HeldInterrupt hold;
    (void)PyErr_SetInterruptEx(SIGINT);  // still pending when the hold ends: counted there
    hold.End();
    EXPECT_EQ(nb::cast<std::string>(RaisedAtTheNextLook()), "KeyboardInterrupt");
}

TEST_F(HeldInterrupt, AnInnerHoldLeavesTheOuterOneOpen) {
    _HeldInterrupt outer;
    {
        _HeldInterrupt inner;
        inner.End();
    }
    EXPECT_FALSE(DefaultHandlerSet());
    (void)PyErr_SetInterruptEx(SIGINT);
    EXPECT_TRUE(RaisedAtTheNextLook().is_none());
    outer.End();
    EXPECT_EQ(nb::cast<std::string>(RaisedAtTheNextLook()), "KeyboardInterrupt");
}

TEST_F(HeldInterrupt, AnExceptionLeavesThroughTheHeldCallWithTheHoldEnded) {
    EXPECT_THROW(_WithHeldInterrupt([] { (void)RunPython("raise ValueError('in the call')"); }), nb::python_error);
    EXPECT_TRUE(DefaultHandlerSet());
    EXPECT_EQ(_WithHeldInterrupt([] { return 7; }), 7);
}

TEST_F(HeldInterrupt, TheApplicationsOwnHandlerRunsAndStays) {
    const nb::dict ns = RunPython("import signal\n"
                                  "calls = []\n"
                                  "def own(signum, frame):\n"
                                  "    calls.append(signum)\n"
                                  "signal.signal(signal.SIGINT, own)\n");
    _HeldInterrupt hold;
    (void)PyErr_SetInterruptEx(SIGINT);
    EXPECT_TRUE(RaisedAtTheNextLook().is_none());
    EXPECT_FALSE(_HeldInterrupt::Take());
    hold.End();
    EXPECT_EQ(nb::len(nb::object(ns["calls"])), 1U);
}

TEST_F(HeldInterrupt, AHandlersExceptionIsRaisedWhenTheHoldEnds) {
    (void)RunPython("import signal, sys\n"
                    "def leave(signum, frame):\n"
                    "    sys.exit(3)\n"
                    "signal.signal(signal.SIGINT, leave)\n");
    _HeldInterrupt hold;
    (void)PyErr_SetInterruptEx(SIGINT);
    EXPECT_TRUE(RaisedAtTheNextLook().is_none());
    EXPECT_FALSE(_HeldInterrupt::Take());  // no Ctrl-C of the default handler
    EXPECT_TRUE(_HeldInterrupt::IsRaisedHeld());
    try {
        hold.End();
        ADD_FAILURE() << "the held exception was not raised";
    } catch (const nb::python_error& e) {
        EXPECT_TRUE(e.matches(PyExc_SystemExit));
    }
    EXPECT_FALSE(_HeldInterrupt::IsRaisedHeld());
    EXPECT_TRUE(RaisedAtTheNextLook().is_none());
}

// What the application does with the SIGINT handler while a hold is open, and what the
// next Ctrl-C after the hold raises.
struct ChangedHandlerCase {
    const char* name;
    const char* inTheHold;   // run with the hold open
    const char* afterIt;     // run once the hold ended
    const char* raised;      // the class name the next Ctrl-C raises; "" for none
};
constexpr ChangedHandlerCase kChangedHandlerCases[] = {
    {"InstalledOwnStays", "signal.signal(signal.SIGINT, own)", "", ""},
    {"SavedStandInActsAsTheDefault", "saved = signal.getsignal(signal.SIGINT)", "signal.signal(signal.SIGINT, saved)",
     "KeyboardInterrupt"},
    {"IgnoredStaysIgnored", "signal.signal(signal.SIGINT, signal.SIG_IGN)", "", ""},
};
class HeldInterruptChangedHandler : public HeldInterrupt, public testing::WithParamInterface<ChangedHandlerCase> {};

TEST_P(HeldInterruptChangedHandler, TheApplicationKeepsWhatItDid) {
    const ChangedHandlerCase& c = GetParam();
    const nb::dict ns = RunPython("import signal\n"
                                  "calls = []\n"
                                  "def own(signum, frame):\n"
                                  "    calls.append(signum)\n");
    {
        _HeldInterrupt hold;
        nb::exec(nb::str(c.inTheHold), ns);
        hold.End();
    }
    nb::exec(nb::str(c.afterIt), ns);
    (void)PyErr_SetInterruptEx(SIGINT);
    const nb::object raised = RaisedAtTheNextLook();
    if (*c.raised == '\0')
        EXPECT_TRUE(raised.is_none());
    else
        EXPECT_EQ(nb::cast<std::string>(raised), c.raised);
}
INSTANTIATE_TEST_SUITE_P(Table, HeldInterruptChangedHandler, testing::ValuesIn(kChangedHandlerCases),
                         [](const testing::TestParamInfo<ChangedHandlerCase>& p) { return std::string(p.param.name); });

TEST_F(HeldInterrupt, AnotherThreadHoldsNothing) {
    bool bTaken = true;
    bool bDefault = false;
    RunOnAttachedThreads(1, [&](int) {
        _HeldInterrupt hold;
        bDefault = DefaultHandlerSet();
        bTaken = _HeldInterrupt::Take();
        hold.End();
    });
    EXPECT_TRUE(bDefault);
    EXPECT_FALSE(bTaken);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
