#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"

namespace velmor {

std::shared_ptr<_FwStartupSetup> _FwStartupSetup::Create(long long ppass_, std::shared_ptr<_FwStartupRules> fwStartupRules_,
                                                         std::shared_ptr<_FwSChoicesImpl> fwSOpt_) {
    auto setup = std::make_shared<_FwStartupSetup>(ppass_);
    (void)setup->_Setup(std::move(fwStartupRules_), std::move(fwSOpt_));
    return setup;
}

bool _FwStartupSetup::_Setup(std::shared_ptr<_FwStartupRules> fwStartupRules_, std::shared_ptr<_FwSChoicesImpl> fwSOpt_) {
    if (!fwStartupRules_ || !fwStartupRules_->isValid() || !fwSOpt_ || !fwSOpt_->_isValid()) {
        CleanUpByOwnerRequest(_myPPass());
        return false;
    }
    std::lock_guard lock(mtx_);
    sup_ = std::move(fwStartupRules_);
    sopt_ = std::move(fwSOpt_);
    return true;
}

std::shared_ptr<_FwSChoicesImpl> _FwStartupSetup::_Options() const {
    std::lock_guard lock(mtx_);
    return sup_ ? sopt_ : nullptr;
}

bool _FwStartupSetup::_isValid() const {
    std::lock_guard lock(mtx_);
    return sup_ != nullptr;
}

bool _FwStartupSetup::_isReleaseModeEnabled() const {
    std::shared_ptr<_FwStartupRules> rules;
    {
        std::lock_guard lock(mtx_);
        rules = sup_;
    }
    return rules && rules->_isReleaseModeEnabled();
}

bool _FwStartupSetup::_isSilentFwLogLevel() const {
    const auto options = _Options();
    return options && options->_IsSilentFwLogLevel();
}

bool _FwStartupSetup::_isLogTimestampEnabled() const {
    const auto options = _Options();
    return options && !options->_isLogTimestampDisabled();
}

bool _FwStartupSetup::_isLogHighlightingEnabled() const {
    const auto options = _Options();
    return options && !options->_isLogHighlightingDisabled();
}

bool _FwStartupSetup::_isLogCallstackEnabled() const {
    const auto options = _Options();
    return options && !options->_isLogCallstackDisabled();
}

bool _FwStartupSetup::_isUserSuppressFwWarningsEnabled() const {
    const auto options = _Options();
    return options && options->_isUserSuppressFwWarningsEnabled();
}

std::optional<_ELogLevel> _FwStartupSetup::_userLogLevel() const {
    const auto options = _Options();
    const std::optional<std::string> text = options ? options->_userLogLevel() : std::nullopt;
    return text ? DecodeLogLevel(*text) : std::nullopt;
}

std::optional<_ELogLevel> _FwStartupSetup::_fwLogLevel() const {
    const auto options = _Options();
    const std::optional<std::string> text = options ? options->_fwLogLevel() : std::nullopt;
    return text ? DecodeLogLevel(*text) : std::nullopt;
}

void _FwStartupSetup::_CleanUpByOwnerRequest() {
    std::shared_ptr<_FwStartupRules> rules;
    std::shared_ptr<_FwSChoicesImpl> options;
    {
        std::lock_guard lock(mtx_);
        rules = std::move(sup_);
        options = std::move(sopt_);
    }
}  // the references go after the lock: the last one may end an object

}  // namespace velmor
