#pragma once
// The shared registry through which every subsystem reaches the run state that the
// lifecycle manager published. Any thread; the registry's lock is held only to swap
// the stored reference.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iflcrunflags.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _FwSSCommon {
public:
    _FwSSCommon() = delete;
    // Stores the run state; a later call replaces it.
    static void _HMDivCG(std::shared_ptr<_HCSLZ> rs_);
    // The run state last stored, or null before the first store.
    [[nodiscard]] static std::shared_ptr<_HCSLZ> _HMDivCF();
    // The same, borrowed without a lock, for hot paths: every run state ever stored is
    // kept for the process's life, so the pointer stays valid. Null before the first store.
    [[nodiscard]] static const _HCSLZ* _PeekRunState() noexcept;

    // The switches of the timer and messaging subsystems: both on (answer false) unless
    // switched off. Any thread.
    [[nodiscard]] static bool _IsSubsysTmrDisabled() noexcept { return tmrDisabled_.load(std::memory_order_acquire); }
    [[nodiscard]] static bool _IsSubsysMsgDisabled() noexcept { return msgDisabled_.load(std::memory_order_acquire); }
    static void _SetSubsysTmrDisabled(bool vv_) noexcept { tmrDisabled_.store(vv_, std::memory_order_release); }
    static void _SetSubsysMsgDisabled(bool vv_) noexcept { msgDisabled_.store(vv_, std::memory_order_release); }

    // The messaging switches: broadcast (negative) dispatch filters, anonymous addressing
    // and self external messaging off, cluster auto-creation on, unless set otherwise.
    // Any thread.
    [[nodiscard]] static bool _IsNegativeDispatchFiltersEnabled() noexcept { return negFilters_.load(std::memory_order_acquire); }
    [[nodiscard]] static bool _IsAutoCreateClusterEnabled() noexcept { return autoCluster_.load(std::memory_order_acquire); }
    [[nodiscard]] static bool _IsAnonymousAddressingEnabled() noexcept { return anonyAddr_.load(std::memory_order_acquire); }
    [[nodiscard]] static bool _IsSelfExternalMessagingEnabled() noexcept { return selfExtMsg_.load(std::memory_order_acquire); }
    static void _SetNegativeDispatchFiltersEnabled(bool vv_) noexcept { negFilters_.store(vv_, std::memory_order_release); }
    static void _SetAutoCreateClusterEnabled(bool vv_) noexcept { autoCluster_.store(vv_, std::memory_order_release); }
    static void _SetAnonymousAddressingEnabled(bool vv_) noexcept { anonyAddr_.store(vv_, std::memory_order_release); }
    static void _SetSelfExternalMessagingEnabled(bool vv_) noexcept { selfExtMsg_.store(vv_, std::memory_order_release); }

    // Books a keyboard interrupt caught while a task worked; the last booking is kept.
    static void _BookKBI(std::string text_);
    [[nodiscard]] static std::optional<std::string> _LastBookedKBI();

private:
    static inline std::atomic<bool> tmrDisabled_{false};
    static inline std::atomic<bool> msgDisabled_{false};
    static inline std::atomic<bool> negFilters_{false};
    static inline std::atomic<bool> autoCluster_{true};
    static inline std::atomic<bool> anonyAddr_{false};
    static inline std::atomic<bool> selfExtMsg_{false};
};

}  // namespace velmor
