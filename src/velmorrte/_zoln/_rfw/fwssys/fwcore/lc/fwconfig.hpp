#pragma once
// _FwConfig: the framework configuration of one start: the core directory below the
// package root (checked with its configuration directory), the start options and the
// start-up configuration built from them. Built on the guard thread, then only read.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _FwStartupRules;
class _FwStartupSetup;
class _FwSChoicesImpl;

class _FwConfig final : public _ProtAbsSlotsObject {
public:
    explicit _FwConfig(long long ppass_) noexcept : _ProtAbsSlotsObject(ppass_) {}

    // The object exists in any case; a refused one (a missing directory, reported; or a
    // start-up configuration that is not valid) is cleaned up and leaves the start
    // options with the caller. The core directory lies below the policy's package root.
    [[nodiscard]] static std::shared_ptr<_FwConfig> Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                                           std::shared_ptr<_FwSChoicesImpl> fwSOpt_);
    void _Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwSChoicesImpl> fwSOpt_);

    [[nodiscard]] bool isValid() const noexcept { return cdp_.has_value(); }
    [[nodiscard]] const std::optional<std::string>& fwCoreDirPath() const noexcept { return cdp_; }
    [[nodiscard]] const std::shared_ptr<_FwSChoicesImpl>& fwStartOptions() const noexcept { return so_; }
    [[nodiscard]] const std::shared_ptr<_FwStartupSetup>& fwStartupSetup() const noexcept { return suc_; }

    // The configuration directory below the core directory, as the last construction set it.
    [[nodiscard]] static std::optional<std::string> _cfgDirRelPath();

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUpByOwnerRequest || hook_ == _EAOHook::eToString;
    }
    void _CleanUpByOwnerRequest() override;
    // None (nullopt) when not valid, else the empty text.
    [[nodiscard]] std::optional<std::string> _ToStringOpt() const;
    [[nodiscard]] std::string _ToString() override { return _ToStringOpt().value_or(std::string()); }

private:
    [[nodiscard]] static std::optional<std::string> _LocateCoreDir(const std::string& rootDir_);

    // The guard thread's while building; read-only afterwards.
    std::shared_ptr<_FwSChoicesImpl> so_;
    std::optional<std::string> cdp_;
    std::shared_ptr<_FwStartupSetup> suc_;
};

}  // namespace velmor
