// The two notifications that change the lifecycle state: a component's start or stop,
// and a component's failure with the API-lock hand-over to the reply it causes.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcmn/lcwatchimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <vector>

namespace velmor {
namespace {

constexpr int kLcdnotifyIdFailure = 11;

struct LcdnotifyMark {
    const _LcDelegate* owner;
    bool bConsumed;
};

// Per thread: the hand-over is a matter of the one thread that notifies and replies.
thread_local constinit _ThreadRecord<std::vector<LcdnotifyMark>> lcdnotifyMarks;

// The notification's hold: marked and taken on entry; on every way out unmarked and,
// unless the reply took it over, given back.
class LcdnotifyHold {
public:
    LcdnotifyHold(_LcDelegate& d_, bool bTake_) : d_(d_), bTaken_(bTake_) {
        if (!bTaken_)
            return;
        d_._MarkHandOver();  // first: a mark that cannot be made leaves nothing taken
        d_._LockAPI(true, kLcdnotifyIdFailure);
    }
    ~LcdnotifyHold() {
        if (bTaken_ && !d_._UnmarkHandOver())
            d_._LockAPI(false, kLcdnotifyIdFailure);
    }
    LcdnotifyHold(const LcdnotifyHold&) = delete;
    LcdnotifyHold& operator=(const LcdnotifyHold&) = delete;

private:
    _LcDelegate& d_;
    const bool bTaken_;
};

}  // namespace

void _LcDelegate::_MarkHandOver() {
    lcdnotifyMarks->push_back({this, false});
}

bool _LcDelegate::_ConsumeHandOverMark() {
    std::vector<LcdnotifyMark>& marks = lcdnotifyMarks.Get();
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        if (it->owner != this)
            continue;
        if (it->bConsumed)
            return false;  // the innermost notification was answered already
        it->bConsumed = true;
        return true;
    }
    return false;
}

bool _LcDelegate::_UnmarkHandOver() {
    std::vector<LcdnotifyMark>& marks = lcdnotifyMarks.Get();
    for (auto it = marks.rbegin(); it != marks.rend(); ++it) {
        if (it->owner != this)
            continue;
        const bool bConsumed = it->bConsumed;
        marks.erase(std::next(it).base());
        return bConsumed;
    }
    return false;
}

bool _LcDelegate::_PxySetLcOperationalState(_ELcCompID lcCID_, bool bStartStopFlag_, std::shared_ptr<_AbsCoreTask> atask_) {
    return _SetLcOperationalState(lcCID_, bStartStopFlag_, _LcWardenTaskArg{std::move(atask_)});
}

bool _LcDelegate::_SetLcOperationalState(std::optional<_ELcCompID> lcCID_, std::optional<bool> bStartStopFlag_,
                                         const _LcWardenTaskArg& atask_) {
    if (!_PxyIsLcCoreOperable())
        return false;
    if (!lcCID_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00387);
        return false;
    }
    if (atask_.bRefused || !atask_.task || !atask_.task->taskEmblem()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00389);
        return false;
    }
    const std::shared_ptr<_LcWarden> guard = g_.load();
    return guard && guard->_GSetLcOperationalState(lcCID_, bStartStopFlag_, atask_);
}

void _LcDelegate::_PxyNotifyLcFailure(_ELcCompID failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                                      std::shared_ptr<_AbsCoreTask> atask_) {
    _NotifyLcFailure(failedCompID_, std::move(frcError_), _LcWardenTaskArg{std::move(atask_)});
}

void _LcDelegate::_NotifyLcFailure(std::optional<_ELcCompID> failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                                   const _LcWardenTaskArg& atask_) {
    if (_isInvalid())
        return;
    if (!failedCompID_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00390);
        return;
    }
    const std::shared_ptr<_LcWarden> guard = g_.load();
    if (!guard)
        return;
    // With coordinated shutdown under way the failure is only recorded: no reply, no hold.
    const bool bSkipReply = _PxyIsLcMonShutdownEnabled();
    const LcdnotifyHold hold(*this, !bSkipReply);
    (void)guard->_GSetLcFailure(failedCompID_, std::move(frcError_), atask_, bSkipReply);
}

}  // namespace velmor
