// The framework queue as the runnables and the dispatcher use it from C++: the
// factories and their refusals, push and pop of Python references, the raising option,
// the wait for an element, clean-up of framework elements and the Python face.
#include <nanobind/nanobind.h>
#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "report_capture.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_py.hpp"

#include <gtest/gtest.h>

#include "embedded_python.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace nb = nanobind;
using namespace std::chrono_literals;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_EFwErrorCode;
using velmor::_EQWaitEnd;
using velmor::_FwFifo;
using velmor::test::ReportCapture;
using Reports = std::vector<std::string>;

// The expected report carries the negated net value: FE_00454 becomes "FTL -10454".
std::string BadUse(_EFwErrorCode code_) { return "FTL " + std::to_string(velmor::toSInt(code_)); }

// The import runs once before the first test of a suite, and suites derived from this fixture
// inherit it.
class FwFifo : public testing::Test {
protected:
    static void SetUpTestSuite() { (void)nb::module_::import_(velmor::kFwFifoModule); }
};

struct FactoryCase {
    const char* name;
    // Default arguments are lost through a function pointer, so the test has to pass both the size
    // and the flag.
    std::shared_ptr<_FwFifo> (*make)(nb::handle, bool);
    const char* maxSize;  // Python source of the size
    Reports reports;      // a refusal when not empty
    std::size_t capacity;
};

// None means capacity 0 for the plain factory but 2 for the blocking and raising ones. Sizes stand
// as source text, so building this table creates no Python object. In the refused rows the
// capacity is a filler that the test doesn't compare.
const FactoryCase kFactoryCases[] = {
    {"PlainDefault", &_FwFifo::CreateInstance, "None", {}, 0},
    {"Plain200", &_FwFifo::CreateInstance, "200", {}, 200},
    {"BlockingDefault", &_FwFifo::CreateInstanceBlockingOnSize, "None", {}, 2},
    {"RaisingDefault", &_FwFifo::CreateInstanceExceptionOnSize, "None", {}, 2},
    {"One", &_FwFifo::CreateInstance, "1", {BadUse(_EFwErrorCode::FE_00454)}, 0},
    {"ZeroWithOption", &_FwFifo::CreateInstanceBlockingOnSize, "0", {BadUse(_EFwErrorCode::FE_00455)}, 0},
    {"Negative", &_FwFifo::CreateInstance, "-1", {BadUse(_EFwErrorCode::FE_00111)}, 0},
    {"Fraction", &_FwFifo::CreateInstance, "2.5", {BadUse(_EFwErrorCode::FE_00103)}, 0},
    {"Text", &_FwFifo::CreateInstance, "'x'", {BadUse(_EFwErrorCode::FE_00103)}, 0},
};

class FwFifoFactory : public FwFifo, public testing::WithParamInterface<FactoryCase> {};

TEST_P(FwFifoFactory, BuildsOrRefusesWithItsReport) {
    const FactoryCase& c = GetParam();
    const nb::object size = nb::eval(nb::str(c.maxSize), nb::dict());
    // The capture starts after the size is evaluated and just before the factory call. The
    // comparison is exact, so an accepted size must leave no report at all.
    ReportCapture capture;
    const std::shared_ptr<_FwFifo> q = c.make(size, true);
    EXPECT_EQ(capture.Reports(), c.reports);
    if (!c.reports.empty()) {
        EXPECT_EQ(q, nullptr);
        return;
    }
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->capacity(), c.capacity);
    q->CleanUp();
}

INSTANTIATE_TEST_SUITE_P(Table, FwFifoFactory, testing::ValuesIn(kFactoryCases),
                         [](const testing::TestParamInfo<FactoryCase>& p) { return std::string(p.param.name); });

TEST_F(FwFifo, PushAndPopMoveReferencesInOrder) {
    const std::shared_ptr<_FwFifo> q = _FwFifo::CreateInstance(nb::int_(3));
    nb::object first = nb::str("first");
    // A newly made string has a count that can be followed; small integers and None are shared by
    // the interpreter and would show nothing reliable. The queue must add one reference on push
    // and give it up on pop.
    const Py_ssize_t refs = Py_REFCNT(first.ptr());
    ASSERT_TRUE(q->PushNowait(first));
    EXPECT_EQ(Py_REFCNT(first.ptr()), refs + 1);
    ASSERT_TRUE(q->PushNowait(nb::int_(2)));
    ASSERT_TRUE(q->PushNowait(nb::none()));
    EXPECT_TRUE(q->isFull());
    EXPECT_FALSE(q->PushNowait(nb::int_(4)));
    EXPECT_TRUE(q->PopNowait().is(first));
    EXPECT_EQ(nb::cast<int>(q->PopNowait()), 2);
    // None is an ordinary element here, yet a pop can also return None when there is nothing to
    // take. The isEmpty check that follows shows that the third element really left the queue.
    EXPECT_TRUE(q->PopNowait().is_none());
    EXPECT_TRUE(q->isEmpty());
    EXPECT_EQ(Py_REFCNT(first.ptr()), refs);
    q->CleanUp();
}

TEST_F(FwFifo, RaisingQueueRaisesTheHostsValueError) {
    // The default capacity is 2, so the third push is the one that fails. Where a plain queue
    // answers a full push with false, this one throws, and qsize shows that the failed push left
    // both elements in place.
    const std::shared_ptr<_FwFifo> q = _FwFifo::CreateInstanceExceptionOnSize();
    EXPECT_THROW((void)q->PopNowait(), nb::builtin_exception);
    ASSERT_TRUE(q->PushNowait(nb::int_(1)));
    ASSERT_TRUE(q->PushNowait(nb::int_(2)));
    EXPECT_THROW((void)q->PushNowait(nb::int_(3)), nb::builtin_exception);
    EXPECT_EQ(q->qsize(), 2U);
    q->CleanUp();
}

TEST_F(FwFifo, WaitForElementEndsWithAPushFromAnotherThread) {
    const std::shared_ptr<_FwFifo> q = _FwFifo::CreateInstance();
    // Starting from eTimeout makes the test fail if the wait never stores a result.
    _EQWaitEnd end = _EQWaitEnd::eTimeout;
    velmor::test::RunOnAttachedThreads(2, [&](int i) {
        if (i == 1) {
            // No signal tells this thread that the wait has begun, so the pause is no guarantee of
            // order; eElement is expected whichever comes first.
            std::this_thread::sleep_for(30ms);
            ASSERT_TRUE(q->PushNowait(nb::int_(5)));
            return;
        }
        end = q->WaitForElement(20s);  // detaches: the pushing thread needs the interpreter
    });
    EXPECT_EQ(end, _EQWaitEnd::eElement);
    // Waiting only announces the element and leaves it in the queue, so it can still be popped.
    EXPECT_EQ(nb::cast<int>(q->PopNowait()), 5);
    q->CleanUp();
    EXPECT_EQ(q->WaitForElement(20s), _EQWaitEnd::eCleanUp);
}

// A namespace with Element, a framework object of Python whose clean-up notes its tag in order.
nb::dict ElementsNoting() {
    // The source runs anew on each call, giving each test its own empty order list. Element has to
    // call super().__init__() and override _CleanUp, which is the hook the queue's clean-up is
    // expected to reach.
    return velmor::test::RunPython(R"(
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds2 import _AbsSlotsObject
order = []
class Element(_AbsSlotsObject):
    __slots__ = ("tag",)
    def __init__(self, tag):
        super().__init__()
        self.tag = tag
    def _CleanUp(self):
        order.append(self.tag)
)");
}

TEST_F(FwFifo, CleanUpReleasesFrameworkElementsBackFirstAndRefusesAfterwards) {
    nb::dict ns = ElementsNoting();
    const std::shared_ptr<_FwFifo> q = _FwFifo::CreateInstance();
    // The namespace keeps no reference to the new Element, so after this line the queue is what
    // keeps it alive.
    ASSERT_TRUE(q->PushNowait(ns["Element"](nb::str("a"))));
    ASSERT_TRUE(q->PushNowait(nb::str("plain")));
    ASSERT_TRUE(q->PushNowait(ns["Element"](nb::str("b"))));
    q->CleanUp();
    // Pushed were a, plain, b. Going from the back gives b, then a; the plain string has no
    // clean-up to note and is merely dropped.
    EXPECT_EQ(nb::cast<std::string>(nb::repr(ns["order"])), "['b', 'a']");
    EXPECT_FALSE(q->PushNowait(nb::int_(1)));
    EXPECT_TRUE(q->PopNowait().is_none());
    EXPECT_FALSE(q->capacity().has_value());
}

// A framework object of C++ alone, queued as it is: it notes its clean-up and its face.
class _Noted final : public velmor::_AbsSlotsObject {
public:
    // log_ is held by reference, so the vector must outlive every object that may still be cleaned
    // up or asked for its face.
    explicit _Noted(std::vector<std::string>& log_, std::string tag_) : log_(log_), tag_(std::move(tag_)) {}
    [[nodiscard]] bool _HasHook(velmor::_EAOHook hook_) const noexcept override { return hook_ == velmor::_EAOHook::eCleanUp; }
    void _CleanUp() override { log_.push_back("cleaned " + tag_); }
    std::vector<std::string>& log_;
    const std::string tag_;
};

// The cast is unchecked: this function may only be paired with entries that hold a _Noted. Each
// call adds a line to the log, so the log also shows how often a face was made.
nb::object NotedFace(const std::shared_ptr<velmor::_AbsSlotsObject>& obj_) {
    const auto& noted = static_cast<const _Noted&>(*obj_);
    noted.log_.push_back("face " + noted.tag_);
    return nb::str(("face of " + noted.tag_).c_str());
}

TEST_F(FwFifo, CppEntriesAreCleanedUpInTurnAndReachPythonAsTheirFace) {
    nb::dict ns = ElementsNoting();
    std::vector<std::string> log;
    // True means two things at once: the queue accepted the entry, and the caller's entry was
    // emptied by the move.
    const auto pushed = [&log](_FwFifo& q_, const char* tag_) {
        velmor::_FwFifoEntry entry(std::make_shared<_Noted>(log, tag_), &NotedFace);
        return q_.PushNowait(entry) && !entry.fw();  // moved in
    };
    const std::shared_ptr<_FwFifo> popped = _FwFifo::CreateInstance();
    ASSERT_TRUE(pushed(*popped, "p"));
    const nb::object taken = velmor::_FwFifoFace(popped).attr("PopNowait")();
    EXPECT_EQ(nb::cast<std::string>(taken), "face of p");  // Python takes its face
    ASSERT_TRUE(pushed(*popped, "q"));
    const velmor::_FwFifoEntry cpp = popped->_PopEntryNowait();
    EXPECT_TRUE(cpp.fw() != nullptr && !cpp.py().is_valid());  // a C++ reader takes it as it was pushed
    // Only p was turned into a face; popping q as an entry made none.
    EXPECT_EQ(log, (std::vector<std::string>{"face p"}));

    const std::shared_ptr<_FwFifo> q = _FwFifo::CreateInstance();
    ASSERT_TRUE(pushed(*q, "a"));
    ASSERT_TRUE(q->PushNowait(ns["Element"](nb::str("b"))));
    ASSERT_TRUE(pushed(*q, "c"));
    // Removing "face p" leaves the log to the clean-up alone. The C++ objects write to log and the
    // Python element to order, so each list shows only the sequence of its own kind.
    log.clear();
    q->CleanUp();
    EXPECT_EQ(log, (std::vector<std::string>{"cleaned c", "cleaned a"}));
    EXPECT_EQ(nb::cast<std::string>(nb::repr(ns["order"])), "['b']");

    velmor::_FwFifoEntry refused(std::make_shared<_Noted>(log, "r"), &NotedFace);
    EXPECT_FALSE(q->PushNowait(refused));
    EXPECT_TRUE(refused.fw() != nullptr);  // a refused entry stays with its pusher
}

TEST_F(FwFifo, QueueBuiltInCppGetsOneFace) {
    const std::shared_ptr<_FwFifo> q = _FwFifo::CreateInstance(nb::int_(5));
    const nb::object face = velmor::_FwFifoFace(q);
    // The first face is still held, so the second call must return that very object and not a new
    // wrapper.
    EXPECT_TRUE(velmor::_FwFifoFace(q).is(face));
    EXPECT_EQ(nb::cast<int>(face.attr("capacity")), 5);
    ASSERT_TRUE(nb::cast<bool>(face.attr("PushNowait")(7)));
    // A value pushed through the face comes out on the C++ side, so both work on one queue. After
    // CleanUp the missing C++ capacity appears as None in Python.
    EXPECT_EQ(nb::cast<int>(q->PopNowait()), 7);
    q->CleanUp();
    EXPECT_TRUE(face.attr("capacity").is_none());
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
