/*
 * Puts a published-or-not gate in front of the lifecycle operations: a FwCN call tests the gate,
 * then runs the matching virtual or answers a fallback. A virtual that no C++ subclass overrides
 * goes through _RunAbstract to the Python face, so C++ and Python implementations plug in at the
 * same place. The gate's state is the lock l_ and the flag bA_, and their order matters:
 * _FwCNSetFwApiLock must come before _FwCNPublishFwApiDirector, which does nothing without a lock,
 * and the clean-up withdraws before it drops the lock.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidir.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {

nb::object _FwApiJoinPair(nb::handle result_) {
    // Any iterable is accepted, so a list [3, None] from a Python override comes out as the tuple
    // (3, None).
    const nb::tuple items = nb::borrow<nb::tuple>(_PyChecked(PySequence_Tuple(result_.ptr())));
    if (items.size() != 2)
        throw nb::value_error("a join answers exactly two elements");
    const nb::object joined = items[0];
    const nb::object left = items[1];
    return nb::make_tuple(joined, left);
}

nb::object _FwApiNoJoinPair() { return nb::make_tuple(0, nb::none()); }

bool _FwApiIsCurrentTaskUID(nb::handle xtUID_) {
    // A plain integer, as every send passes, answers without the host's comparison.
    if (PyLong_CheckExact(xtUID_.ptr())) {
        // A value beyond long long sets overflow and yields -1 instead of raising, so 2**70 simply
        // answers false.
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(xtUID_.ptr(), &overflow);
        return overflow == 0 && v == 0;
    }
    // Reached by everything that is not exactly an int: False and 0.0 equal 0 in Python and so
    // also stand for the calling task.
    return _PyEquals(xtUID_, nb::int_(0));
}

bool _FwApiDirector::_FwCNIsFwApiAvailable() const {
    std::shared_ptr<_LcRecLock> lock = l_.load(std::memory_order_acquire);
    if (!lock)
        return false;
    const _LcRecLockHold hold(std::move(lock));  // moved: a query's every reference count is shared
    // The hold ends with this return, so the answer is a snapshot: a withdrawal may slip in before
    // the forwarded operation runs. Holding on through the operation would make a withdrawal wait
    // for it.
    return bA_.load(std::memory_order_relaxed);
}

template <class... Args>
nb::object _FwApiDirector::_RunAbstract(const char* name_, Args&&... args_) {
    if (!_PyHasOverride(_PyFaceLink(), name_))
        return nb::none();
    // An owned reference, so the face outlives the call below even if its last other reference
    // goes meanwhile.
    nb::object face = nb::steal(_PyFaceLink().AcquireRef());
    if (!face.is_valid())
        return nb::none();  // the face is going away: nothing left to answer for it
    return face.attr(name_)(std::forward<Args>(args_)...);
}

nb::object _FwApiDirector::_IsLcErrorFree() { return _RunAbstract("_IsLcErrorFree"); }
nb::object _FwApiDirector::_IsXTaskRunning(nb::handle xtUID_) { return _RunAbstract("_IsXTaskRunning", xtUID_); }
nb::object _FwApiDirector::_GetLcFailure() { return _RunAbstract("_GetLcFailure"); }
nb::object _FwApiDirector::_GetXTask(nb::handle xtUID_, std::shared_ptr<_TaskEmblem>* /*emblem_*/) {
    return _RunAbstract("_GetXTask", xtUID_);
}
nb::object _FwApiDirector::_GetCurXTask() { return _RunAbstract("_GetCurXTask"); }
nb::object _FwApiDirector::_GetCurRcTask() { return _RunAbstract("_GetCurRcTask"); }
nb::object _FwApiDirector::_StopFW() { return _RunAbstract("_StopFW"); }
nb::object _FwApiDirector::_JoinFW() { return _RunAbstract("_JoinFW"); }
nb::object _FwApiDirector::_JoinTasks(nb::handle tasks_, nb::handle timeout_) {
    return _RunAbstract("_JoinTasks", tasks_, timeout_);
}
nb::object _FwApiDirector::_JoinProcesses(nb::handle procs_, nb::handle timeout_) {
    return _RunAbstract("_JoinProcesses", procs_, timeout_);
}
nb::object _FwApiDirector::_TerminateProcesses(nb::handle procs_) { return _RunAbstract("_TerminateProcesses", procs_); }

// ---- Front operations.

nb::object _FwApiDirector::_FwCNIsLcErrorFree() {
    return _FwCNIsFwApiAvailable() ? _IsLcErrorFree() : nb::bool_(_LcFailure::IsLcErrorFree());
}

nb::object _FwApiDirector::_FwCNIsXTaskRunning(nb::handle xtUID_) {
    return _FwCNIsFwApiAvailable() ? _IsXTaskRunning(xtUID_) : nb::bool_(false);
}

nb::object _FwApiDirector::_FwCNGetLcFailure() { return _FwCNIsFwApiAvailable() ? _GetLcFailure() : _LcFailureObject(); }

nb::object _FwApiDirector::FwCNGetXTask(nb::handle xtUID_, std::shared_ptr<_TaskEmblem>* emblem_) {
    if (!_FwCNIsFwApiAvailable())
        return nb::none();
    // A uid of 0 asks for the calling task and skips the lookup by uid; 7, say, goes to _GetXTask.
    return _FwApiIsCurrentTaskUID(xtUID_) ? _GetCurXTaskOnly(emblem_) : _GetXTask(xtUID_, emblem_);
}

nb::object _FwApiDirector::FwCNGetCurXTask(std::shared_ptr<_TaskEmblem>* emblem_) {
    return _FwCNIsFwApiAvailable() ? _GetCurXTaskOnly(emblem_) : nb::none();
}

nb::object _FwApiDirector::FwCNGetCurRcTask() { return _FwCNIsFwApiAvailable() ? _GetCurRcTask() : nb::none(); }

nb::object _FwApiDirector::FwCNStopVmoFW() { return _FwCNIsFwApiAvailable() ? _StopFW() : nb::bool_(false); }

nb::object _FwApiDirector::FwCNJoinVmoFW() { return _FwCNIsFwApiAvailable() ? _JoinFW() : nb::bool_(false); }

nb::object _FwApiDirector::FwCNJoinTasks(nb::handle tasks_, nb::handle timeout_) {
    // Only the forwarded result needs its length checked; the fallback is built as a pair.
    return _FwCNIsFwApiAvailable() ? _FwApiJoinPair(_JoinTasks(tasks_, timeout_)) : _FwApiNoJoinPair();
}

nb::object _FwApiDirector::FwCNJoinProcesses(nb::handle procs_, nb::handle timeout_) {
    return _FwCNIsFwApiAvailable() ? _FwApiJoinPair(_JoinProcesses(procs_, timeout_)) : _FwApiNoJoinPair();
}

nb::object _FwApiDirector::FwCNTerminateProcesses(nb::handle procs_) {
    return _FwCNIsFwApiAvailable() ? _TerminateProcesses(procs_) : nb::int_(0);
}

// ---- Publication, lock and clean-up.

void _FwApiDirector::_FwCNPublishFwApiDirector(bool bDisconnect_, std::optional<long long> disconnectSleepMS_) {
    const std::shared_ptr<_LcRecLock> lock = l_.load(std::memory_order_acquire);
    if (!lock)
        return;
    const _LcRecLockHold hold(lock);
    // With bA_ true, a publication (bDisconnect_ false) stops here and a withdrawal goes on; with
    // bA_ false it is the reverse.
    if (bA_.load(std::memory_order_relaxed) != bDisconnect_)
        return;  // already published, or not published to withdraw
    // The flag changes before the access point is told, so the lock-free _FwCNIsFwApiAvailableNow
    // can see the new state first. Publishing needs a director owned by a shared_ptr, or
    // shared_from_this throws.
    bA_.store(!bDisconnect_, std::memory_order_relaxed);
    // The access point takes the same lock again on this thread: it is re-entrant.
    _FwApiDirectorAP::_APSetFwApiDirector(bDisconnect_ ? nullptr : shared_from_this(), lock);
    // Slept under the lock, so callers that reached the director before the withdrawal
    // wait for its end and then read it withdrawn.
    if (bDisconnect_ && disconnectSleepMS_)
        _TaskKit::SleepMS(*disconnectSleepMS_);
}

void _FwApiDirector::_FwCNSetFwApiLock(std::shared_ptr<_LcRecLock> fwApiLck_) noexcept {
    l_.store(std::move(fwApiLck_), std::memory_order_release);
}

void _FwApiDirector::_CleanUpByOwnerRequest() {
    // A repeated clean-up, or one of a director never given a lock, finds null here and runs the
    // base part alone.
    if (l_.load(std::memory_order_acquire)) {
        // Must precede the reset of l_: without a lock the withdrawal returns at once and the
        // access point would keep the director.
        _FwCNPublishFwApiDirector(true);
        // Outside the lock: a lock reference dropped here may be the host's last one.
        l_.store(nullptr, std::memory_order_release);
        bA_.store(false, std::memory_order_relaxed);
    }
    _ProtAbsSlotsObject::_CleanUpByOwnerRequest();
}

}  // namespace velmor
