#pragma once
// _TaskEndNotices: the UIDs of the tasks that ended since (became invalid, or their
// application task's run ended), in order, so that the task table purges the rows of
// those tasks alone instead of asking every row. Keeps the latest kWindow notices; a
// reader that fell further behind is told to ask every row. Any thread; its lock is a
// leaf, taken under the task manager's locks and never around anything else. A waiter
// for the next end holds no lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velmor {

class _TaskEndNotices {
public:
    static constexpr std::size_t kWindow = 4096;

    // After the change that ends the task: a reader that finds the notice finds the change.
    static void Note(long long taskUID_) noexcept;
    // The UIDs noted after mark_, which moves past them; none when notices after mark_
    // were dropped already (then every row is to be asked).
    [[nodiscard]] static std::optional<std::vector<long long>> Since(std::uint64_t& mark_);
    // The number of the latest notice: a mark for WaitAfter.
    [[nodiscard]] static std::uint64_t Latest() noexcept;
    // Blocks, detached from the interpreter (the ending tasks need it), until a task ends
    // after notice mark_ or until deadline_; false at the deadline. Call it holding no lock.
    [[nodiscard]] static bool WaitAfter(std::uint64_t mark_, std::chrono::steady_clock::time_point deadline_);
    // Blocks, as WaitAfter, until bOver_ answers true or until deadline_; bOver_ is asked
    // attached, at once and after every end. Whether bOver_ held at the end.
    [[nodiscard]] static bool WaitUntil(const std::function<bool()>& bOver_, std::chrono::steady_clock::time_point deadline_);
};

}  // namespace velmor
