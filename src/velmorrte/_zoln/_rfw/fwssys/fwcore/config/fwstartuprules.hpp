#pragma once
// The start-up rules of one framework start: whether they can be used and whether the
// run is in release mode. Owner-protected: the lifecycle manager creates them with the
// start's owner pass and alone releases them. Read-only once built.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <optional>
#include <string>

namespace velmor {

class _FwStartupRules : public _ProtAbsSlotsObject {
public:
    // velmorRootDir_: the package root the framework's directories lie below.
    explicit _FwStartupRules(long long ppass_, bool bReleaseMode_ = true,
                             std::optional<std::string> velmorRootDir_ = std::nullopt) noexcept
        : _ProtAbsSlotsObject(ppass_), bRM_(bReleaseMode_), rd_(std::move(velmorRootDir_)) {}

    // Usable while they hold their owner's pass: from construction to the owner's release.
    [[nodiscard]] bool isValid() const noexcept { return _HasOwnerPass(); }
    [[nodiscard]] bool _isReleaseModeEnabled() const noexcept { return bRM_; }
    [[nodiscard]] const std::optional<std::string>& _velmorRootDir() const noexcept { return rd_; }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eToString; }
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    const bool bRM_;
    const std::optional<std::string> rd_;
};

}  // namespace velmor
