#pragma once
// _LogDirectorData: the working state of the log manager: the re-entrant API lock that
// serialises error processing, the counts of created entries per log type group, the
// kept error entries, the first fatal entry and the subsequent log exception, the
// pending task id, the longest log times, the captured logging configuration and the
// output through the plain logging's broker entry.
// Any thread may call. The counts, the pending task id and the log times are atomic,
// so requests that hold no API lock update them without losing any; every other field
// is guarded by the small field mutex, held for bookkeeping only. Lock order: the API
// lock, then the field mutex; nothing is called while the field mutex is held.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts.hpp"
#include "velmorrte/support/annotations.hpp"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmor {

class _FatalLog;
class _LogItem;

// What the logging configuration is checked against at construction.
struct _LogStartupLevels {
    std::optional<_ELogLevel> fwLogLevel;
    std::optional<_ELogLevel> userLogLevel;
    bool bReleaseMode = false;
};

// A re-entrant lock that knows its owner and how many levels it holds. A blocking take
// detaches from the interpreter; only the owner gives levels back.
class _ApiLock {
public:
    void Lock() VELMOR_EXCLUDES(mtx_);
    // One level when the lock is free or the caller's, without waiting; false else.
    [[nodiscard]] bool TryLock() VELMOR_EXCLUDES(mtx_);
    // Gives back one level; false (nothing changed) when the caller holds none.
    [[nodiscard]] bool Unlock() VELMOR_EXCLUDES(mtx_);
    // Gives back every level the caller holds; the number given back.
    int FullUnlock() VELMOR_EXCLUDES(mtx_);
    // The levels held by the calling thread.
    [[nodiscard]] int LevelsOfCaller() const VELMOR_EXCLUDES(mtx_);
    // The levels held by whichever thread holds the lock.
    [[nodiscard]] int Levels() const VELMOR_EXCLUDES(mtx_);

private:
    mutable std::mutex mtx_;          // guards the members below
    std::condition_variable freed_;   // signalled when the last level is given back
    std::thread::id owner_ VELMOR_GUARDED_BY(mtx_);
    int levels_ VELMOR_GUARDED_BY(mtx_) = 0;
};

class _LogDirectorData {
public:
    // Counting keys run from 0 to the largest absolute log type value.
    static constexpr int kCounterKeys = 77;

    // Captures the current logging configuration; a configuration that differs from
    // startup_ (levels, release mode) or from the plain logging's release mode is
    // reported (VFE_00462, may raise the plain logging's system exit) and leaves the
    // object cleaned up and invalid.
    explicit _LogDirectorData(const _LogStartupLevels& startup_);
    ~_LogDirectorData();
    _LogDirectorData(const _LogDirectorData&) = delete;
    _LogDirectorData& operator=(const _LogDirectorData&) = delete;

    [[nodiscard]] bool isValid() const noexcept { return valid_.load(std::memory_order_acquire); }
    [[nodiscard]] static bool isCompactOutputFormatEnabled() noexcept;
    // The captured configuration; none once cleaned up.
    [[nodiscard]] std::optional<_LogConfig::_Values> logConf() const VELMOR_EXCLUDES(fmtx_);

    // ---- The counts, a live view keyed by absolute log type value.
    void AddCount(int key_) noexcept;
    [[nodiscard]] long long Count(int key_) const noexcept;
    // The keys present: the sixteen preset ones after construction, those counted since
    // a history clear, none after the clean-up.
    [[nodiscard]] std::vector<int> CounterKeys() const;

    // ---- The values the director stores; a setter does not release what it replaces.
    [[nodiscard]] _LogValue subSeqXcp() const VELMOR_EXCLUDES(fmtx_);
    void SetSubSeqXcp(_LogValue val_) VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] std::shared_ptr<_FatalLog> firstFatalLog() const VELMOR_EXCLUDES(fmtx_);
    void SetFirstFatalLog(std::shared_ptr<_FatalLog> val_) VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] std::optional<long long> pendingTaskID() const noexcept;
    void SetPendingTaskID(std::optional<long long> pendingTaskID_) noexcept;
    [[nodiscard]] long long maxLogTime() const noexcept { return m_.load(std::memory_order_relaxed); }
    [[nodiscard]] long long maxErrorLogTime() const noexcept { return me_.load(std::memory_order_relaxed); }

    // ---- The API lock; nothing happens once cleaned up.
    // Takes one level, blocking (detached) until the lock is free or the caller's.
    void LockApi(bool bLock_ = true, bool bFullUnlock_ = false);
    void UnlockApi(bool bFullUnlock_ = false) { LockApi(false, bFullUnlock_); }
    // One level without waiting: false while another thread holds the lock, or once cleaned up.
    [[nodiscard]] bool TryLockApi();
    // Levels held by the holding thread; none once cleaned up.
    [[nodiscard]] std::optional<int> nestingCount() const;

    // ---- Entries and output.
    // Keeps an entry of an error type, stamped with a fresh unique id unless doAddOnly_;
    // a missing or invalid entry is reported (VFE_00466). Entries that the list alone
    // still holds are dropped as it grows, so a long run's errors do not pile up.
    void AddLogItem(const std::shared_ptr<_LogItem>& le_, bool doAddOnly_ = false) VELMOR_EXCLUDES(fmtx_);
    [[nodiscard]] std::size_t keptCount() const VELMOR_EXCLUDES(fmtx_);
    // Keeps the log exception that carries a kept fatal entry: the entry refers to it
    // without owning it, and the exception must live as long as its entry is kept.
    void KeepLogXcp(_LogValue logXcp_) VELMOR_EXCLUDES(fmtx_);
    // Puts an entry's packet out, or a text with color_ (none: no colour). A printed
    // entry of a non-error type, which is never kept, is released after its output.
    void LMPrint(const std::shared_ptr<_LogItem>& entry_) const;
    void LMPrint(const _LogValue& text_, std::optional<_EColorCode> color_ = std::nullopt) const;
    // Measures the log time since the last restart: the new maximum in whole
    // milliseconds when it rose, else none.
    std::optional<long long> UpdateMaxLogTime(bool bErrorJournalTime_ = false, bool bRestart_ = false) noexcept;

    // Releases everything: the stored entries are cleaned up (kept ones by force, from
    // the newest), every level of the caller is given back. Once.
    void CleanUp();
    // Forgets the history and stays valid: stored and kept entries are cleaned up the
    // ordinary way, the counts read 0, the pending task id is none.
    void _ClearLogHistory();

private:
    [[nodiscard]] bool IsKey(int key_) const noexcept { return key_ >= 0 && key_ < kCounterKeys; }
    // Takes the stored entries out, for release after the field mutex is given back.
    struct _Taken {
        std::shared_ptr<_FatalLog> f;
        _LogValue s;
        std::vector<std::shared_ptr<_LogItem>> kept;
        std::vector<_LogValue> xcps;
    };
    [[nodiscard]] _Taken TakeStored() VELMOR_EXCLUDES(fmtx_);
    // Takes out the kept entries that no one else holds, the others staying in order.
    [[nodiscard]] std::vector<std::shared_ptr<_LogItem>> TakeLetGo() VELMOR_REQUIRES(fmtx_);
    // The kept list is swept once it reaches twice what the last sweep left, and never
    // below this size: an add costs a constant share of a sweep.
    static constexpr std::size_t kSweepFloor = 64;

    std::atomic<bool> valid_{false};
    std::atomic<bool> cleanedUp_{false};  // one-shot
    _ApiLock apiLock_;
    std::array<std::atomic<long long>, kCounterKeys> c_{};
    std::array<std::atomic<bool>, kCounterKeys> present_{};
    static constexpr long long kNoTask = INT64_MIN;  // no task id uses it
    std::atomic<long long> p_{kNoTask};
    std::atomic<std::int64_t> swStartUS_{0};
    std::atomic<long long> m_{0};
    std::atomic<long long> me_{0};

    mutable std::mutex fmtx_;  // guards the fields below
    std::shared_ptr<_FatalLog> f_ VELMOR_GUARDED_BY(fmtx_);
    _LogValue s_ VELMOR_GUARDED_BY(fmtx_);
    std::vector<std::shared_ptr<_LogItem>> al_ VELMOR_GUARDED_BY(fmtx_);
    std::size_t sweepAt_ VELMOR_GUARDED_BY(fmtx_) = kSweepFloor;
    std::vector<_LogValue> ax_ VELMOR_GUARDED_BY(fmtx_);
    std::optional<_LogConfig::_Values> cfg_ VELMOR_GUARDED_BY(fmtx_);
};

}  // namespace velmor
