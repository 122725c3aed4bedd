// The cross-cast judged once per most-derived type answers what dynamic_cast answers,
// for objects of several types met in turn, more of them than it keeps, on one thread
// and on many at once.
#include <gtest/gtest.h>

#include "velmorrte/support/cross_cast.hpp"

#include <memory>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace velmor::test {
namespace {
namespace VELMOR_TEST_FILE {

struct Seen {
    virtual ~Seen() = default;
    int seen = 1;
};
struct Hooks {
    virtual ~Hooks() = default;
    int hooks = 2;
};
struct Padding {
    virtual ~Padding() = default;
    char bytes[24] = {};
};
// The wanted base at different offsets from the base the cast starts from.
struct HooksFirst : Hooks, Seen {};
struct HooksLast : Seen, Padding, Hooks {};
struct HooksBetween : Padding, Seen, Hooks {};
struct NoHooks : Padding, Seen {};
struct Virtual : virtual Seen, virtual Hooks {};
struct MoreDerived final : HooksLast {};

std::vector<std::unique_ptr<Seen>> ObjectsOfEveryType() {
    std::vector<std::unique_ptr<Seen>> objects;
    for (int round = 0; round < 3; ++round) {
        objects.push_back(std::make_unique<HooksFirst>());
        objects.push_back(std::make_unique<HooksLast>());
        objects.push_back(std::make_unique<HooksBetween>());
        objects.push_back(std::make_unique<NoHooks>());
        objects.push_back(std::make_unique<Virtual>());
        objects.push_back(std::make_unique<MoreDerived>());
    }
    return objects;
}

TEST(CrossCast, AnswersAsDynamicCastForEveryTypeInTurn) {
    const std::vector<std::unique_ptr<Seen>> objects = ObjectsOfEveryType();
    // Twice over, so that the second pass meets types the first one judged, and types
    // that fell out of the thread's few answers meanwhile.
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            SCOPED_TRACE("pass " + std::to_string(pass) + ", object " + std::to_string(i));
            Seen* from = objects[i].get();
            Hooks* expected = dynamic_cast<Hooks*>(from);
            EXPECT_EQ(_CrossCast<Hooks>(from), expected);
            EXPECT_EQ(_CrossCast<Hooks>(from), expected) << "answered again";
            if (expected != nullptr) {
                EXPECT_EQ(_CrossCast<Hooks>(from)->hooks, 2);
            }
            const Seen* constFrom = from;
            EXPECT_EQ(_CrossCast<const Hooks>(constFrom), expected);
        }
    }
    EXPECT_EQ(_CrossCast<Hooks>(static_cast<Seen*>(nullptr)), nullptr);
}

// Threads meeting the types in different orders share one cast's few answers.
TEST(CrossCast, ThreadsShareTheAnswers) {
    const std::vector<std::unique_ptr<Seen>> objects = ObjectsOfEveryType();
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round)
                for (std::size_t i = 0; i < objects.size(); ++i) {
                    Seen* from = objects[(i * (t + 1) + round) % objects.size()].get();
                    if (_CrossCast<Padding>(from) != dynamic_cast<Padding*>(from))
                        ++wrong;
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace VELMOR_TEST_FILE
}  // namespace
}  // namespace velmor::test
