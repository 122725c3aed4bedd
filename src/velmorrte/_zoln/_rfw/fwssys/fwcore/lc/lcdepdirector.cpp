#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdepdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/timekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/text_format.hpp"

#include <atomic>
#include <span>
#include <string_view>
#include <utility>

namespace velmor {
namespace {

std::atomic<_LcDepManager*> depDirSingleton{nullptr};

void DepDirRecord(_EFwErrorCode code_) {
    _LcFailure::CheckSetLcSetupFailure(code_);
}

}  // namespace

_LcDepManager* _LcDepManager::_Singleton() noexcept { return depDirSingleton.load(); }

std::optional<_ELcScope> _LcDepManager::lcScope() const noexcept {
    if (st_)
        return st_->lcScope();
    // Valid before the deputy supervisor exists: idle until the first step.
    return h_ ? std::optional(_ELcScope::eIdle) : std::nullopt;
}

void _LcDepManager::_Setup(_LcDepManagerArgs args_) {
    try {
        (void)_Build(args_);
    } catch (...) {
        // The foreign exception is wrapped (framework record) before the failure;
        // what these three steps raise themselves goes to the caller.
        if (args_.xcpText)
            (void)args_.xcpText();
        _CleanUpSelf();
        DepDirRecord(_EFwErrorCode::FE_LCSF_088);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00323);
    }
}

std::optional<_EFwErrorCode> _LcDepManager::_CheckInputs(const _LcDepManagerArgs& args_) const {
    if (depDirSingleton.load() != nullptr)
        return _EFwErrorCode::FE_LCSF_025;
    if (!args_.suPolicy)
        return _EFwErrorCode::FE_LCSF_026;
    if (!args_.bIsLcWarden)
        return _EFwErrorCode::FE_LCSF_027;
    return std::nullopt;
}

bool _LcDepManager::_Build(const _LcDepManagerArgs& args_) {
    if (const std::optional<_EFwErrorCode> code = _CheckInputs(args_)) {
        _CleanUpSelf();
        DepDirRecord(*code);
        return false;
    }
    const std::string_view className[] = {"_LcDepManager"};
    const long long pass = _TimeKit::GetHash(std::span<const std::string_view>(className));

    std::shared_ptr<_FwSChoicesImpl> options = _StartOptionsAndPreamble(args_, pass);
    if (!options) {
        _CleanUpSelf();
        return false;
    }
    c_ = _FwConfig::Create(pass, args_.suPolicy, options);
    if (!c_ || !c_->isValid()) {
        if (c_)
            c_->CleanUpByOwnerRequest(pass);
        c_.reset();
        // A refused configuration leaves the start options with us.
        options->CleanUpByOwnerRequest(pass);
        if (_LcFailure::IsLcErrorFree()) {
            _LcFailure::CheckSetLcSetupFailure(_EFwErrorCode::FE_LCSF_089, _EFwPhraseID::eLogMsg_LcDepManager_TID_002);
            vlogapi::_LogOEC(true, _EFwErrorCode::FE_LCSF_089);
        }
        _CleanUpSelf();
        return false;
    }

    g_ = args_.phase;
    h_ = pass;
    sc_ = _SSConfigSupervisor::Create(pass, args_.suPolicy, c_->fwStartupSetup());
    if (!sc_ || !sc_->subsystemID()) {
        _CleanUpSelf();
        DepDirRecord(_EFwErrorCode::FE_LCSF_028);
        return false;
    }
    sd_ = _SSDeputySupervisor::Create(pass, sc_, args_.deputyMaker);
    if (!sd_->deputyID()) {
        _CleanUpSelf();
        DepDirRecord(_EFwErrorCode::FE_LCSF_029);
        return false;
    }
    st_ = std::make_unique<_LcScopeStepper>(sd_, g_, args_.xcpText);

    _EExecutionCmdID res = st_->UpdateLcScope(_ELcScope::ePreIPC);
    if (res == _EExecutionCmdID::eContinueOrOK) {
        const bool bPolicyRM = args_.suPolicy->_isReleaseModeEnabled();
        if (_LogConfig().isReleaseModeEnabled() != std::optional(bPolicyRM)) {
            res = _EExecutionCmdID::eAbortOrFailed;
            DepDirRecord(bPolicyRM ? _EFwErrorCode::FE_LCSF_030 : _EFwErrorCode::FE_LCSF_031);
        }
    }
    if (res != _EExecutionCmdID::eContinueOrOK) {
        _CleanUpSelf();
        return false;
    }
    depDirSingleton.store(this);
    return true;
}

std::shared_ptr<_FwSChoicesImpl> _LcDepManager::_StartOptionsAndPreamble(const _LcDepManagerArgs& args_,
                                                                       long long ownPass_) {
    bool bPrint = true;
    std::optional<_EFwErrorCode> code;
    std::shared_ptr<_FwSChoicesImpl> options;
    if (!args_.suPolicy->isValid()) {
        code = _EFwErrorCode::FE_LCSF_037;
    } else {
        const std::shared_ptr<_FwSChoicesImpl> trial = args_.startOptions(ownPass_, true);
        const bool bTrialValid = trial && trial->_isValid();
        if (trial)
            trial->CleanUpByOwnerRequest(ownPass_);
        if (!bTrialValid) {
            code = _EFwErrorCode::FE_LCSF_038;
        } else {
            options = args_.startOptions(ownPass_, false);
            if (options && !options->_isValid()) {
                // Options that do not parse are the caller's fault, reported by the parser.
                options->CleanUpByOwnerRequest(ownPass_);
                options.reset();
            } else if (options) {
                bPrint = !options->_IsSilentFwLogLevel() && !options->_isSuppressStartPreambleEnabled();
            }
        }
    }
    if (bPrint) {
        vlogapi::_PutLR(_LogValue(_LcDepStartPreamble(_SystemInfo::_IsGilDisabled())));
        vlogapi::_PutLR(_LogValue(_LcDepRteConfigLine()));
    }
    if (code) {
        DepDirRecord(*code);
        vlogapi::_LogOEC(true, *code);
    }
    return options;
}

_EExecutionCmdID _LcDepManager::UpdateLcScope(std::optional<_ELcScope> tgtScope_, bool bForceReinject_, bool bFinalize_) {
    if (!st_)
        return _EExecutionCmdID::eStopOrNOK;
    return st_->UpdateLcScope(tgtScope_, bForceReinject_, bFinalize_);
}

void _LcDepManager::_CleanUpSelf() {
    CleanUpByOwnerRequest(_myPPass());
}

void _LcDepManager::_CleanUpByOwnerRequest() {
    _LcDepManager* self = this;
    (void)depDirSingleton.compare_exchange_strong(self, nullptr);  // another's registration stays
    if (!h_)
        return;
    const long long pass = *h_;
    if (sd_)
        sd_->CleanUpByOwnerRequest(pass);
    if (sc_)
        sc_->CleanUpByOwnerRequest(pass);
    if (c_)
        c_->CleanUpByOwnerRequest(pass);
    c_.reset();
    g_ = nullptr;
    if (st_)
        st_->_Clear();
    st_.reset();
    h_.reset();
    sc_.reset();
    sd_.reset();
}

std::optional<std::string> _LcDepManager::_ToStringAs(std::string_view className_) const {
    const std::optional<_ELcScope> scope = lcScope();
    if (_isInvalid() || !scope)
        return std::nullopt;
    const std::shared_ptr<_LcPhase> phase = g_ ? g_() : nullptr;
    const std::string phaseText = phase ? phase->ToString() : std::string("None");
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcDepManager_ToString_01), className_,
                       _CompactName(*scope), phaseText);
}

std::string _LcDepStartPreamble(bool bGilDisabled_) {
    std::string pyVer = _SystemInfo::_GetPythonVer();
    if (bGilDisabled_) {
        pyVer += _CommonDefines::_CHAR_SIGN_SPACE;
        pyVer += _FwTDbCore::GetText(_EFwPhraseID::eFwApiCore_StartPreamble_FT_Python);
    }
    const std::string interpreter = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eFwApiCore_StartPreamble_Python_Version), pyVer);
    const std::string_view longLine = _CommonDefines::_DASH_LINE_LONG;
    const std::string_view shortLine = _CommonDefines::_DASH_LINE_SHORT;
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eFwApiCore_StartPreamble), longLine, shortLine, shortLine,
                       _FwVersion::_GetFeVersionInfo(), shortLine, _FwVersion::_GetRteVersionInfo(), shortLine,
                       interpreter, shortLine, longLine);
}

std::string _LcDepRteConfigLine() {
    const std::shared_ptr<_FwRteSetup> rte = _FwRteSetup::_GetInstance();
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_006), rte ? rte->ToString() : std::string("None"));
}

}  // namespace velmor
