// The cost of one text lookup: a status test, one list access, one AES-GCM decryption.
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <benchmark/benchmark.h>

namespace {
namespace VELMOR_BENCH_FILE {

void BM_GetText(benchmark::State& state_) {
    auto& engine = velmor::_TextEngine::Process();
    (void)engine._CreateDB(true);
    const auto id = static_cast<velmor::_EFwPhraseID>(state_.range(0));
    for (auto _ : state_)
        benchmark::DoNotOptimize(velmor::_FwTDbCore::GetText(id));
}
BENCHMARK(BM_GetText)->Arg(0)->Arg(velmor::_kFwPhraseIdCount - 1)->Threads(1)->Threads(4);

}  // namespace VELMOR_BENCH_FILE
}  // namespace
