#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcstopleft.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"

namespace velmor {

void _RecordStopLeftTasks(const std::shared_ptr<_LcWarden>& guard_, _ELcCompID comp_, const std::string& text_) {
    vlogapi::_LogUrgentWarning(text_, true);
    // Made unprinted: the warning is the line, the entry the failure's cause in the result.
    const std::shared_ptr<_FatalLog> entry =
        _FatalLogMadeBy(logapi::_CreateLogImplErrorEC(_EFwErrorCode::FE_00377, text_));
    if (guard_ && entry)
        (void)guard_->_GSetLcFailure(comp_, entry, {}, true);
}

}  // namespace velmor
