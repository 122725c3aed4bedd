#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"

#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace velmor {
namespace {

std::mutex noticesMtx;  // a leaf: guards the members below
std::deque<std::pair<std::uint64_t, long long>> notices VELMOR_GUARDED_BY(noticesMtx);  // (number, task UID), oldest first
std::uint64_t lastNumber VELMOR_GUARDED_BY(noticesMtx) = 0;
std::condition_variable noticed;  // signalled after each notice

}  // namespace

void _TaskEndNotices::Note(long long taskUID_) noexcept {
    {
        std::lock_guard lock(noticesMtx);
        notices.emplace_back(++lastNumber, taskUID_);
        if (notices.size() > kWindow)
            notices.pop_front();
    }
    noticed.notify_all();
}

std::uint64_t _TaskEndNotices::Latest() noexcept {
    std::lock_guard lock(noticesMtx);
    return lastNumber;
}

bool _TaskEndNotices::WaitAfter(std::uint64_t mark_, std::chrono::steady_clock::time_point deadline_) {
    _DetachScope detached;  // before locking: a noting task may be waiting for the interpreter
    std::unique_lock lock(noticesMtx);
    return noticed.wait_until(lock, deadline_, [&] { return lastNumber > mark_; });
}

bool _TaskEndNotices::WaitUntil(const std::function<bool()>& bOver_, std::chrono::steady_clock::time_point deadline_) {
    for (;;) {
        // Marked before the look: an end that bOver_ misses is noted after the mark.
        const std::uint64_t mark = Latest();
        if (bOver_())
            return true;
        if (!WaitAfter(mark, deadline_))
            return bOver_();
    }
}

std::optional<std::vector<long long>> _TaskEndNotices::Since(std::uint64_t& mark_) {
    std::lock_guard lock(noticesMtx);
    const std::uint64_t from = mark_;
    mark_ = lastNumber;
    if (!notices.empty() && notices.front().first > from + 1)
        return std::nullopt;
    std::vector<long long> uids;
    for (auto it = notices.rbegin(); it != notices.rend() && it->first > from; ++it)
        uids.push_back(it->second);
    return uids;
}

}  // namespace velmor
