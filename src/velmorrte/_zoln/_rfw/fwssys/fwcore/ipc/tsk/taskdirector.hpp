#pragma once
// The task manager as code below it reaches it before it exists: the manager through its
// internal interface, or none. This is the one reference to the manager: it publishes
// itself here as the last step of its construction and withdraws as the first of its
// clean-up. Plain C++: any thread, no lock.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace velmor {

namespace detail {
// The published manager, and whether one is, noted after every write; written only by
// the calls below (taskdirector.cpp). Read in line: every send asks.
[[nodiscard]] inline std::atomic<std::shared_ptr<_ITTMgr>>& _TTaskDirectorRef() noexcept {
    static std::atomic<std::shared_ptr<_ITTMgr>> published;
    return published;
}
inline std::atomic<bool> tdirPublishedNow{false};
}  // namespace detail

// The task manager, or none before it exists (and after it is gone); never fails.
[[nodiscard]] inline std::shared_ptr<_ITTMgr> _TTaskDirector() noexcept {
    return detail::_TTaskDirectorRef().load(std::memory_order_acquire);
}

// Moves on with every publication and withdrawal, after it: read before the manager, a
// value that still stands tells that the manager read then is still the one published
// (but for a change under way), without taking a reference to it.
[[nodiscard]] std::uint64_t _TTaskDirectorGeneration() noexcept;

// Whether a task manager is published, without taking a reference to it: for a check
// that needs the manager itself only on some of its paths (which then read it, and find
// none if it was withdrawn meanwhile).
[[nodiscard]] inline bool _TTaskDirectorPublished() noexcept {
    return detail::tdirPublishedNow.load(std::memory_order_acquire);
}

// Publishes the task manager (none withdraws it); tests stand one in.
void _SetTTaskDirector(std::shared_ptr<_ITTMgr> ttMgr_) noexcept;

// Publishes ttMgr_ only while none is published: false, changing nothing, otherwise.
[[nodiscard]] bool _PublishTTaskDirector(const std::shared_ptr<_ITTMgr>& ttMgr_) noexcept;
// Withdraws ttMgr_ when it is the one published.
void _WithdrawTTaskDirector(const _ITTMgr* ttMgr_) noexcept;

}  // namespace velmor
