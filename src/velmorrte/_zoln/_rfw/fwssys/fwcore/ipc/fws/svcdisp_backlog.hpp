#pragma once
// The dispatcher's bookkeeping of deliveries that did not succeed at once: the retry
// map (failed deliveries per receiver task id, with a limit) and the back-log item (one
// undelivered message in serialised form with the receivers still to serve). Neither
// takes a lock: the dispatcher uses both under its delivery-data mutex only. Reports
// are collected, so that the dispatcher logs them once it has given that mutex back.
// Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_entry.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

class _DispatchTarget;
enum class _EFwPhraseID : int;

// One report of a delivery, logged later in the order collected.
struct _DispReport {
    enum class _EKind : unsigned char { eWarning, eError };
    _EKind kind;
    std::optional<_EFwErrorCode> code;
    std::string text;
};
using _DispReports = std::vector<_DispReport>;
void _LogDispReports(const _DispReports& reports_);

using _DispRetryCounts = std::vector<std::pair<long long, long long>>;  // task id, count; in insertion order

class _DeliveryRetryMap : public _AbsSlotsObject {
public:
    explicit _DeliveryRetryMap(long long maxRetry_, std::optional<_DispRetryCounts> map_ = std::nullopt)
        : mr_(maxRetry_), map_(std::move(map_)) {}

    [[nodiscard]] bool _IsThresholdReached(std::optional<long long> agentTID_) const;
    // Counts one failure; true when the count is at or above the limit. Reaching the
    // limit exactly warns (into sink_ when given, else at once) when bWarn_.
    [[nodiscard]] bool _UpdateMap(std::optional<long long> agentTID_, bool bWarn_ = true, _DispReports* sink_ = nullptr);
    // Keeps the listed ids only and counts one failure for each; those now at or above
    // the limit, none for none. Nothing without a map.
    [[nodiscard]] std::optional<std::vector<long long>> _UpdateMapByList(const std::vector<long long>& lstTasks_);
    // Every push that reaches a receiver asks; the map is nearly always empty.
    void _RemoveTask(std::optional<long long> agentTID_) {
        if (agentTID_ && map_ && !map_->empty())
            EraseCount(*agentTID_);
    }
    // The id's count; none when not counted.
    [[nodiscard]] std::optional<long long> _CountOf(long long agentTID_) const;
    [[nodiscard]] std::optional<_DispRetryCounts> _counts() const { return map_; }
    [[nodiscard]] std::optional<long long> _limit() const noexcept { return mr_; }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override;

private:
    void EraseCount(long long agentTID_);

    std::optional<long long> mr_;
    std::optional<_DispRetryCounts> map_;
};

using _DispTargets = std::vector<std::shared_ptr<_DispatchTarget>>;

class _DispBackLogItem : public _AbsSlotsObject {
public:
    static constexpr long long kMaxRetryCount = 3;

    _DispBackLogItem(bool bXMsg_, long long msgUID_, nanobind::object msgDump_, _DispTargets lstDispTgt_,
                     _DispRetryCounts retryMap_, nanobind::object pldDump_, nanobind::object bCustomPL_,
                     nanobind::object customDesCB_);

    [[nodiscard]] bool _isMaxRetryCountReached() const noexcept { return rc_ && *rc_ >= kMaxRetryCount; }
    // Rebuilt on the first read and kept; None when it cannot be rebuilt (reported, into
    // sink_ when given) or after clean-up.
    [[nodiscard]] nanobind::object _message(_DispReports* sink_ = nullptr);
    [[nodiscard]] std::optional<long long> _msgUID() const noexcept { return uid_; }
    [[nodiscard]] std::shared_ptr<_DeliveryRetryMap> _retryMap() const noexcept { return rm_; }
    [[nodiscard]] std::optional<long long> _retryCount() const noexcept { return rc_; }
    [[nodiscard]] const std::optional<_DispTargets>& _dispatchTargets() const noexcept { return at_; }
    [[nodiscard]] nanobind::object _msgDump() const { return dm_; }
    [[nodiscard]] nanobind::object _pldDump() const { return dp_; }
    [[nodiscard]] nanobind::object _bCustomPayload() const { return bc_; }
    [[nodiscard]] nanobind::object _customDesCallback() const { return cb_; }

    // With the targets still waiting: counts one failed delivery for each, takes those
    // that reached the limit out of lstDispTgt_ and answers them (none for none); the
    // item keeps what remains of lstDispTgt_ (none when empty).
    [[nodiscard]] std::optional<_DispTargets> _UpdateDispTargetList(_DispTargets lstDispTgt_);
    [[nodiscard]] bool _UpdateRetryCounter(_DispTargets lstDispTgt_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return {}; }

private:
    std::optional<long long> rc_;
    std::shared_ptr<_DeliveryRetryMap> rm_;
    nanobind::object m_;
    std::optional<_DispTargets> at_;
    nanobind::object bc_;
    std::optional<bool> bx_;
    std::optional<long long> uid_;
    nanobind::object dm_;
    nanobind::object dp_;
    nanobind::object cb_;
};

// The agent task id of a target: its agent's id while the target is valid, else none.
[[nodiscard]] std::optional<long long> _DispTargetTaskID(const _DispatchTarget& target_);
// The ids joined into one text with the dispatcher's separator.
[[nodiscard]] std::string _JoinTaskIDs(const std::vector<long long>& ids_);
// The warning that names the message uid_ (its header header_) lost for receivers_, none
// for none: receivers that refused refusedInRow_ deliveries in a row when given, else
// receivers it could not be pushed to.
void _DispWarnLost(_DispReports& reports_, const std::vector<long long>& receivers_, nanobind::handle uid_,
                   nanobind::handle header_, std::optional<long long> refusedInRow_ = std::nullopt);
// The warning that names the message uid_ (its header header_) lost for receiver_, a task
// that stopped before taking it: before the push, or with the message still queued.
void _DispWarnStopped(_DispReports& reports_, nanobind::handle receiver_, nanobind::handle uid_, nanobind::handle header_);
// Logs the warning above for each message that entries_, the entries of receiver_'s
// external queue, still held when the task stopped; an entry that is no delivered
// message goes unnamed. Rebuilds each message for its header: a failed rebuild is
// reported as at a delivery, one that raises as unraisable, and the line has no header.
void _DispWarnLostQueued(const std::deque<_FwFifoEntry>& entries_, nanobind::handle receiver_);
// The text of id_ filled by position with str() of each value, as the host formats it.
[[nodiscard]] std::string _DispText(_EFwPhraseID id_, const std::vector<nanobind::object>& values_);

}  // namespace velmor
