#pragma once
// The start-up rules of one framework start: whether they can be used and whether the
// run is in release mode. Owner-protected: the lifecycle manager creates them with the
// start's owner pass and alone releases them. Read-only once built.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

namespace velmor {

class _FwStartupRules : public _ProtAbsSlotsObject {
public:
    explicit _FwStartupRules(long long ppass_, bool bReleaseMode_ = true) noexcept
        : _ProtAbsSlotsObject(ppass_), bRM_(bReleaseMode_) {}

    // Usable while they hold their owner's pass: from construction to the owner's release.
    [[nodiscard]] bool isValid() const noexcept { return _HasOwnerPass(); }
    [[nodiscard]] bool _isReleaseModeEnabled() const noexcept { return bRM_; }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eToString; }
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    const bool bRM_;
};

}  // namespace velmor
