#pragma once
// Log entries a test makes itself, released when the test ends. An entry and its
// packet hold each other until the entry is cleaned up: the log manager cleans up the
// entries it makes, and a test the ones it makes outside the log manager. Entries may
// be kept from any thread; they are released on the main thread after the test.
#include <gtest/gtest.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/support/annotations.hpp"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmor::test {

class ReleasedEntries final : public testing::EmptyTestEventListener {
public:
    static void Keep(std::shared_ptr<_LogItem> entry_) {
        // Appended at the first entry, while a test runs: no event is being delivered.
        static ReleasedEntries* const listener = [] {
            auto* made = new ReleasedEntries;
            testing::UnitTest::GetInstance()->listeners().Append(made);  // owned by GoogleTest
            return made;
        }();
        std::lock_guard lock(listener->mtx_);
        listener->kept_.push_back(std::move(entry_));
    }

private:
    void OnTestEnd(const testing::TestInfo&) override {
        std::vector<std::shared_ptr<_LogItem>> kept;
        {
            std::lock_guard lock(mtx_);
            kept = std::exchange(kept_, {});
        }
        for (const std::shared_ptr<_LogItem>& entry : kept)
            entry->CleanUp();
    }

    std::mutex mtx_;  // guards kept_
    std::vector<std::shared_ptr<_LogItem>> kept_ VELMOR_GUARDED_BY(mtx_);
};

// entry_ itself, to be cleaned up when the running test ends.
template <class E>
std::shared_ptr<E> ReleasedAtTestEnd(std::shared_ptr<E> entry_) {
    if (entry_)
        ReleasedEntries::Keep(entry_);
    return entry_;
}

}  // namespace velmor::test
