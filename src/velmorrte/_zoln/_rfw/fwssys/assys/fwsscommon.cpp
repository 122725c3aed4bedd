/*
 * Keeps the process's run state, its switches and the text of the last booked keyboard interrupt
 * behind static functions. The run state is held in three places that _HMDivCG updates together
 * under rsMtx: rs owns the current one, kept owns each distinct non-null one stored, and peek_ is
 * the raw pointer that _PeekRunState reads without the lock. The switches are independent atomics
 * and take no lock, and kbiMtx guards the booked text alone. The configuration queries hold no
 * copy and ask the _FwRteSetup singleton on each call.
 */
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/fork_reset.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <iterator>
#include <mutex>
#include <vector>

namespace velmor {

namespace {
std::mutex rsMtx;
std::shared_ptr<_HCSLZ> rs VELMOR_GUARDED_BY(rsMtx);
// Every state stored, so that a borrowed one outlives its replacement; replaced rarely.
std::vector<std::shared_ptr<_HCSLZ>> kept VELMOR_GUARDED_BY(rsMtx);
std::mutex kbiMtx;
std::optional<std::string> lastKBI VELMOR_GUARDED_BY(kbiMtx);
[[maybe_unused]] const bool sscommonLocksForkReset = (_ResetInForkedChild(rsMtx), _ResetInForkedChild(kbiMtx), true);
// Each switch's default, by _ESwitch.
constexpr bool kSwitchDefaults[] = {false, false, false, false, true, false, true, false, true, false};
// Checks the number of defaults, not their order: a new switch needs its default at the same
// position, as eCustomPayloadSerDes, value 4, reads the fifth entry, true.
static_assert(std::size(kSwitchDefaults) == static_cast<std::size_t>(_FwSSCommon::_ESwitch::eCount));
}  // namespace

namespace {
// Atomics cannot be copied, so each element is built in place from its default. Being constexpr,
// this lets switches_ be constant-initialised, and other static initialisers already read the
// defaults.
template <std::size_t... I>
constexpr std::array<std::atomic<bool>, sizeof...(I)> SSCommonSwitchesAt(std::index_sequence<I...> /*switches*/) {
    return {std::atomic<bool>(kSwitchDefaults[I])...};
}
}  // namespace

constinit std::atomic<const _HCSLZ*> _FwSSCommon::peek_{nullptr};
constinit std::array<std::atomic<bool>, std::size(kSwitchDefaults)> _FwSSCommon::switches_ =
    SSCommonSwitchesAt(std::make_index_sequence<std::size(kSwitchDefaults)>());

void _FwSSCommon::_Set(_ESwitch sw_, bool vv_) noexcept {
    switches_[static_cast<std::size_t>(sw_)].store(vv_, std::memory_order_release);
}

namespace {
bool SSCommonWarnIfOff(bool bOff_, _EFwPhraseID text_) {
    if (!bOff_)
        return false;
    logapi::_LogWarning(_FwTDbCore::GetText(text_));
    return true;
}
}  // namespace

bool _FwSSCommon::WarnMsgDisabled(std::optional<_EFwPhraseID> annexID_) {
    // Passes true because _WarnOnDisabledSubsysMsg calls this only after finding the switch off.
    return SSCommonWarnIfOff(true, annexID_.value_or(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_Msg));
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
    // Owned here before peek_ shows it, so a borrowed pointer never precedes its owner. Storing
    // the same state again adds no second entry; null is not kept but still clears peek_ and rs.
    if (rs_ && std::find(kept.begin(), kept.end(), rs_) == kept.end())
        kept.push_back(rs_);
    peek_.store(rs_.get(), std::memory_order_release);
    rs.swap(rs_);
}

std::shared_ptr<_HCSLZ> _FwSSCommon::_HMDivCF() {
    std::lock_guard lock(rsMtx);
    return rs;
}

}  // namespace velmor
