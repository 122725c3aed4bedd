#pragma once
// _FwWaitScope: a thread's wait inside the framework, of one of two kinds: a wait without
// a limit that only another thread ends (a join without a limit, a task's wait for a
// message: a task's end, a message or the framework's stop), or one that ends by itself
// (a join with a limit, a task's pause between two cycles). _FwXTaskRunScope: a thread
// that runs an application task's phases. The interpreter's exit asks which of the
// application's threads still do work of their own, and which tasks have not ended.
// Any thread; no interpreter needed.
#include <atomic>
#include <optional>
#include <utility>
#include <vector>

namespace velmor {

struct _FwWaitSlot;

enum class _EFwWait { eForOthers, eByItself };

class _FwWaitScope {
public:
    explicit _FwWaitScope(_EFwWait kind_ = _EFwWait::eForOthers) noexcept;
    ~_FwWaitScope();
    _FwWaitScope(const _FwWaitScope&) = delete;
    _FwWaitScope& operator=(const _FwWaitScope&) = delete;

    // Per thread that counts, its host identifier and how often it entered or left a
    // scope of either class: two equal readings saw none of them move in between.
    using _Moves = std::vector<std::pair<unsigned long, unsigned long long>>;
    // The reading, when each of the threads appThreads_ (the host's identifiers) waits
    // for another thread; none when any of them runs or waits for something that ends
    // by itself.
    [[nodiscard]] static std::optional<_Moves> Standstill(const std::vector<unsigned long>& appThreads_);
    // Those of appThreads_ that do not wait for another thread: they run, or wait for
    // something that ends by itself.
    [[nodiscard]] static std::vector<unsigned long> Working(const std::vector<unsigned long>& appThreads_);

private:
    _FwWaitSlot& slot_;
    std::atomic<int>& count_;  // the slot's count of the scope's kind, found once for both ends
};

class _FwXTaskRunScope {
public:
    // Marks the calling thread while it lives, when bXTask_ holds (a runnable of the
    // framework's own runs unmarked).
    explicit _FwXTaskRunScope(bool bXTask_ = true) noexcept;
    ~_FwXTaskRunScope();
    // The host's identifiers of the threads that run an application task now.
    [[nodiscard]] static std::vector<unsigned long> Running();
    _FwXTaskRunScope(const _FwXTaskRunScope&) = delete;
    _FwXTaskRunScope& operator=(const _FwXTaskRunScope&) = delete;

private:
    _FwWaitSlot* const slot_;
};

}  // namespace velmor
