// A staying waker's note: a sleeper that wakes on the waker's CPU while the note stands gives
// way to it. A wake kept in a send notes its waker until the waker detaches; a note never
// outlives its waker's hold on the word.
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/futex_word.hpp"
#include "velmorrte/support/owed_wakes.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <sched.h>
#include <thread>
#include <utility>

namespace {
namespace VELMOR_TEST_FILE {

using velmor::_FutexWord;

bool PinTo(int cpu_) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu_, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Two CPUs this process may run on, or -1s.
std::pair<int, int> TwoAllowedCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return {-1, -1};
    int first = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        if (first < 0)
            first = cpu;
        else
            return {first, cpu};
    }
    return {-1, -1};
}

// Runs body_ on a thread of its own pinned to cpu_.
template <class Body>
void OnCpu(int cpu_, Body body_) {
    std::thread([&] {
        ASSERT_TRUE(PinTo(cpu_));
        body_();
    }).join();
}

enum class Wake { ePlain, eStaying, eStayingThenGone };
struct NoteCase {
    const char* name;
    Wake wake;
    bool bWakerHere;
    bool bStaysHere;
};
constexpr NoteCase kNoteCases[] = {
    {"StayingHere", Wake::eStaying, true, true},
    {"StayingElsewhere", Wake::eStaying, false, false},
    {"GoneAgain", Wake::eStayingThenGone, true, false},
    {"PlainWake", Wake::ePlain, true, false},
};
class FutexWordNote : public testing::TestWithParam<NoteCase> {};

TEST_P(FutexWordNote, StandsWhereTheStayingWakerIs) {
    const auto [here, other] = TwoAllowedCpus();
    if (other < 0)
        GTEST_SKIP() << "needs two CPUs";
    const NoteCase& c = GetParam();
    _FutexWord word;
    OnCpu(c.bWakerHere ? here : other, [&] {
        if (c.wake == Wake::ePlain)
            word.WakeOne();
        else
            word.WakeOneStaying();
        if (c.wake == Wake::eStayingThenGone)
            word.WakerGone();
    });
    OnCpu(here, [&] { EXPECT_EQ(word.WakerStaysHere(), c.bStaysHere); });
}
INSTANTIATE_TEST_SUITE_P(Table, FutexWordNote, testing::ValuesIn(kNoteCases),
                         [](const testing::TestParamInfo<NoteCase>& i_) { return i_.param.name; });

// Sends from one thread pinned to one CPU, each waking the words of its turn in one send
// scope; then what the thread does before the words are asked.
enum class Then { eStays, eDetaches, eEnds };
struct OwedNoteCase {
    const char* name;
    std::vector<std::vector<int>> sends;  // the words each send wakes
    Then then;
    std::vector<bool> bStaysHere;  // per word
};
const OwedNoteCase kOwedNoteCases[] = {
    {"NotedUntilTheSenderDetaches", {{0}}, Then::eStays, {true, false}},
    {"DetachWithdrawsEveryNote", {{0, 1}}, Then::eDetaches, {false, false}},
    {"ThreadEndWithdrawsItsNotes", {{0, 1}}, Then::eEnds, {false, false}},
    {"WordLeavingItsSlotTakesItsNote", {{0}, {1}}, Then::eStays, {false, true}},
    {"SameWordAgainStaysNoted", {{0}, {0}}, Then::eStays, {true, false}},
};
class OwedWakeNote : public testing::TestWithParam<OwedNoteCase> {};

TEST_P(OwedWakeNote, StandsWhileTheSenderStays) {
    const OwedNoteCase& c = GetParam();
    const int here = sched_getcpu();
    const std::shared_ptr<_FutexWord> words[] = {std::make_shared<_FutexWord>(), std::make_shared<_FutexWord>()};
    std::vector<bool> staying(std::size(words));
    std::thread([&] {
        ASSERT_TRUE(PinTo(here));
        for (const std::vector<int>& send : c.sends) {
            const velmor::_OwedWakeScope scope;
            for (int w : send)
                velmor::_WakeOneOwed(words[w]);
        }
        if (c.then == Then::eDetaches) {
            const velmor::_DetachScope detached;  // not attached: passes through, as a detach
        }
        if (c.then != Then::eEnds)
            for (std::size_t w = 0; w < std::size(words); ++w)
                staying[w] = words[w]->WakerStaysHere();
    }).join();
    if (c.then == Then::eEnds)
        OnCpu(here, [&] {
            for (std::size_t w = 0; w < std::size(words); ++w)
                staying[w] = words[w]->WakerStaysHere();
        });
    EXPECT_EQ(staying, c.bStaysHere);
}
INSTANTIATE_TEST_SUITE_P(Table, OwedWakeNote, testing::ValuesIn(kOwedNoteCases),
                         [](const testing::TestParamInfo<OwedNoteCase>& i_) { return i_.param.name; });

}  // namespace VELMOR_TEST_FILE
}  // namespace
