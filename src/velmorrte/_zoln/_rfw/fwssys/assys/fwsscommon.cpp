#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/fork_reset.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

namespace velmor {

namespace {
std::mutex rsMtx;
std::shared_ptr<_HCSLZ> rs VELMOR_GUARDED_BY(rsMtx);
// Every state stored, so that a borrowed one outlives its replacement; replaced rarely.
std::vector<std::shared_ptr<_HCSLZ>> kept VELMOR_GUARDED_BY(rsMtx);
std::atomic<const _HCSLZ*> peek{nullptr};
std::mutex kbiMtx;
std::optional<std::string> lastKBI VELMOR_GUARDED_BY(kbiMtx);
[[maybe_unused]] const bool sscommonLocksForkReset = (_ResetInForkedChild(rsMtx), _ResetInForkedChild(kbiMtx), true);
// Indexed by _ESwitch, holding each switch's default.
std::atomic<bool> switches[] = {false, false, false, false, true, false, true, false, true, false};
static_assert(std::size(switches) == static_cast<std::size_t>(_FwSSCommon::_ESwitch::eCount));
}  // namespace

bool _FwSSCommon::_IsOn(_ESwitch sw_) noexcept {
    return switches[static_cast<std::size_t>(sw_)].load(std::memory_order_acquire);
}

void _FwSSCommon::_Set(_ESwitch sw_, bool vv_) noexcept {
    switches[static_cast<std::size_t>(sw_)].store(vv_, std::memory_order_release);
}

namespace {
bool SSCommonWarnIfOff(bool bOff_, _EFwPhraseID text_) {
    if (!bOff_)
        return false;
    logapi::_LogWarning(_FwTDbCore::GetText(text_));
    return true;
}
}  // namespace

bool _FwSSCommon::_WarnOnDisabledSubsysMsg(std::optional<_EFwPhraseID> annexID_) {
    return SSCommonWarnIfOff(_IsSubsysMsgDisabled(), annexID_.value_or(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_Msg));
}

bool _FwSSCommon::_WarnOnDisabledSubsysMP(std::optional<_EFwPhraseID> annexID_) {
    return SSCommonWarnIfOff(_IsSubsysMPDisabled(), annexID_.value_or(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_MP));
}

bool _FwSSCommon::_IsRteCfgFrozen() {
    return _FwRteSetup::_GetInstance()->_isFrozen();
}

bool _FwSSCommon::_IsLogRDActiveServiceRequired() {
    return _FwRteSetup::_GetInstance()->_isLogRDActiveServiceRequired();
}

bool _FwSSCommon::_IsLogRDConsoleSinkEnabled() {
    return !_FwRteSetup::_GetInstance()->_isLogRDConsoleSinkDisabled();
}

void _FwSSCommon::_BookKBI(std::string text_) noexcept {
    std::lock_guard lock(kbiMtx);
    lastKBI = std::move(text_);
}

std::optional<std::string> _FwSSCommon::_LastBookedKBI() {
    std::lock_guard lock(kbiMtx);
    return lastKBI;
}

void _FwSSCommon::_HMDivCG(std::shared_ptr<_HCSLZ> rs_) {
    std::lock_guard lock(rsMtx);
    if (rs_ && std::find(kept.begin(), kept.end(), rs_) == kept.end())
        kept.push_back(rs_);
    peek.store(rs_.get(), std::memory_order_release);
    rs.swap(rs_);
}

const _HCSLZ* _FwSSCommon::_PeekRunState() noexcept {
    return peek.load(std::memory_order_acquire);
}

std::shared_ptr<_HCSLZ> _FwSSCommon::_HMDivCF() {
    std::lock_guard lock(rsMtx);
    return rs;
}

}  // namespace velmor
