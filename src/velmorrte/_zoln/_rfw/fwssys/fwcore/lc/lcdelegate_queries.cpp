// The lifecycle queries the delegate answers through the guard and the task manager.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel.hpp"

namespace velmor {

namespace {

// Names this query to _LockAPI; the same value must go with taking and giving back.
constexpr int kLcdelegateIdFrcView = 16;

// Holds the API lock for a scope, so a raising guard call still gives it back.
class LcdelegateApiHold {
public:
    // Keeps only a reference, so the hold must end before the delegate does; as a local in a
    // member function it does.
    LcdelegateApiHold(_LcDelegate& d_, int id_) : d_(d_), id_(id_) { d_._LockAPI(true, id_); }
    ~LcdelegateApiHold() { d_._LockAPI(false, id_); }
    // A copy would give the lock back a second time.
    LcdelegateApiHold(const LcdelegateApiHold&) = delete;
    LcdelegateApiHold& operator=(const LcdelegateApiHold&) = delete;

private:
    _LcDelegate& d_;
    const int id_;
};

}  // namespace

// Chooses the test by bAvailable_: true asks for availability, false only for validity. The guard
// is loaded once and shared, so it stays alive for the caller's query. It may be null even after
// the test passes, which is why each caller checks it.
std::shared_ptr<_LcWarden> _LcDelegate::_GuardIfValid(bool bAvailable_) {
    if (bAvailable_ ? _isUnavailable() : _isInvalid())
        return nullptr;
    return g_.load();
}

bool _LcDelegate::_PxyIsLcOperable() {
    const auto g = _GuardIfValid(true);
    return g && g->isLcOperable();
}

bool _LcDelegate::_PxyIsLcCoreOperable() {
    const auto g = _GuardIfValid();
    return g && g->isLcCoreOperable();
}

bool _LcDelegate::_PxyIsMainXTaskStarted() {
    const auto g = _GuardIfValid();
    return g && g->isMainXTaskStarted();
}

bool _LcDelegate::_PxyIsMainXTaskStopped() {
    const auto g = _GuardIfValid();
    return g && g->isMainXTaskStopped();
}

bool _LcDelegate::_PxyIsMainXTaskFailed() {
    const auto g = _GuardIfValid();
    return g && g->isMainXTaskFailed();
}

bool _LcDelegate::_PxyIsTaskDirectorFailed() {
    const auto g = _GuardIfValid();
    return g && g->isTaskManagerFailed();
}

bool _LcDelegate::_PxyHasLcAnyFailureState() {
    const auto g = _GuardIfValid();
    return g && g->hasLcAnyFailureState();
}

std::shared_ptr<_LcFrcPanel> _LcDelegate::_PxyGetLcFrcPanel() {
    const auto g = _GuardIfValid();
    return g ? g->lcFrcPanel() : nullptr;
}

// The guard takes a bare pointer; the by-value shared pointer keeps the task alive until the call
// returns.
bool _LcDelegate::_PxyHasLcCompAnyFailureState(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_) {
    const auto g = _GuardIfValid();
    return g && g->HasLcCompFRC(lcCID_, atask_.get());
}

std::shared_ptr<_LcFrcPanel> _LcDelegate::_PxyGetLcCompFrcView(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_) {
    const auto g = _GuardIfValid();
    if (!g)
        return nullptr;
    // Taken only once a guard is there, so an invalid delegate is not locked. The hold lasts until
    // the view to be returned has been obtained.
    const LcdelegateApiHold hold(*this, kLcdelegateIdFrcView);
    return g->GetLcCompFrcView(lcCID_, atask_.get());
}

}  // namespace velmor
