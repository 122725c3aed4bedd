// The log-redirection service driven cycle by cycle with a stand-in task on its runnable:
// the latch, flush and accept decisions of the cycle as a table, intake after a fatal
// record and in post-mortem mode, and the TCP client accepted by the cycle from a real
// loopback client.
#include <nanobind/nanobind.h>

#include <nanobind/eval.h>
#include <nanobind/stl/string.h>

#include "embedded_python.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svclogrd.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace nb = nanobind;

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_ELRType;
using velmor::_LogPacket;
using velmor::_SvcLogRD;
using namespace std::chrono_literals;

constexpr auto kWait = 5s;               // far beyond any step that must end
constexpr auto kPastFlushAlert = 260ms;  // the 200 ms flush alert and scheduling noise

// Stands in for the service's task: running until told otherwise.
constexpr const char* kDrivingTask = R"(
import types
class DrivingTask:
    def __init__(self):
        self.isRunning = True
        self.ceaseTLBState = types.SimpleNamespace(_isNone=True)
    def __getattr__(self, name):
        return None
task = DrivingTask()
)";

std::shared_ptr<_LogPacket> Rec(const std::string& text_, _ELRType type_ = _ELRType::LR_INF) {
    return std::make_shared<_LogPacket>(text_, velmor::_EColorCode::NONE, type_);
}

// A service over a file sink (and a TCP sink on port_ when given), its task running.
class SvcLogRD : public testing::Test {
protected:
    void Configure(int tcpPort_ = 0) {
        nb::dict ns;
        ns["__builtins__"] = nb::module_::import_("builtins");
        ns["path"] = file.string();
        ns["port"] = tcpPort_;
        // Drops the setup of an earlier test before making a new one. A failing assert arrives
        // here as a C++ exception and ends the test. With propagate off the records do not also
        // reach the handlers of the parent loggers.
        nb::exec(nb::str(R"(
import logging
from velmorrte._zolna._rfwa import fwrtesetup as rte
from velmorrte.api import ERtePolicyID as P, ELineEnding as LE
S = rte._FwRteSetup
S._GetInstance().CleanUp()
policies = [P.eDisableLogRDConsoleSink, P.eEnableLogRDFileSink]
tcp = {}
if port:
    policies.append(P.eEnableLogRDTcpSink)
    tcp = dict(fwrdTcpSinkIpAddr_="127.0.0.1", fwrdTcpSinkPort_=port, fwrdTcpSinkLineEnding_=LE.LF)
S._ConfigureRtePolicy(policies, fwrdFileSinkPath_=path, **tcp)
assert S._GetInstance()._isValid, str(S._GetInstance())
logging.getLogger("velmorrte.logrd.filesink").propagate = False
)"),
                 ns, ns);
        velmor::_CFwsTable::_InitTable();  // services register in the filled table only
        svc = _SvcLogRD::_GetInstance(true);
        ASSERT_TRUE(svc);
        task = velmor::test::RunPython(kDrivingTask)["task"];
        // Python mangles a private attribute with its class name, so the attribute is set under
        // its mangled name. nb::steal takes over the reference _rdsFace() returns. No thread runs
        // the service here: a cycle happens only when a test calls _RunExecutable.
        nb::setattr(nb::steal(svc->_rdsFace()), "_AbsRunnable__ft", task);
        svc->_FlushBacklog({}, false);
    }

    // A test that reset svc skips its clean-up here. The file goes last, after its logging
    // handlers are closed: every test of the process uses the same path, so leftover lines would
    // show up in the next test's Written().
    void TearDown() override {
        if (svc)
            svc->CleanUp();
        velmor::_CFwsTable::_CleanUpTable();
        // Loggers live as long as the process, so a handler left on this one would receive the
        // next test's records too. The loop runs over a copy because removeHandler changes the
        // list.
        velmor::test::RunPython(R"(
import logging
from velmorrte._zolna._rfwa import fwrtesetup as rte
rte._FwRteSetup._GetInstance().CleanUp()
lg = logging.getLogger("velmorrte.logrd.filesink")
for h in list(lg.handlers):
    lg.removeHandler(h)
    h.close()
)");
        std::filesystem::remove(file);
    }

    std::string Written() const {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("svclogrd_test_" + std::to_string(::getpid()) + ".log");
    void SetRunning(bool bRunning_) { nb::setattr(task, "isRunning", nb::bool_(bRunning_)); }

    nb::object task;
    std::shared_ptr<_SvcLogRD> svc;
};

struct CycleCase {
    const char* name;
    _ELRType recordType;
    bool waitForAlert;    // a first cycle starts the alert, the next comes after its period
    bool running;
    bool expectWritten;   // by the last cycle
    // LR_FREE stands for no latch. An error record is back to it after the flush, while a fatal
    // one keeps LR_FTL.
    _ELRType latchAfter;
    bool cycleResult;
};

// An info record is written only once the flush alert is due, whereas an error or fatal record is
// written by the very next cycle. A stopped task makes the cycle write what waits, switch to
// post-mortem mode and return false.
const CycleCase kCycleCases[] = {
    {"InfoBeforeTheAlert", _ELRType::LR_INF, false, true, false, _ELRType::LR_FREE, true},
    {"InfoAfterTheAlert", _ELRType::LR_INF, true, true, true, _ELRType::LR_FREE, true},
    {"ErrorFlushesAndResets", _ELRType::LR_ERR, false, true, true, _ELRType::LR_FREE, true},
    {"FatalStaysLatched", _ELRType::LR_FTL, false, true, true, _ELRType::LR_FTL, true},
    {"StoppedTaskSwitchesToPostMortem", _ELRType::LR_INF, false, false, true, _ELRType::LR_FREE, false},
};

class SvcLogRDCycle : public SvcLogRD, public testing::WithParamInterface<CycleCase> {};

TEST_P(SvcLogRDCycle, LatchFlushAndResult) {
    const CycleCase& c = GetParam();
    Configure();
    if (c.waitForAlert) {
        ASSERT_TRUE(svc->_RunExecutable());
        std::this_thread::sleep_for(kPastFlushAlert);
    }
    svc->_AddLR(Rec("line", c.recordType));
    if (!c.running)
        SetRunning(false);
    EXPECT_EQ(svc->_RunExecutable(), c.cycleResult);
    EXPECT_EQ(Written(), c.expectWritten ? "line\n" : "");
    EXPECT_EQ(svc->_latch(), c.latchAfter);
    EXPECT_EQ(svc->_IsPMEnabled(), !c.running);
}

INSTANTIATE_TEST_SUITE_P(Table, SvcLogRDCycle, testing::ValuesIn(kCycleCases),
                         [](const testing::TestParamInfo<CycleCase>& p) { return std::string(p.param.name); });

struct IntakeCase {
    const char* name;
    _ELRType first, second;
    bool postMortem;
    const char* writtenAtOnce;
};

// No cycle runs in this test, so any text in the file was written without one, on the calling
// thread. In the third row the error came first and holds the latch, so the fatal record after it
// writes nothing and both wait.
const IntakeCase kIntakeCases[] = {
    {"InfoWaits", _ELRType::LR_INF, _ELRType::LR_INF, false, ""},
    {"FirstFatalWritesEverything", _ELRType::LR_INF, _ELRType::LR_FTL, false, "a\nb\n"},
    {"FatalAfterErrorIsNotLatched", _ELRType::LR_ERR, _ELRType::LR_FTL, false, ""},
    {"PostMortemWritesAtOnce", _ELRType::LR_INF, _ELRType::LR_INF, true, "a\nb\n"},
};

class SvcLogRDIntake : public SvcLogRD, public testing::WithParamInterface<IntakeCase> {};

TEST_P(SvcLogRDIntake, WritesOnTheLoggingThreadOnlyWhenFatalOrPostMortem) {
    const IntakeCase& c = GetParam();
    Configure();
    if (c.postMortem)
        svc->_EnablePM();
    svc->_AddLR(Rec("a", c.first));
    svc->_AddLR(Rec("b", c.second));
    EXPECT_EQ(Written(), c.writtenAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Table, SvcLogRDIntake, testing::ValuesIn(kIntakeCases),
                         [](const testing::TestParamInfo<IntakeCase>& p) { return std::string(p.param.name); });

TEST_F(SvcLogRD, FullBufferOfAnActiveSinkIsWrittenBeforeItTakesMore) {
    Configure();
    // Records r0 to r1000 go in without a cycle; whatever the buffer did not have to write earlier
    // is written by _EnablePM. Comparing the whole text would reveal a record lost, doubled or out
    // of order at the point where the buffer filled up.
    for (int i = 0; i < 1001; ++i)
        svc->_AddLR(Rec("r" + std::to_string(i)));
    svc->_EnablePM();
    std::string expected;
    for (int i = 0; i < 1001; ++i)
        expected += "r" + std::to_string(i) + "\n";
    EXPECT_EQ(Written(), expected);
}

TEST_F(SvcLogRD, SecondConstructionIsInvalidAndItsCleanUpLeavesTheSingleton) {
    Configure();
    const nb::object second = nb::module_::import_("velmorrte._zoln._rfw.fwssys.fwcore.ipc.fws.svclogrd").attr("_SvcLogRD")();
    EXPECT_TRUE(velmor::_FwObjectOf<_SvcLogRD>(second)->_isInvalid());
    (void)second.attr("CleanUp")();
    EXPECT_EQ(_SvcLogRD::_GetInstance(), svc);
    EXPECT_TRUE(velmor::_CFwsTable::_IsActiveFws(velmor::_EFwsID::eSvcLogRD));
    svc->CleanUp();
    EXPECT_FALSE(_SvcLogRD::_GetInstance());
    EXPECT_FALSE(velmor::_CFwsTable::_IsActiveFws(velmor::_EFwsID::eSvcLogRD));
    EXPECT_TRUE(svc->_isInvalid());
    // Already cleaned up above; the empty pointer keeps TearDown from doing it again.
    svc.reset();
}

// ---- The TCP client accepted by the cycle

int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero in the cleared address, so bind lets the system choose a free one and
    // getsockname tells which. The socket is closed again because the service has to bind the port
    // itself.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(probe);
    return ntohs(addr.sin_port);
}

// Connects, retrying until an accept window is open; -1 past the deadline.
int ConnectDuringAWindow(int port_) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt needs a new socket, since the state of one is unspecified after a failed
        // connect. The caller owns the returned descriptor.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port_));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        ::close(fd);
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

std::string ReadUntil(int fd_, const std::string& ending_) {
    // Bounds each recv and not the whole read. On a timeout or a closed connection the text so far
    // is returned, so the caller's comparison shows what did arrive.
    timeval bound{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    std::string data;
    char chunk[4096];
    // TCP keeps no record boundaries, so a line may come in pieces. The length is tested first
    // because the subtraction is unsigned: 2 bytes read against an ending of 9 would wrap and
    // compare would throw.
    while (data.size() < ending_.size() || data.compare(data.size() - ending_.size(), ending_.size(), ending_) != 0) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        data.append(chunk, static_cast<std::size_t>(n));
    }
    return data;
}

// Runs cycles until the TCP sink holds a client; false past the deadline.
bool CycleUntilConnected(_SvcLogRD& svc_) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!svc_._tcpSink()->isActiveSink()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        (void)svc_._RunExecutable();
    }
    return true;
}

TEST_F(SvcLogRD, ClientGetsTheBacklogFirstAndTheNextClientWhatFailed) {
    const int port = FreePort();
    Configure(port);
    svc->_AddLR(Rec("before 1"));
    // Its own newline is not doubled, while the record before it, which has none, gets one.
    svc->_AddLR(Rec("before 2\n"));
    int client = -1;
    std::thread connector([&] { client = ConnectDuringAWindow(port); });
    ASSERT_TRUE(CycleUntilConnected(*svc));
    connector.join();
    ASSERT_GE(client, 0);
    EXPECT_EQ(ReadUntil(client, "before 2\n"), "before 1\nbefore 2\n");
    svc->_AddLR(Rec("error line", _ELRType::LR_ERR));
    (void)svc->_RunExecutable();
    EXPECT_EQ(ReadUntil(client, "error line\n"), "error line\n");

    // Lingering for zero seconds makes close reset the connection instead of ending it in order,
    // so the service's sends soon fail.
    linger reset{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(client);  // the client leaves: a later send fails
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    int n = 0;
    // A send can still succeed after the client has left, so error records are added until one
    // fails and the sink gives up its client.
    while (svc->_tcpSink()->isActiveSink()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        svc->_AddLR(Rec("after " + std::to_string(n++), _ELRType::LR_ERR));
        (void)svc->_RunExecutable();
        std::this_thread::sleep_for(10ms);
    }
    int next = -1;
    std::thread second([&] { next = ConnectDuringAWindow(port); });
    ASSERT_TRUE(CycleUntilConnected(*svc));
    second.join();
    ASSERT_GE(next, 0);
    // The loop ended on the record whose send failed: with n at 3 that is "after 2". The next
    // client must get it; how many others come before it depends on timing, hence ends_with.
    const std::string last = "after " + std::to_string(n - 1) + "\n";
    EXPECT_TRUE(ReadUntil(next, last).ends_with(last));
    ::close(next);
}

TEST_F(SvcLogRD, ClientThatNeverReadsDoesNotBlockLogging) {
    const int port = FreePort();
    Configure(port);
    int client = -1;
    std::thread connector([&] { client = ConnectDuringAWindow(port); });
    ASSERT_TRUE(CycleUntilConnected(*svc));
    connector.join();
    ASSERT_GE(client, 0);
    // Long lines soon fill the socket buffers when the client reads nothing; then a send cannot
    // finish, the sink must drop the client and the loop ends.
    const std::string line(65536, 'x');
    const auto started = std::chrono::steady_clock::now();
    while (svc->_tcpSink()->isActiveSink()) {
        ASSERT_LT(std::chrono::steady_clock::now() - started, kWait) << "a send blocked past its bound";
        svc->_AddLR(Rec(line, _ELRType::LR_ERR));
        (void)svc->_RunExecutable();
    }
    ::close(client);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
