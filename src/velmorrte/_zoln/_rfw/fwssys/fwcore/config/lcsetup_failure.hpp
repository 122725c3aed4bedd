#pragma once
// A failure of the framework's set-up as the configuration meets it: recorded as the
// process-wide lifecycle set-up failure, then reported as fatal. The lifecycle failure
// record registers itself as the recorder when it exists; until then a failure is only
// reported. Any thread may call.
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"

namespace velmor {

using _LcSetupFailureRecorder = void (*)(_EFwErrorCode errCode_);

// Installs the recorder; a later call replaces it, null removes it.
void _SetLcSetupFailureRecorder(_LcSetupFailureRecorder recorder_) noexcept;

// Records errCode_ (an FE_LCSF_ code) through the recorder, then reports it with
// vlogapi::_LogOEC(true, errCode_).
void _ReportLcSetupFailure(_EFwErrorCode errCode_);

}  // namespace velmor
