#pragma once
// The task operations and their call types, and _ATaskActPreCheck: the call type of one
// requested operation for the task's present state and the calling thread, worked out
// at construction and at every Update. A pre-check has no lock: one thread at a time
// uses it (the thread that carries the request through its layers). It holds the
// task's host thread object: an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _TaskPhase;

#define VELMOR_TASK_ACT_IDS_(X) X(eStart, 0) X(eRestart, 1) X(eStop, 2) X(eCancel, 3) X(eJoin, 4)
VELMOR_ENUM_CLASS(_EATaskActID, int, VELMOR_TASK_ACT_IDS_)
#undef VELMOR_TASK_ACT_IDS_

#define VELMOR_TASK_ACT_CTIDS_(X) X(eNA, -1) X(eIgnore, 0) X(eSyncOP, 1) X(eASyncOP, 2)
VELMOR_ENUM_CLASS(_EATaskActCTID, int, VELMOR_TASK_ACT_CTIDS_)
#undef VELMOR_TASK_ACT_CTIDS_

// The facts of the task's host thread that the rules read, taken at one evaluation.
struct _HostThreadFacts {
    bool bOwn = false;       // the host thread is the calling thread
    bool bJoinable = false;  // own, or neither the start-up nor the main thread
};

// The rules: the call type of op_ for a task in state_ (an _ETaskState value) whose
// host thread shows facts_. Reports a rule set reached outside its class (VFE_00184..6).
[[nodiscard]] _EATaskActCTID _ATaskActRules(int state_, _EATaskActID op_, const _HostThreadFacts& facts_);

class _ATaskActPreCheck : public _AbsSlotsObject {
public:
    // An invalid pre-check; _Construct makes it one.
    _ATaskActPreCheck() noexcept = default;
    // Stores the arguments and evaluates once (tskState_ null: refused, cleaned up).
    void _Construct(_EATaskActID taskOpID_, std::shared_ptr<_TaskPhase> tskState_, nanobind::handle dhThrd_,
                    nanobind::handle bEnclHThrd_, bool bReportErr_ = true);

    // Re-evaluates against the state of this moment and stores the answer; a given
    // operation replaces the held one. eNA, stored or not: after clean-up (nothing
    // stored), without a task state (stored). A not-applicable answer is reported
    // (VUE_00012, non-fatal) when bReportErr_ says so. Blocks on the state's mutex.
    _EATaskActCTID Update(std::optional<_EATaskActID> taskOpID_ = std::nullopt, bool bReportErr_ = true);

    [[nodiscard]] bool isLive() const noexcept { return tst_ != nullptr; }
    [[nodiscard]] std::optional<_EATaskActID> taskOpID() const noexcept { return id_; }
    [[nodiscard]] std::optional<_EATaskActCTID> callType() const noexcept { return idct_; }
    [[nodiscard]] bool Is(_EATaskActCTID ct_) const noexcept { return idct_ == ct_; }
    [[nodiscard]] const nanobind::object& _enclosingFlag() const noexcept { return bE_; }

    // Whether hostThrd_ is a host thread other than the calling one and the start-up thread.
    [[nodiscard]] static bool IsJoinableHostThread(nanobind::handle hostThrd_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Leaves the state object and the thread to their owners.
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }
    // The operation's and the call type's member names; none without an operation.
    [[nodiscard]] std::optional<std::string> _ToText() const;

private:
    nanobind::object bE_;                       // stored as given; no decision reads it
    std::optional<_EATaskActID> id_;
    nanobind::object dht_;                      // borrowed from the task
    std::shared_ptr<_TaskPhase> tst_;           // borrowed from the task
    std::optional<_EATaskActCTID> idct_;
};

}  // namespace velmor
