/*
 * Finds and checks the core directory for one start, then builds the start-up configuration from
 * the policy and the start options. Create hands out the object even when _Setup refused it, so
 * callers ask isValid, which rests on cdp_ alone. Each refusal goes through CleanUpByOwnerRequest,
 * which empties what was set so far.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/fwconfig.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwschoicesimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <filesystem>
#include <mutex>
#include <utility>

namespace velmor {
namespace {

// One process-wide value that every construction overwrites; one start at a time is
// the rule, the lock only keeps a racing reader from a torn string.
std::mutex fwConfigRelPathMtx;
std::optional<std::string> fwConfigRelPath;

bool FwConfigIsDir(const std::filesystem::path& path_) {
    // The error code overload does not throw for a missing or unreadable path; the answer is then
    // false.
    std::error_code ec;
    return std::filesystem::is_directory(path_, ec);
}

}  // namespace

std::optional<std::string> _FwConfig::_cfgDirRelPath() {
    std::lock_guard lock(fwConfigRelPathMtx);
    return fwConfigRelPath;
}

std::shared_ptr<_FwConfig> _FwConfig::Create(long long ppass_, std::shared_ptr<_FwStartupRules> suPolicy_,
                                             std::shared_ptr<_FwSChoicesImpl> fwSOpt_) {
    auto cfg = std::make_shared<_FwConfig>(ppass_);
    cfg->_Setup(std::move(suPolicy_), std::move(fwSOpt_));
    return cfg;
}

std::optional<std::string> _FwConfig::_LocateCoreDir(const std::string& rootDir_) {
    const std::optional<std::string> coreRel = _TextEngine::Process().GetText(_EFwPhraseID::eFwConfig_TID_001);
    const std::optional<std::string> cfgRel = _TextEngine::Process().GetText(_EFwPhraseID::eFwConfig_TID_002);
    {
        // Published before the directories are checked, so the value stays in place even when this
        // start is refused.
        std::lock_guard lock(fwConfigRelPathMtx);
        fwConfigRelPath = cfgRel;
    }
    // Without a text for the core directory the root itself is checked.
    const std::filesystem::path coreDir = std::filesystem::path(rootDir_) / coreRel.value_or(std::string());
    if (!FwConfigIsDir(coreDir)) {
        vlogapi::_XLogFatalEC(_EFwErrorCode::FE_00903, _FwTDbCore::GetText(_EFwPhraseID::eFwConfig_TID_004));
        return std::nullopt;
    }
    // Without a text of its own the configuration directory is the core directory.
    if (cfgRel && !FwConfigIsDir(coreDir / *cfgRel)) {
        vlogapi::_XLogFatalEC(_EFwErrorCode::FE_00904, _FwTDbCore::GetText(_EFwPhraseID::eFwConfig_TID_005));
        return std::nullopt;
    }
    return coreDir.string();
}

void _FwConfig::_Setup(std::shared_ptr<_FwStartupRules> suPolicy_, std::shared_ptr<_FwSChoicesImpl> fwSOpt_) {
    const long long pass = _myPPass().value_or(0);
    const std::optional<std::string> root = suPolicy_ ? suPolicy_->_velmorRootDir() : std::nullopt;
    cdp_ = root ? _LocateCoreDir(*root) : std::nullopt;
    // Covers a null policy, a policy without a root and a refused directory. In the last case
    // _LocateCoreDir has already reported the cause, and FE_00902 follows it.
    if (!cdp_) {
        CleanUpByOwnerRequest(pass);
        vlogapi::_XLogFatalEC(_EFwErrorCode::FE_00902, _FwTDbCore::GetText(_EFwPhraseID::eFwConfig_TID_003));
        return;
    }
    // The options are copied, not moved, since so_ takes them below.
    suc_ = _FwStartupSetup::Create(pass, std::move(suPolicy_), fwSOpt_);
    if (!suc_->_isValid()) {
        CleanUpByOwnerRequest(pass);
        return;
    }
    // Taken over only on success: the clean-up above finds so_ null and leaves the caller's
    // options alone.
    so_ = std::move(fwSOpt_);
}

std::optional<std::string> _FwConfig::_ToStringOpt() const {
    if (!isValid())
        return std::nullopt;
    return std::string(_CommonDefines::_STR_EMPTY);
}

void _FwConfig::_CleanUpByOwnerRequest() {
    const std::optional<long long> pass = _myPPass();
    cdp_.reset();
    // The start options before the start-up configuration that was built from them.
    if (auto so = std::exchange(so_, nullptr))
        so->CleanUpByOwnerRequest(pass);
    // The exchange empties the member before the call, so a repeated clean-up finds nothing left
    // to do.
    if (auto suc = std::exchange(suc_, nullptr))
        suc->CleanUpByOwnerRequest(pass);
}

}  // namespace velmor
