#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskends.hpp"

#include "velmorrte/support/annotations.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace velmor {
namespace {

std::mutex noticesMtx;  // a leaf: guards the members below
std::deque<std::pair<std::uint64_t, long long>> notices VELMOR_GUARDED_BY(noticesMtx);  // (number, task UID), oldest first
std::uint64_t lastNumber VELMOR_GUARDED_BY(noticesMtx) = 0;

}  // namespace

void _TaskEndNotices::Note(long long taskUID_) noexcept {
    std::lock_guard lock(noticesMtx);
    notices.emplace_back(++lastNumber, taskUID_);
    if (notices.size() > kWindow)
        notices.pop_front();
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
