#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/lcsetup_failure.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <atomic>

namespace velmor {

namespace {

std::atomic<_LcSetupFailureRecorder> recorder{nullptr};

}  // namespace

void _SetLcSetupFailureRecorder(_LcSetupFailureRecorder recorder_) noexcept {
    recorder.store(recorder_, std::memory_order_release);
}

void _ReportLcSetupFailure(_EFwErrorCode errCode_) {
    if (const _LcSetupFailureRecorder record = recorder.load(std::memory_order_acquire))
        record(errCode_);
    vlogapi::_LogOEC(true, errCode_);
}

}  // namespace velmor
