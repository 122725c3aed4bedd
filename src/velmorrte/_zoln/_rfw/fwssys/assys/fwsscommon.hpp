#pragma once
// The shared registry through which every subsystem reaches the run state that the
// lifecycle manager published. Any thread; the registry's lock is held only to swap
// the stored reference.
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iflcrunflags.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

struct _object;  // the host's object (PyObject)

namespace velmor {

enum class _EFwPhraseID : int;

class _FwSSCommon {
public:
    _FwSSCommon() = delete;
    // Stores the run state; a later call replaces it.
    static void _HMDivCG(std::shared_ptr<_HCSLZ> rs_);
    // The run state last stored, or null before the first store.
    [[nodiscard]] static std::shared_ptr<_HCSLZ> _HMDivCF();
    // The same, borrowed without a lock, for hot paths: every run state ever stored is
    // kept for the process's life, so the pointer stays valid. Null before the first store.
    [[nodiscard]] static const _HCSLZ* _PeekRunState() noexcept { return peek_.load(std::memory_order_acquire); }

    // The runtime switches. Stored once in the core library, so that every module reads the
    // one set; each holds its default until set (tests set them). Any thread.
    enum class _ESwitch : unsigned char {
        eSubsysTmrDisabled,             // off: the timer subsystem is on
        eSubsysMsgDisabled,             // off: messaging is on
        eAnonymousAddressing,           // off: a don't-care receiver is refused
        eSenderExternalQueueMandatory,  // off
        eCustomPayloadSerDes,           // on: payloads may bring their own serialisation
        eNegativeDispatchFilters,       // off: no broadcast (negative) dispatch filters
        eAutoCreateCluster,             // on
        eSelfExternalMessaging,         // off
        eInternalQueueSupport,          // on
        eSubsysMPDisabled,              // off: multiprocessing is on
        eCount
    };
    // In line: a send reads the messaging switches a few times on its way.
    [[nodiscard]] static bool _IsOn(_ESwitch sw_) noexcept {
        return switches_[static_cast<std::size_t>(sw_)].load(std::memory_order_acquire);
    }
    static void _Set(_ESwitch sw_, bool vv_) noexcept;

    [[nodiscard]] static bool _IsSubsysTmrDisabled() noexcept { return _IsOn(_ESwitch::eSubsysTmrDisabled); }
    [[nodiscard]] static bool _IsSubsysMsgDisabled() noexcept { return _IsOn(_ESwitch::eSubsysMsgDisabled); }
    [[nodiscard]] static bool _IsSubsysMPDisabled() noexcept { return _IsOn(_ESwitch::eSubsysMPDisabled); }
    [[nodiscard]] static bool _IsAnonymousAddressingEnabled() noexcept { return _IsOn(_ESwitch::eAnonymousAddressing); }
    [[nodiscard]] static bool _IsSenderExternalQueueSupportMandatory() noexcept {
        return _IsOn(_ESwitch::eSenderExternalQueueMandatory);
    }
    [[nodiscard]] static bool _IsCustomPayloadSerDesEnabled() noexcept { return _IsOn(_ESwitch::eCustomPayloadSerDes); }
    [[nodiscard]] static bool _IsNegativeDispatchFiltersEnabled() noexcept { return _IsOn(_ESwitch::eNegativeDispatchFilters); }
    [[nodiscard]] static bool _IsAutoCreateClusterEnabled() noexcept { return _IsOn(_ESwitch::eAutoCreateCluster); }
    [[nodiscard]] static bool _IsSelfExternalMessagingEnabled() noexcept { return _IsOn(_ESwitch::eSelfExternalMessaging); }
    [[nodiscard]] static bool _IsInternalQueueSupportEnabled() noexcept { return _IsOn(_ESwitch::eInternalQueueSupport); }
    // Whether messaging is switched off; when it is, after a warning with the text of
    // annexID_ (none: the switch's own wording).
    [[nodiscard]] static bool _WarnOnDisabledSubsysMsg(std::optional<_EFwPhraseID> annexID_ = std::nullopt) {
        return _IsSubsysMsgDisabled() && WarnMsgDisabled(annexID_);
    }
    // Whether multiprocessing is switched off; when it is, after a warning with the text
    // of annexID_ (none: the switch's own wording).
    [[nodiscard]] static bool _WarnOnDisabledSubsysMP(std::optional<_EFwPhraseID> annexID_ = std::nullopt);

    // What the runtime configuration says, asked of its singleton (made when there is none).
    [[nodiscard]] static bool _IsRteCfgFrozen();
    [[nodiscard]] static bool _IsLogRDActiveServiceRequired();  // a file or TCP sink configured
    [[nodiscard]] static bool _IsLogRDConsoleSinkEnabled();

    static void _SetSubsysTmrDisabled(bool vv_) noexcept { _Set(_ESwitch::eSubsysTmrDisabled, vv_); }
    static void _SetSubsysMsgDisabled(bool vv_) noexcept { _Set(_ESwitch::eSubsysMsgDisabled, vv_); }
    static void _SetSubsysMPDisabled(bool vv_) noexcept { _Set(_ESwitch::eSubsysMPDisabled, vv_); }
    static void _SetAnonymousAddressingEnabled(bool vv_) noexcept { _Set(_ESwitch::eAnonymousAddressing, vv_); }
    static void _SetSenderExternalQueueSupportMandatory(bool vv_) noexcept { _Set(_ESwitch::eSenderExternalQueueMandatory, vv_); }
    static void _SetCustomPayloadSerDesEnabled(bool vv_) noexcept { _Set(_ESwitch::eCustomPayloadSerDes, vv_); }
    static void _SetNegativeDispatchFiltersEnabled(bool vv_) noexcept { _Set(_ESwitch::eNegativeDispatchFilters, vv_); }
    static void _SetAutoCreateClusterEnabled(bool vv_) noexcept { _Set(_ESwitch::eAutoCreateCluster, vv_); }
    static void _SetSelfExternalMessagingEnabled(bool vv_) noexcept { _Set(_ESwitch::eSelfExternalMessaging, vv_); }
    static void _SetInternalQueueSupportEnabled(bool vv_) noexcept { _Set(_ESwitch::eInternalQueueSupport, vv_); }

    // The application's main task as the API's start published it: a new reference, None
    // before the first store. A later store replaces it. Both need an attached thread.
    [[nodiscard]] static _object* _GetMainXTask();
    static void _SetMainXTask(_object* xtask_);

    // Books a keyboard interrupt caught while a task worked; the last booking is kept.
    static void _BookKBI(std::string text_) noexcept;
    [[nodiscard]] static std::optional<std::string> _LastBookedKBI();

private:
    // The warning that messaging is switched off; true.
    static bool WarnMsgDisabled(std::optional<_EFwPhraseID> annexID_);
    // Indexed by _ESwitch, each holding its default until set.
    static std::array<std::atomic<bool>, static_cast<std::size_t>(_ESwitch::eCount)> switches_;
    static std::atomic<const _HCSLZ*> peek_;  // the run state last stored, one of those kept
};

}  // namespace velmor
