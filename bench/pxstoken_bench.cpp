// The cost of handing a child's result back: create the token, open it as the child
// does, write the exit data, read it back and remove the token; beside it the host's
// pickle with a plain SharedMemory copy doing the same steps, unauthenticated.
#include <nanobind/nanobind.h>

#include <benchmark/benchmark.h>

#include "bench_python.hpp"

namespace nb = nanobind;

namespace {
namespace VELMOR_BENCH_FILE {

nb::dict& Peers() {
    // The exit data is built once, outside run, so only the token or memory steps repeat.
    // Numbering restarts at 0 in each run, which relies on _ReadUnlink having removed the earlier
    // tokens. The plain block is larger than the data because the pickle adds its own bytes: for
    // 10 KiB it is 10,240 + 1,536 = 11,776 bytes, and a pickle that did not fit would make the
    // slice assignment raise. track=False keeps the second handle out of the resource tracker,
    // leaving the parent's handle to own the removal.
    static nb::dict& peers = velmor::bench::PeerNamespace(R"(
import pickle
from multiprocessing.shared_memory import SharedMemory
from velmorrte._zoln._rfw.fwssys.fwcore.types.basekinds import _EDepInjCmd
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsconsts import _EPxsTXErrorID
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxsdataswap import _ChildProcExitData
from velmorrte._zoln._rfw.fwssys.fwmp.pxs.pxstdirector import _FwPxsTokenMgr, _PxsTokenGuide

_FwPxsTokenMgr._DepInjection(_EDepInjCmd.eInject)
guide = _PxsTokenGuide._mstr

def exit_data(size):
    xd = _ChildProcExitData()
    xd.errorID, xd.exitData = _EPxsTXErrorID.eSuccess, b"x" * size
    return xd

def token_rw(size):
    xd = exit_data(size)
    def run(n):
        for uid in range(n):
            parent = _FwPxsTokenMgr.CreateToken(uid, size + 1024)
            _FwPxsTokenMgr.OpenToken(parent._tokenName)._WriteClose(xd, guide, size + 1024)
            parent._ReadUnlink()
    return run

def plain_rw(size):
    xd = exit_data(size)
    def run(n):
        for _ in range(n):
            parent = SharedMemory(create=True, size=size + 1536)
            child = SharedMemory(parent.name, track=False)
            data = pickle.dumps(xd)
            child.buf[:len(data)] = data
            child.close()
            pickle.loads(bytes(parent.buf[:len(data)]))
            parent.close()
            parent.unlink()
    return run

token_10k, plain_10k = token_rw(10 * 1024), plain_rw(10 * 1024)
token_1m, plain_1m = token_rw(1024 * 1024), plain_rw(1024 * 1024)
)");
    return peers;
}

// The string must match a name the script assigns, since the function is looked up in that
// namespace at run time.
void BM_PxsTokenWriteRead10K_Token(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "token_10k"); }
BENCHMARK(BM_PxsTokenWriteRead10K_Token);
void BM_PxsTokenWriteRead10K_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "plain_10k"); }
BENCHMARK(BM_PxsTokenWriteRead10K_PyPeer);
void BM_PxsTokenWriteRead1M_Token(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "token_1m"); }
// A fixed count stops the library from repeating the 1 MiB case until its minimum time is reached.
BENCHMARK(BM_PxsTokenWriteRead1M_Token)->Iterations(1);
void BM_PxsTokenWriteRead1M_PyPeer(benchmark::State& state_) { velmor::bench::RunPeer(state_, Peers(), "plain_1m"); }
BENCHMARK(BM_PxsTokenWriteRead1M_PyPeer)->Iterations(1);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
