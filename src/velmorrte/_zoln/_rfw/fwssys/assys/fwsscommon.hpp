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
    // switched off. Any thread. Defined in the core library, so that every module reads
    // the one pair of switches.
    [[nodiscard]] static bool _IsSubsysTmrDisabled() noexcept;
    [[nodiscard]] static bool _IsSubsysMsgDisabled() noexcept;
    static void _SetSubsysTmrDisabled(bool vv_) noexcept;
    static void _SetSubsysMsgDisabled(bool vv_) noexcept;

    // The switches of messaging: anonymous addressing (receiver unspecified) is allowed,
    // a sender's external queue is not mandatory, payloads may bring their own
    // serialisation. Any thread.
    [[nodiscard]] static bool _IsAnonymousAddressingEnabled() noexcept;
    [[nodiscard]] static bool _IsSenderExternalQueueSupportMandatory() noexcept;
    [[nodiscard]] static bool _IsCustomPayloadSerDesEnabled() noexcept;
    static void _SetAnonymousAddressingEnabled(bool vv_) noexcept;
    static void _SetSenderExternalQueueSupportMandatory(bool vv_) noexcept;
    static void _SetCustomPayloadSerDesEnabled(bool vv_) noexcept;

    // Books a keyboard interrupt caught while a task worked; the last booking is kept.
    static void _BookKBI(std::string text_);
    [[nodiscard]] static std::optional<std::string> _LastBookedKBI();
};

}  // namespace velmor
