/*
 * Puts the mutex and the semaphores on top of the host locks that their common base stores. A
 * mutex take acquires the resource lock first and records owner and count afterwards; a give does
 * its bookkeeping while the lock is still held and releases last. A semaphore passes its counter
 * step into the host semaphore's call instead. The _Give hooks answer true for a unit given back,
 * false for a refusal by the object's own checks, and none when the host lock refused. Clean-up
 * gives back what is out before the base invalidates the object, because a give needs a valid one.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <optional>

namespace velmor {
namespace {

// The texts of the host's refusals, as its errors word them.
constexpr std::string_view kRLockReleaseError = "cannot release un-acquired lock";
constexpr std::string_view kSemaphoreReleaseError = "Semaphore released too many times";

// An absent number is written as Python writes it, so the string forms of an invalid object still
// read well.
std::string NumberText(std::optional<long long> value_) {
    return value_ ? std::to_string(*value_) : std::string("None");
}

}  // namespace

// ---- _Mutex

_Mutex::_Mutex(bool take_) : _LockResourceBase(_ELockResType::eMutex, take_ ? 1 : 0) {
    // Two empty states are kept apart: kNoOwner stands for a mutex that is not usable, the invalid
    // task id for one that is valid and free.
    if (_isValid())
        owner_.store(_TaskKit::GetInvalidTaskID(), std::memory_order_release);
}

std::optional<long long> _Mutex::_owner() const noexcept {
    const long long owner = owner_.load(std::memory_order_acquire);
    if (owner == kNoOwner || !_isValid())
        return std::nullopt;
    return owner;
}

inline void _Mutex::_TakeBookkeeping() {
    // The holder of the resource lock alone writes the owner and the counter: no API lock,
    // and stores rather than read-modify-writes.
    if (!_isValid())
        return;  // cleaned up after the resource lock was acquired
    // Runs after the acquire, so no other thread steps the counter at the same time. Two nested
    // takes of a free mutex move it from 0 to 1 to 2.
    _StepCounterAsSoleWriter(1);
    const long long me = _TaskKit::GetCurPyThreadRuntimeID();
    // A nested take finds its own id here and skips the store. The relaxed load is enough for
    // that, since no other thread writes this thread's id.
    if (owner_.load(std::memory_order_relaxed) != me)
        owner_.store(me, std::memory_order_release);
}

bool _Mutex::_Take() {
    _PyRLock* const res = _resRLockRef();
    if (!res)
        return false;
    (void)res->Acquire(true, std::nullopt);  // without limit: always taken
    _TakeBookkeeping();
    return true;
}

// A timeout of zero means waiting without limit, not a single try; the single try is _TakeNowait.
bool _Mutex::_TakeWait(const _Timeout& timeout_) {
    if (timeout_.toNSec() == 0)
        return _Take();
    _PyRLock* const res = _resRLockRef();
    if (!res || !res->Acquire(true, timeout_.toSec()))
        return false;
    // Reached only with the lock acquired, so a wait that timed out leaves owner and counter
    // untouched.
    _TakeBookkeeping();
    return true;
}

bool _Mutex::_TakeNowait() {
    _PyRLock* const res = _resRLockRef();
    if (!res || !res->Acquire(false, std::nullopt))
        return false;
    _TakeBookkeeping();
    return true;
}

// Decides whether the resource lock is to be released, and does so before the release: afterwards
// another thread may already be writing its own owner and count. Only the eRelease path changes
// the fields; the other verdicts leave them as they were.
inline _Mutex::_EGiveVerdict _Mutex::_GiveBookkeeping() {
    const long long owner = owner_.load(std::memory_order_acquire);
    if (owner == kNoOwner || !_isValid())
        return _EGiveVerdict::eRelease;  // cleaned up meanwhile: the resource lock alone answers
    if (owner == _TaskKit::GetInvalidTaskID())
        return _EGiveVerdict::eFree;
    if (owner != _TaskKit::GetCurPyThreadRuntimeID())
        return _EGiveVerdict::eNotOwner;
    // Read before the step below, and a missing counter counts as zero. With two takes out, the
    // first give sees 2, leaves 1 and keeps the owner; the second sees 1, leaves 0 and marks the
    // mutex free.
    const long long takes = _counter().value_or(0);
    if (takes <= 0)
        return _EGiveVerdict::eNoTakes;
    _StepCounterAsSoleWriter(-1);  // the owner's own field while it holds the resource lock
    if (takes == 1)
        owner_.store(_TaskKit::GetInvalidTaskID(), std::memory_order_release);
    return _EGiveVerdict::eRelease;
}

std::optional<bool> _Mutex::_Give() {
    const _EGiveVerdict verdict = _GiveBookkeeping();
    if (verdict != _EGiveVerdict::eRelease) [[unlikely]]
        return _RefuseGive(verdict);
    // The lock may be gone if a clean-up ran since the verdict; that ends in _ReleaseRefused, like
    // a refusal by the lock itself.
    _PyRLock* const res = _resRLockRef();
    if (res && res->Release()) [[likely]]
        return true;
    return _ReleaseRefused();
}

std::optional<bool> _Mutex::_RefuseGive(_EGiveVerdict verdict_) {
    // Reported with no lock of the mutex held: a report may call into the interpreter.
    if (verdict_ == _EGiveVerdict::eNotOwner && _HelperA())
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00199);
    else if (verdict_ == _EGiveVerdict::eNoTakes && _HelperA())
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00632);
    return false;
}

// Answers none rather than false so that callers of the hook can tell a host refusal from a
// refused give. The public Give turns both into false.
std::optional<bool> _Mutex::_ReleaseRefused() {
    if (_HelperA())
        rlogapi::_LogErrorEC(_EFwErrorCode::UE_00071,
                             _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Mutex_TID_001), ToString(),
                                         kRLockReleaseError));
    return std::nullopt;
}

void _Mutex::_CleanUp() {
    if (!_isValid())
        return;
    {
        // Held over the gives and the base's clean-up, so _Text, which takes the same lock, does
        // not run in between. The hold is optional because the lock pointer may be null.
        _PyRLock* const api = _apiLockRef();
        std::optional<_RLockHold> hold;
        if (api)
            hold.emplace(*api);
        // Takes of another thread are not given back here, since a give from this thread would be
        // refused as eNotOwner.
        if (owner_.load(std::memory_order_acquire) == _TaskKit::GetCurPyThreadRuntimeID()) {
            // As many gives as takes were counted before the first: each give lowers the count.
            for (long long n = _counter().value_or(0); n > 0; --n)
                (void)Give();
        }
        _LockResourceBase::_CleanUp();
    }
    owner_.store(kNoOwner, std::memory_order_release);
}

std::optional<std::string> _Mutex::_Text(std::string_view className_) {
    _PyRLock* const api = _apiLockRef();
    if (!_isValid() || !api)
        return std::nullopt;
    // Validity was tested before this hold, so a clean-up may have won meanwhile; owner and
    // counter then print as None.
    _RLockHold hold(*api);
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMutex_ToString_01), className_, NumberText(_owner()),
                       NumberText(_counter()));
}

// ---- _SemaphoreBase

_SemaphoreBase::_SemaphoreBase(std::optional<long long> initialCount_, bool bBounded_)
    : _LockResourceBase(bBounded_ ? _ELockResType::eBoundedSemaphore : _ELockResType::eSemaphore, initialCount_) {
    // The dereference relies on the base being invalid whenever the count is none.
    if (_isValid())
        initial_.store(*initialCount_, std::memory_order_release);
}

std::optional<long long> _SemaphoreBase::_initialCount() const {
    const long long initial = initial_.load(std::memory_order_acquire);
    if (initial == kNoCount)
        return std::nullopt;
    return initial;
}

_PySemaphore* _SemaphoreBase::_hostSemaphore() const noexcept {
    return static_cast<_PySemaphore*>(_resLockRef());  // a semaphore's resource lock is always one
}

bool _SemaphoreBase::_Take() {
    _PySemaphore* const sem = _hostSemaphore();
    if (!sem)
        return false;
    // The decrement is handed in rather than run after the return, so that the counter and the
    // host's units do not drift apart between the two steps.
    return sem->AcquireThen(true, std::nullopt, [this] { _DecCounter(); });
}

bool _SemaphoreBase::_TakeWait(const _Timeout& timeout_) {
    if (timeout_.toNSec() == 0)
        return _Take();
    _PySemaphore* const sem = _hostSemaphore();
    return sem && sem->AcquireThen(true, timeout_.toSec(), [this] { _DecCounter(); });
}

bool _SemaphoreBase::_TakeNowait() {
    _PySemaphore* const sem = _hostSemaphore();
    return sem && sem->AcquireThen(false, std::nullopt, [this] { _DecCounter(); });
}

std::optional<bool> _SemaphoreBase::_Give() {
    _PyRLock* const api = _apiLockRef();
    _PySemaphore* const sem = _hostSemaphore();
    if (!api || !sem)
        return false;
    // Set inside the callback and read after the locks are dropped: it tells a give refused at the
    // bound from one the host refused, and lets both be reported with the API lock free.
    bool bAtBound = false;
    _PySemaphore::_EReleaseIf released;
    {
        _RLockHold hold(*api);
        released = sem->ReleaseIf([&] {
            const std::optional<long long> counter = _counter();
            const std::optional<long long> initial = _initialCount();
            // Applies to bounded semaphores alone. With an initial count of 2, a counter of 1
            // passes and becomes 2; the next give finds 2 >= 2 and is refused. A missing count
            // also refuses.
            if (sem->_isBounded() && (!counter || !initial || *counter >= *initial)) {
                bAtBound = true;
                return false;
            }
            _IncCounter();
            return true;
        });
    }
    if (bAtBound) {
        if (_HelperA())
            rlogapi::_LogOEC(true, _EFwErrorCode::FE_00200);
        return false;
    }
    if (released == _PySemaphore::_EReleaseIf::eReleased)
        return true;
    if (_HelperA())
        rlogapi::_LogErrorEC(_EFwErrorCode::UE_00072,
                             _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SemaphoreBase_TID_001), ToString(),
                                         kSemaphoreReleaseError));
    return std::nullopt;
}

// Gives back up to maxTryNum_ units and returns how many were counted. Bounded with initial count
// 3 and counter 1, a call with 5 gives two units, stops at 3 >= 3 and returns 2. Reaching the
// bound is a normal end here and is not reported, unlike in _Give.
long long _SemaphoreBase::_TryRelease(long long maxTryNum_) {
    if (!_isValid())
        return 0;
    if (maxTryNum_ <= 0) {
        if (_HelperA())
            rlogapi::_LogOEC(true, _EFwErrorCode::FE_00634);
        return 0;
    }
    _PyRLock* const api = _apiLockRef();
    _PySemaphore* const sem = _hostSemaphore();
    if (!api || !sem)
        return 0;
    long long result = 0;
    bool bRefused = false;
    {
        // One hold spans the whole loop, so gives by other threads, which need the same lock,
        // cannot slip in between the units.
        _RLockHold hold(*api);
        for (; maxTryNum_ > 0; --maxTryNum_) {
            bool bAllIn = false;
            const _PySemaphore::_EReleaseIf released = sem->ReleaseIf([&] {
                const std::optional<long long> counter = _counter();
                const std::optional<long long> initial = _initialCount();
                if (sem->_isBounded() && (!counter || !initial || *counter >= *initial)) {
                    bAllIn = true;
                    return false;
                }
                _IncCounter();
                return true;
            });
            if (bAllIn)
                break;
            ++result;  // the counter keeps the increment even when the host refuses the unit
            if (released == _PySemaphore::_EReleaseIf::eRefused) {
                bRefused = true;
                break;
            }
        }
    }
    if (bRefused && _HelperA())
        rlogapi::_LogErrorEC(_EFwErrorCode::UE_00073,
                             _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SemaphoreBase_TID_002), 1,
                                         ToString(), kSemaphoreReleaseError));
    return result;
}

// Works in three stages: give back under the API lock, tell the guard with the lock dropped, then
// take the lock again to invalidate. With initial count 3 and counter 1, two units are out, so
// there are two gives and two notifications.
void _SemaphoreBase::_CleanUp() {
    if (!_isValid())
        return;
    _PyRLock* const api = _apiLockRef();
    long long given = 0;
    {
        std::optional<_RLockHold> hold;
        if (api)
            hold.emplace(*api);
        const std::optional<long long> initial = _initialCount();
        const std::optional<long long> counter = _counter();
        // Units out, as counted before the first give; a _Semaphore above its start gives none.
        for (long long out = initial && counter ? *initial - *counter : 0; out > 0; --out) {
            // Anything but a plain false counts, including none: there the counter was already
            // raised although the host refused the unit.
            if (_Give() != std::optional<bool>(false))
                ++given;
        }
    }
    // The gives reach the guard with no lock of the semaphore held: the guard lock comes
    // before the API lock, and the guard's release may be waiting for ours meanwhile.
    for (; given > 0; --given)
        _NotifyLockResGuard(false);
    std::optional<_RLockHold> hold;
    if (api)
        hold.emplace(*api);
    _LockResourceBase::_CleanUp();
    hold.reset();
    // Emptied after the base's clean-up, because the gives above read it as their bound.
    initial_.store(kNoCount, std::memory_order_release);
}

std::optional<std::string> _SemaphoreBase::_Text(std::string_view className_) {
    _PyRLock* const api = _apiLockRef();
    if (!_isValid() || !api)
        return std::nullopt;
    _RLockHold hold(*api);
    _PySemaphore* const sem = _hostSemaphore();
    // The host semaphore says whether it is bounded; the resource type stands in when there is
    // none.
    const bool bBounded = sem ? sem->_isBounded() : isBoundedSemaphore();
    const std::string kind = _FwTDbCore::GetText(bBounded ? _EFwPhraseID::eSemaphoreBase_ToString_01
                                                           : _EFwPhraseID::eSemaphoreBase_ToString_02);
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eSemaphoreBase_ToString_03), className_, kind,
                       NumberText(_initialCount()), NumberText(_counter()));
}

// ---- _BinarySemaphore

std::shared_ptr<_BinarySemaphore> _BinarySemaphore::Create(bool take_) {
    // A new semaphore has its one unit free and no other thread knows it yet, so the take below
    // does not have to wait. It leaves the counter at 0, and the next take waits for a give.
    auto sem = std::make_shared<_BinarySemaphore>();
    if (take_)
        (void)sem->Take();  // taken like any other take, so the guard hears of it
    return sem;
}

}  // namespace velmor
