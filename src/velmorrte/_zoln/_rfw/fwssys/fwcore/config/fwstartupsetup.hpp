#pragma once
// The start-up configuration of one framework start: the start-up rules and the parsed
// start options joined, checked once, and asked anew on every query; neutral answers
// while invalid. Owner-protected. Built on one thread, then read from any.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/support/annotations.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmor {

class _FwStartupSetup : public _ProtAbsSlotsObject {
public:
    explicit _FwStartupSetup(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // A new configuration, valid or (invalid rules or options) already released.
    [[nodiscard]] static std::shared_ptr<_FwStartupSetup> Create(long long ppass_, std::shared_ptr<_FwStartupRules> fwStartupRules_,
                                                                 std::shared_ptr<_FwSChoicesImpl> fwSOpt_);
    // The construction steps after the object base; a null input counts as invalid.
    // False: released by its own pass, nothing reported.
    [[nodiscard]] bool _Setup(std::shared_ptr<_FwStartupRules> fwStartupRules_, std::shared_ptr<_FwSChoicesImpl> fwSOpt_)
        VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool _isValid() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isReleaseModeEnabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isSilentFwLogLevel() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isLogTimestampEnabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isLogHighlightingEnabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isLogCallstackEnabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] bool _isUserSuppressFwWarningsEnabled() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<_ELogLevel> _userLogLevel() const VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::optional<_ELogLevel> _fwLogLevel() const VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    // Drops the two inputs; their owners release them.
    void _CleanUpByOwnerRequest() override VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    // The start options while valid (both inputs are set together), else null.
    [[nodiscard]] std::shared_ptr<_FwSChoicesImpl> _Options() const VELMOR_EXCLUDES(mtx_);

    mutable std::mutex mtx_;  // guards the members below
    std::shared_ptr<_FwStartupRules> sup_ VELMOR_GUARDED_BY(mtx_);
    std::shared_ptr<_FwSChoicesImpl> sopt_ VELMOR_GUARDED_BY(mtx_);
};

}  // namespace velmor
