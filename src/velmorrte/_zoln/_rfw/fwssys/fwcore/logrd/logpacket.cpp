/*
 * Keeps one log item with its colour and type behind a mutex. Readers return copies taken under
 * it, while rendering and release first copy the provider out and then call it unlocked. Release
 * takes the lock twice, with the provider's own clean-up in between.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket.hpp"

#include <utility>

namespace velmor {

_LogPacket::_LogPacket(_Item rec_, std::optional<_EColorCode> color_, std::optional<_ELRType> logType_)
    : c_(color_), r_(std::move(rec_)), t_(logType_) {}

std::optional<_ELRType> _LogPacket::_recType() const {
    std::lock_guard lock(mtx_);
    return t_;
}

std::optional<_EColorCode> _LogPacket::_recColor() const {
    std::lock_guard lock(mtx_);
    return c_;
}

_LogPacket::_Item _LogPacket::_recItem() const {
    std::lock_guard lock(mtx_);
    return r_;
}

std::optional<std::string> _LogPacket::_recToStr() const {
    std::shared_ptr<_IRDLogRP> provider;
    {
        std::lock_guard lock(mtx_);
        if (const std::string* text = std::get_if<std::string>(&r_))
            return *text;
        if (const auto* held = std::get_if<std::shared_ptr<_IRDLogRP>>(&r_))
            provider = *held;
    }
    // The mutex is not recursive: a provider that reads its own packet while rendering would block
    // itself if the lock were still held.
    return provider ? provider->_recStr() : std::nullopt;
}

void _LogPacket::_CleanUp() {
    const std::shared_ptr<_LogPacket> keep = weak_from_this().lock();  // the item may drop the last other reference
    std::shared_ptr<_IRDLogRP> provider;
    {
        std::lock_guard lock(mtx_);
        if (std::holds_alternative<std::monostate>(r_))
            return;
        // A packet without a type counts as no error. With LR_WNG (50) the provider is cleaned up,
        // with LR_ERR (60) or LR_FTL (70) it is not.
        const bool errorType = t_.has_value() && IsError(*t_);
        if (const auto* held = std::get_if<std::shared_ptr<_IRDLogRP>>(&r_); held != nullptr && !errorType)
            provider = *held;
    }
    if (provider)
        provider->_CleanUpLE();
    _Item released;  // destroyed after the lock: a provider may run the host's code as it goes
    std::lock_guard lock(mtx_);
    c_.reset();
    released = std::exchange(r_, std::monostate());
    t_.reset();
}

}  // namespace velmor
