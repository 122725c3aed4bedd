// One application message request from the send-request processing to the cleaned-up
// message, with a three-entry dictionary as payload and the neighbours as doubles (the
// access point, the task objects, the payload factory); and one API header alone. The
// peer: the same checks, header and message with a copied payload in plain Python.
#include <nanobind/nanobind.h>

#include "emblem_table_mgr.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgseams.hpp"
#include "velmorrte/module_paths.hpp"

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

using namespace velmor;

// The script below repeats these two ids as literals, in SND, RCV and header_peer, so a change
// here has to be made there too.
constexpr long long kSender = 1002;
constexpr long long kReceiver = 1003;

nb::dict& Peers() {
    // SND, RCV and XPayload serve both sides: the C++ benchmark receives them as its doubles, and
    // request() uses them directly. XPayload copies the dictionary it is given, so the clear() in
    // Message.CleanUp empties the copy and PAYLOAD keeps its three entries for the next pass.
    // request() returns the message together with the sender, hence the [0] in send_peer. Header
    // stores -300 in place of E.DontCare and other ids as they come.
    static nb::dict& peers = bench::PeerNamespace(R"(
import itertools
from velmorrte.api import IXPayload, EXmsgPredefinedID as E
from velmorrte._zoln._rfw.fwssys.assys.ifs.ifxtasks import _IXTask

class Cfg:
    isExternalQueueEnabled = True
    isInternalQueueEnabled = True

class XT(_IXTask):
    def __init__(self, uid):
        self.uid, self.cfg = uid, Cfg()
    taskUID = property(lambda s: s.uid)
    taskConfig = property(lambda s: s.cfg)
    isRunning = property(lambda s: True)
    isStopping = property(lambda s: False)
    isCanceling = property(lambda s: False)
    isDetachedFromFW = property(lambda s: False)

class XPayload(IXPayload):
    def __init__(self, cont):
        self.c = dict(cont)
    isValidPayload = property(lambda s: s.c is not None)
    numParameters = property(lambda s: len(s.c or ()))
    isMarshalingRequired = property(lambda s: True)
    def DetachContainer(self):
        c, self.c = self.c, None
        return c

SND, RCV = XT(1002), XT(1003)
PAYLOAD = {"a": 1, "b": "text", "c": [1, 2, 3]}

# The peer: the same request in plain Python.
numbers = itertools.count(1)

class Header:
    __slots__ = ("c", "l", "s", "r", "i")
    def __init__(self, c, l, r, s, i=False):
        if not isinstance(s, int) or isinstance(c, str) or isinstance(r, str):
            raise ValueError(s)
        self.c, self.l, self.s, self.r, self.i = (-300 if c == E.DontCare else c), l, s, r, i

class Message:
    __slots__ = ("u", "h", "p")
    def __init__(self, u, h, p):
        self.u, self.h, self.p = u, h, p
    def CleanUp(self):
        if self.p is not None and self.p.isMarshalingRequired:
            self.p.DetachContainer().clear()
        self.u = self.h = self.p = None

def request(lbl, clr, rcv, payload):
    snd = SND
    if not snd.taskConfig.isExternalQueueEnabled:
        return None
    if isinstance(rcv, _IXTask):
        if rcv.isDetachedFromFW or rcv.taskUID is None:
            return None
        rxt, rcv = rcv, rcv.taskUID
    if not (rxt.isRunning or rxt.isStopping or rxt.isCanceling) or not rxt.taskConfig.isExternalQueueEnabled:
        return None
    if not isinstance(lbl, int) or lbl < E.MinUserDefinedID.value:
        return None
    if isinstance(payload, dict):
        payload = XPayload(payload)
        if not payload.isValidPayload or payload.numParameters != len(PAYLOAD):
            return None
    return Message(next(numbers), Header(clr, lbl, rcv, snd.taskUID), payload), snd

def send_peer(n):
    for _ in range(n):
        request(7, E.DontCare, RCV, PAYLOAD)[0].CleanUp()

def header_peer(n):
    for _ in range(n):
        Header(E.DontCare, 7, 1003, 1002)
)");
    return peers;
}

// The doubles behind the director's seams and the two emblems, once for the process.
void XbenchSetUp() {
    // The static's initialiser runs once even though each benchmark calls this function, so any
    // one of them can be selected alone. It also fixes the order: the director's module is
    // imported before the script first runs.
    static const bool done = [] {
        bench::Attached attached;
        (void)nb::module_::import_(modpath::xmsgdirectorimpl);
        // The two entries carry the ids of the script's SND and RCV, so the emblems and the task
        // doubles describe the same pair of tasks.
        auto mgr = std::make_shared<test::EmblemTableMgr>();
        (void)mgr->Add({"Sender", kSender, true, true}, true);
        (void)mgr->Add({"Receiver", kReceiver, true, false});
        _SetTTaskDirector(mgr);
        // Looked up once: the doubles should cost what a C++ access point costs.
        static const nb::handle sender = Peers()["SND"];
        // A handle owns no reference: both stay valid because the script's dictionary keeps the
        // objects, so nothing may rebind those names. Being static, they can be used in the
        // lambdas below without a capture.
        static const nb::handle payloadClass = Peers()["XPayload"];
        // nb::borrow takes a new reference for the caller, whose release then leaves the
        // dictionary's own reference intact.
        _SetXMsgApiPoint({.isFwApiDirected = [] { return true; }, .getCurXTask = [] { return nb::borrow(sender); }});
        // The factory calls a Python class, so a request that builds its payload here pays for
        // that call and the copy of the dictionary, as the peer does.
        _SetXMsgHooks({.makePayload = [](nb::handle cont_) -> nb::object { return payloadClass(cont_); }});
        return true;
    }();
    (void)done;
}

void BM_XMsgSendRequest(benchmark::State& state_) {
    XbenchSetUp();
    bench::Attached attached;
    // The arguments are looked up before the loop to keep dictionary lookups out of the timing.
    // They are declared after attached and so are destroyed before it, while the thread may still
    // release Python references.
    const nb::object rcv = Peers()["RCV"];
    const nb::object payload = Peers()["PAYLOAD"];
    const nb::object dontCare = Peers()["E"].attr("DontCare");
    const nb::int_ label(7);
    for (auto _ : state_) {
        // A fresh result for each request, filled in by reference. built.msg is used directly
        // afterwards, so the doubles, the emblems and the label must be ones the request accepts.
        // One iteration is one request, so the time column needs no PerOp.
        _XMsgDirectorImpl::_BuiltXMsg built;
        _XMsgDirectorImpl::_ProcSendRequest({.lblID = label, .clrID = dontCare, .rcvID = rcv, .payload = payload}, built);
        // Part of the measured work, since send_peer cleans up its message as well.
        built.msg->CleanUp();
    }
}
BENCHMARK(BM_XMsgSendRequest);

void BM_XMsgSendRequest_PyPeer(benchmark::State& state_) {
    XbenchSetUp();
    bench::RunPeer(state_, Peers(), "send_peer");
}
BENCHMARK(BM_XMsgSendRequest_PyPeer);

void BM_XMsgHeader(benchmark::State& state_) {
    XbenchSetUp();
    bench::Attached attached;
    // Built once, so the loop pays for passing this id but not for making it; the other three ids
    // are made anew on each pass.
    const _MsgID dontCare = _XmsgPredefinedMsgID(0, "DontCare");
    for (auto _ : state_) {
        _XMsgHeaderImpl hdr;
        // Same argument order as the peer's Header: colour id first, then label 7, receiver 1003
        // and sender 1002. Swapping the last two would still compile, as both are _MsgID.
        hdr._Construct(dontCare, _MsgID::Int(7), _MsgID::Int(kReceiver), _MsgID::Int(kSender), false);
        hdr.CleanUp();
    }
}
BENCHMARK(BM_XMsgHeader);

void BM_XMsgHeader_PyPeer(benchmark::State& state_) {
    XbenchSetUp();
    // header_peer has no clean-up call: its header is freed when the reference count drops, which
    // stands against the explicit CleanUp above.
    bench::RunPeer(state_, Peers(), "header_peer");
}
BENCHMARK(BM_XMsgHeader_PyPeer);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
