#pragma once
// The summary of a supervision pass that the main service keeps from cycle to cycle.
// No lock: it belongs to the main service's thread.
#include <optional>
#include <string>

namespace velmor {

class _TlbSummary {
public:
    [[nodiscard]] int unchangedCounter() const noexcept { return c_; }
    [[nodiscard]] const std::optional<std::string>& lifeSignAlarmReport() const noexcept { return rl_; }
    void lifeSignAlarmReport(std::optional<std::string> val_) { rl_ = std::move(val_); }
    [[nodiscard]] long long numTasks() const noexcept { return nt_; }
    void numTasks(long long val_) noexcept { nt_ = val_; }
    [[nodiscard]] long long numRunningTasks() const noexcept { return nrt_; }
    void numRunningTasks(long long val_) noexcept { nrt_ = val_; }
    [[nodiscard]] long long numXTasks() const noexcept { return nxt_; }
    void numXTasks(long long val_) noexcept { nxt_ = val_; }
    [[nodiscard]] long long numRunningXTasks() const noexcept { return nrxt_; }
    void numRunningXTasks(long long val_) noexcept { nrxt_ = val_; }
    [[nodiscard]] long long numCoreTasks() const noexcept { return nt_ - nxt_; }
    [[nodiscard]] long long numRunningCoreTasks() const noexcept { return nrt_ - nrxt_; }

    // The four counts decide; the unchanged counter and the report do not.
    [[nodiscard]] bool operator==(const _TlbSummary& rhs_) const noexcept {
        return nt_ == rhs_.nt_ && nxt_ == rhs_.nxt_ && nrt_ == rhs_.nrt_ && nrxt_ == rhs_.nrxt_;
    }

    // Takes over the counts of rhs_ when they differ, else counts one more unchanged pass.
    void _Update(const _TlbSummary& rhs_) noexcept {
        if (*this == rhs_) {
            ++c_;
            return;
        }
        c_ = 0;
        nt_ = rhs_.nt_;
        nxt_ = rhs_.nxt_;
        nrt_ = rhs_.nrt_;
        nrxt_ = rhs_.nrxt_;
    }

private:
    int c_ = 0;
    std::optional<std::string> rl_;
    long long nt_ = 0;
    long long nrt_ = 0;
    long long nxt_ = 0;
    long long nrxt_ = 0;
};

}  // namespace velmor
