#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"

#include "velmorrte/support/annotations.hpp"

#include <algorithm>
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
std::atomic<bool> tmrDisabled{false};
std::atomic<bool> msgDisabled{false};
std::atomic<bool> anonAddr{true};
std::atomic<bool> senderXQMandatory{false};
std::atomic<bool> customSerDes{true};
}  // namespace

bool _FwSSCommon::_IsSubsysTmrDisabled() noexcept {
    return tmrDisabled.load(std::memory_order_acquire);
}

bool _FwSSCommon::_IsSubsysMsgDisabled() noexcept {
    return msgDisabled.load(std::memory_order_acquire);
}

void _FwSSCommon::_SetSubsysTmrDisabled(bool vv_) noexcept {
    tmrDisabled.store(vv_, std::memory_order_release);
}

void _FwSSCommon::_SetSubsysMsgDisabled(bool vv_) noexcept {
    msgDisabled.store(vv_, std::memory_order_release);
}

bool _FwSSCommon::_IsAnonymousAddressingEnabled() noexcept {
    return anonAddr.load(std::memory_order_acquire);
}

bool _FwSSCommon::_IsSenderExternalQueueSupportMandatory() noexcept {
    return senderXQMandatory.load(std::memory_order_acquire);
}

bool _FwSSCommon::_IsCustomPayloadSerDesEnabled() noexcept {
    return customSerDes.load(std::memory_order_acquire);
}

void _FwSSCommon::_SetAnonymousAddressingEnabled(bool vv_) noexcept {
    anonAddr.store(vv_, std::memory_order_release);
}

void _FwSSCommon::_SetSenderExternalQueueSupportMandatory(bool vv_) noexcept {
    senderXQMandatory.store(vv_, std::memory_order_release);
}

void _FwSSCommon::_SetCustomPayloadSerDesEnabled(bool vv_) noexcept {
    customSerDes.store(vv_, std::memory_order_release);
}

void _FwSSCommon::_BookKBI(std::string text_) {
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
