/*
 * Holds what the log manager must remember between requests and puts its output through vlogapi.
 * Construction compares the current logging configuration with the start-up levels and either
 * marks the object valid or cleans it up at once. Entries come in through AddLogItem(), which
 * sweeps the kept list as it grows, and leave through CleanUp() or _ClearLogHistory(). Both first
 * move the stored values out under the field mutex and release them after it. The one-shot flag
 * cleanedUp_ turns most later operations into no-ops, while _ApiLock can still be given back.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/support/clock_source.hpp"
#include "velmorrte/support/detach_scope.hpp"

#include <algorithm>
#include <utility>

namespace velmor {
namespace {

// Turns clock ticks, which are nanoseconds, into milliseconds.
constexpr std::int64_t kNsPerMs = 1'000'000;

// The absolute values of every log type, the keys a new object presets.
constexpr std::array kPresetKeys = {0, 10, 20, 30, 40, 50, 51, 60, 61, 70, 71, 72, 73, 74, 75, 76};

// An empty optional is unequal to every value, so a start-up configuration without levels differs
// from any logging configuration. The release mode is checked twice: against the start-up value
// and against the plain logging's own.
bool Differs(const _LogStartupLevels& startup_, const _LogConfig::_Values& cfg_) {
    return startup_.fwLogLevel != cfg_.eLL || startup_.userLogLevel != cfg_.eULL || startup_.bReleaseMode != cfg_.bRM ||
           vlogapi::_IsReleaseModeEnabled() != cfg_.bRM;
}

}  // namespace

// ---- _ApiLock

void _ApiLock::Lock() {
    // Owner and level count change together under mtx_, so owner_ names a thread exactly while
    // levels_ is above 0. mtx_ itself is held just for this bookkeeping, not for as long as the
    // API lock is held.
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock = _LockDetached(mtx_);
    // Re-entry: a thread that holds 1 level goes to 2 and must give back both before others get
    // in.
    if (owner_ == me) {
        ++levels_;
        return;
    }
    if (levels_ != 0) {
        // Detach before waiting: the holder may need the interpreter to finish its report.
        lock.unlock();
        _DetachScope detached;
        lock.lock();
        // The predicate covers both races: a holder that gave up while mtx_ was released here, so
        // its signal was missed, and another thread that took the lock between the signal and this
        // wake-up.
        freed_.wait(lock, [this] { return levels_ == 0; });
    }
    owner_ = me;
    levels_ = 1;
}

bool _ApiLock::TryLock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock lock = _LockDetached(mtx_);
    // Passes for a free lock (0 levels become 1) and for the caller's own (2 become 3), which is
    // why one increment serves both cases.
    if (levels_ != 0 && owner_ != me)
        return false;
    owner_ = me;
    ++levels_;
    return true;
}

bool _ApiLock::Unlock() {
    std::unique_lock lock = _LockDetached(mtx_);
    if (levels_ == 0 || owner_ != std::this_thread::get_id())
        return false;
    // Waiters are woken at the last level only. One is enough, since one thread can take the lock,
    // and it signals again when it is done.
    if (--levels_ == 0) {
        owner_ = {};
        freed_.notify_one();
    }
    return true;
}

int _ApiLock::FullUnlock() {
    std::unique_lock lock = _LockDetached(mtx_);
    if (levels_ == 0 || owner_ != std::this_thread::get_id())
        return 0;
    // A caller with 3 levels gets 3 back and the lock is free; a second call returns 0 and changes
    // nothing.
    const int given = std::exchange(levels_, 0);
    owner_ = {};
    freed_.notify_one();
    return given;
}

// Tells the caller's own nesting, so 0 also means that another thread holds the lock.
int _ApiLock::LevelsOfCaller() const {
    std::unique_lock lock = _LockDetached(mtx_);
    return owner_ == std::this_thread::get_id() ? levels_ : 0;
}

int _ApiLock::Levels() const {
    std::unique_lock lock = _LockDetached(mtx_);
    return levels_;
}

// ---- _LogDirectorData

_LogDirectorData::_LogDirectorData(const _LogStartupLevels& startup_) {
    // Relaxed stores suffice, as no other thread can see the object yet.
    for (const int key : kPresetKeys)
        present_[static_cast<std::size_t>(key)].store(true, std::memory_order_relaxed);
    swStartUS_.store(_ClockSource::TicksNS(), std::memory_order_relaxed);
    const _LogConfig::_Values cfg = _LogConfig::_Current();
    if (Differs(startup_, cfg)) {
        // The clean-up comes before the report because the report may throw; the object is then
        // already released and invalid.
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00462);
        return;
    }
    {
        std::lock_guard lock(fmtx_);
        cfg_ = cfg;
    }
    // Set last: a thread that reads true through the acquiring isValid() also sees the captured
    // configuration.
    valid_.store(true, std::memory_order_release);
}

_LogDirectorData::~_LogDirectorData() = default;

bool _LogDirectorData::isCompactOutputFormatEnabled() noexcept {
    return _LogItem::_IsCompactOutputFormatEnabled();
}

std::optional<_LogConfig::_Values> _LogDirectorData::logConf() const {
    std::lock_guard lock(fmtx_);
    return cfg_;
}

void _LogDirectorData::AddCount(int key_) noexcept {
    // Out-of-range keys are dropped silently, so only 0 to 76 ever index the arrays.
    if (!IsKey(key_) || cleanedUp_.load(std::memory_order_acquire))
        return;
    const auto k = static_cast<std::size_t>(key_);
    // Marks the key as present, which makes keys reappear after a history clear once they are
    // counted again.
    present_[k].store(true, std::memory_order_relaxed);
    c_[k].fetch_add(1, std::memory_order_relaxed);
}

long long _LogDirectorData::Count(int key_) const noexcept {
    return IsKey(key_) ? c_[static_cast<std::size_t>(key_)].load(std::memory_order_relaxed) : 0;
}

std::vector<int> _LogDirectorData::CounterKeys() const {
    std::vector<int> keys;
    // Walking the array gives the keys in ascending order. It is no atomic snapshot: a key counted
    // meanwhile may or may not be included.
    for (int key = 0; key < kCounterKeys; ++key)
        if (present_[static_cast<std::size_t>(key)].load(std::memory_order_relaxed))
            keys.push_back(key);
    return keys;
}

_LogValue _LogDirectorData::subSeqXcp() const {
    std::lock_guard lock(fmtx_);
    return s_;
}

void _LogDirectorData::SetSubSeqXcp(_LogValue val_) {
    _LogValue previous;  // dropped after the lock: a host value may run code when released
    std::lock_guard lock(fmtx_);
    previous = std::exchange(s_, std::move(val_));
}

std::shared_ptr<_FatalLog> _LogDirectorData::firstFatalLog() const {
    std::lock_guard lock(fmtx_);
    return f_;
}

void _LogDirectorData::SetFirstFatalLog(std::shared_ptr<_FatalLog> val_) {
    // Declared before the lock and so destroyed after it: the last reference to the old entry is
    // dropped with the mutex free. The old entry is not cleaned up here.
    std::shared_ptr<_FatalLog> previous;
    std::lock_guard lock(fmtx_);
    previous = std::exchange(f_, std::move(val_));
}

std::optional<long long> _LogDirectorData::pendingTaskID() const noexcept {
    const long long p = p_.load(std::memory_order_acquire);
    return p == kNoTask ? std::nullopt : std::optional(p);
}

void _LogDirectorData::SetPendingTaskID(std::optional<long long> pendingTaskID_) noexcept {
    // No task is stored as kNoTask, so a single atomic carries both the id and its absence.
    p_.store(pendingTaskID_.value_or(kNoTask), std::memory_order_release);
}

void _LogDirectorData::LockApi(bool bLock_, bool bFullUnlock_) {
    // bFullUnlock_ has no effect when a level is being taken.
    if (bLock_) {
        if (!cleanedUp_.load(std::memory_order_acquire))
            apiLock_.Lock();
        return;
    }
    // Giving back works after the clean-up too: a holder whose data was cleaned up
    // under it must still free the threads that wait for its level.
    if (bFullUnlock_) {
        (void)apiLock_.FullUnlock();
        return;
    }
    (void)apiLock_.Unlock();  // a thread that holds no level has nothing to give back
}

bool _LogDirectorData::TryLockApi() {
    return !cleanedUp_.load(std::memory_order_acquire) && apiLock_.TryLock();
}

std::optional<int> _LogDirectorData::nestingCount() const {
    // None means cleaned up, whereas 0 means that the lock is free.
    if (cleanedUp_.load(std::memory_order_acquire))
        return std::nullopt;
    return apiLock_.Levels();
}

void _LogDirectorData::AddLogItem(const std::shared_ptr<_LogItem>& le_, bool doAddOnly_) {
    if (!le_ || !le_->isValid()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00466);
        return;
    }
    // Entries of non-error types are not an error here; they are just not kept. The type can be
    // read without a test because the entry was found valid above.
    if (IsNonError(*le_->logType()))
        return;
    // Stamped before the field mutex is taken, as _Adapt() is the entry's own code.
    if (!doAddOnly_)
        le_->_Adapt({.uniqueID = _LogValue(_LogUniqueID::_GetNextUniqueID())});
    std::vector<std::shared_ptr<_LogItem>> letGo;  // dropped after the field mutex: an entry may hold host values
    std::lock_guard lock(fmtx_);
    // Checked under the mutex: CleanUp() sets the flag before it empties the list, so an entry is
    // either in the list in time to be released or refused here.
    if (cleanedUp_.load(std::memory_order_acquire))
        return;
    if (al_.size() >= sweepAt_) {
        letGo = TakeLetGo();
        // If 100 entries are held and the sweep leaves 50, the next one comes at 100; if it leaves
        // 10, it comes at 64, the floor.
        sweepAt_ = std::max(kSweepFloor, 2 * al_.size());
    }
    al_.push_back(le_);
}

std::vector<std::shared_ptr<_LogItem>> _LogDirectorData::TakeLetGo() {
    // An entry the list alone still holds was released, or let go by every other owner
    // (the cleared error, the ended task's): nothing is left for the clean-up to break.
    std::vector<std::shared_ptr<_LogItem>> letGo;
    std::size_t kept = 0;
    // Entries with a single owner move to letGo, the others close up towards the front. kept never
    // runs ahead of the read position, so no unread entry is overwritten.
    for (std::shared_ptr<_LogItem>& entry : al_)
        (entry.use_count() == 1 ? letGo.emplace_back() : al_[kept++]) = std::move(entry);
    al_.resize(kept);
    return letGo;
}

void _LogDirectorData::KeepLogXcp(_LogValue logXcp_) {
    if (logXcp_.isNone())
        return;
    std::lock_guard lock(fmtx_);
    if (!cleanedUp_.load(std::memory_order_acquire))
        ax_.push_back(std::move(logXcp_));
}

std::size_t _LogDirectorData::keptCount() const {
    std::lock_guard lock(fmtx_);
    return al_.size();
}

void _LogDirectorData::LMPrint(const std::shared_ptr<_LogItem>& entry_) const {
    if (cleanedUp_.load(std::memory_order_acquire) || !entry_)
        return;
    std::shared_ptr<_LogPacket> packet = entry_->_logPacket();
    if (!packet)
        return;
    // The output is done at once, so the sink's part falls to us: a printed entry that
    // is not kept is released, which breaks its pair with its packet; so is one whose
    // output failed, which no one prints again.
    const auto releaseUnkept = [&] {
        if (const auto type = entry_->logType(); type && IsNonError(*type))
            packet->_CleanUp();
    };
    // The release must happen on both paths, and the output's exception still reaches the caller.
    try {
        vlogapi::_PutLR(packet);
    } catch (...) {
        releaseUnkept();
        throw;
    }
    releaseUnkept();
}

void _LogDirectorData::LMPrint(const _LogValue& text_, std::optional<_EColorCode> color_) const {
    if (cleanedUp_.load(std::memory_order_acquire))
        return;
    const _LogValue text = text_.isNone() ? _LogValue(std::string(_CommonDefines::_STR_EMPTY)) : text_;
    vlogapi::_PutLR(text, color_.value_or(_EColorCode::NONE));
}

std::optional<long long> _LogDirectorData::UpdateMaxLogTime(bool bErrorJournalTime_, bool bRestart_) noexcept {
    if (cleanedUp_.load(std::memory_order_acquire))
        return std::nullopt;
    const std::int64_t now = _ClockSource::TicksNS();
    // A restart makes the elapsed time 0, which exceeds no maximum, so such a call returns none.
    // Both maxima share this one start time.
    if (bRestart_)
        swStartUS_.store(now, std::memory_order_relaxed);
    // The division drops fractions: 2,700,000 ns count as 2 ms, and with a maximum of 2 nothing is
    // reported until 3,000,000 ns.
    const long long ms = (now - swStartUS_.load(std::memory_order_relaxed)) / kNsPerMs;
    std::atomic<long long>& maximum = bErrorJournalTime_ ? me_ : m_;
    long long seen = maximum.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends without a result as soon as another thread
    // has stored an equal or larger time.
    while (ms > seen)
        if (maximum.compare_exchange_weak(seen, ms, std::memory_order_relaxed))
            return ms;
    return std::nullopt;
}

_LogDirectorData::_Taken _LogDirectorData::TakeStored() {
    std::lock_guard lock(fmtx_);
    // The list starts over empty, so the sweep threshold goes back to its floor.
    sweepAt_ = kSweepFloor;
    return {std::exchange(f_, nullptr), std::exchange(s_, _LogValue()), std::exchange(al_, {}), std::exchange(ax_, {})};
}

void _LogDirectorData::CleanUp() {
    // The exchange lets exactly one caller through, even when several threads clean up at once or
    // a clean-up leads back here.
    if (cleanedUp_.exchange(true, std::memory_order_acq_rel))
        return;
    valid_.store(false, std::memory_order_release);
    // The taken log exceptions stay alive until this function returns, so fatal entries that refer
    // to them are released first.
    _Taken taken = TakeStored();
    {
        std::lock_guard lock(fmtx_);
        cfg_.reset();
    }
    for (std::size_t k = 0; k < c_.size(); ++k) {
        c_[k].store(0, std::memory_order_relaxed);
        present_[k].store(false, std::memory_order_relaxed);
    }
    (void)apiLock_.FullUnlock();
    if (taken.f)
        taken.f->_ForceCleanUp();  // our own clone: nobody else releases it
    // The kept entries are ours alone: releasing them by force breaks each entry's
    // pair with its packet, whatever the entry's clean-up permission.
    for (auto it = taken.kept.rbegin(); it != taken.kept.rend(); ++it)
        if (*it)
            (*it)->_ForceCleanUp();
}

void _LogDirectorData::_ClearLogHistory() {
    if (cleanedUp_.load(std::memory_order_acquire))
        return;
    // Unlike CleanUp(), this leaves the configuration, the longest log times and the API lock as
    // they are, and entries are asked to clean up without force.
    _Taken taken = TakeStored();
    for (std::size_t k = 0; k < c_.size(); ++k) {
        c_[k].store(0, std::memory_order_relaxed);
        present_[k].store(false, std::memory_order_relaxed);
    }
    if (taken.f)
        taken.f->CleanUp();
    for (auto it = taken.kept.rbegin(); it != taken.kept.rend(); ++it)
        if (*it)
            (*it)->CleanUp();
    SetPendingTaskID(std::nullopt);
}

}  // namespace velmor
