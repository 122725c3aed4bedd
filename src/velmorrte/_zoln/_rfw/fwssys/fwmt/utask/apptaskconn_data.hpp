#pragma once
// The record an app-task connection keeps of the framework task that drives its
// application task: identity, profile, host thread, send operator, state object and
// the execution state mapped from it. The record has no lock of its own: its owner,
// the connection, reads and writes it only while holding its data mutex. It holds
// Python objects: use and release it on an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskdefs.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

enum class _EFwErrorCode : int;
class _IMsgSender;
class _TaskEmblem;

// The execution state of an application task for the state of its framework task;
// eUTInitialized when there is no state.
[[nodiscard]] _EUTaskXState _UTaskXStateOf(std::optional<_ETaskState> st_) noexcept;

// What a refused step of the record would report (the caller reports it, after it
// gave its lock back); none for a silent refusal or success.
struct _UTConnVerdict {
    bool bOK = false;
    std::optional<_EFwErrorCode> report = std::nullopt;
};

class _UTConnData {
public:
    _UTConnData() = default;
    ~_UTConnData();
    _UTConnData(const _UTConnData&) = delete;
    _UTConnData& operator=(const _UTConnData&) = delete;

    // Binds the record once; a refusal stores nothing. The emblem's identity is read
    // through its face.
    [[nodiscard]] _UTConnVerdict _SetData(nanobind::handle tskBadge_, nanobind::handle fwtPrf_, nanobind::handle dhThrd_,
                                          nanobind::handle sndOperator_);
    // The same for an emblem no Python class stands in for: its identity read in C++.
    [[nodiscard]] _UTConnVerdict _SetData(const std::shared_ptr<_TaskEmblem>& emblem_, nanobind::handle fwtPrf_,
                                          nanobind::handle dhThrd_, nanobind::handle sndOperator_);
    // Stores the state object tskState_ (null: not a _TaskPhase) and derives the
    // execution state from it.
    [[nodiscard]] _UTConnVerdict _UpdateXState(std::shared_ptr<_TaskPhase> tskState_);
    // Releases the profile and drops every field; a second call does nothing.
    void CleanUp();
    // Hands over the references to the driver's profile, host thread and send operator,
    // for the caller to drop once it has given its locks back; the identity and the state
    // stay. For an application task let go: the profile and the send operator name its
    // connection, which would otherwise keep itself and the driver for ever.
    [[nodiscard]] std::array<nanobind::object, 3> TakeDriverRefs() noexcept;

    [[nodiscard]] bool isReleased() const noexcept { return released_; }
    [[nodiscard]] bool isMsgXTask() const noexcept { return bM_; }
    [[nodiscard]] std::optional<long long> dtaskUID() const noexcept { return tid_; }
    [[nodiscard]] const std::optional<std::string>& dtaskName() const noexcept { return tn_; }
    [[nodiscard]] std::optional<_EUTaskXState> utaskXState() const noexcept { return xst_; }
    [[nodiscard]] nanobind::object dtaskPyThread() const { return dht_; }
    [[nodiscard]] std::shared_ptr<_TaskPhase> _dtaskPhase() const { return st_; }
    [[nodiscard]] nanobind::object _msgOperator() const { return sndOp_; }
    // The send operator's C++ side (its thread-kind driver or its runnable), found once
    // at binding; empty for an operator of any other kind, or once its face is let go.
    [[nodiscard]] std::shared_ptr<_IMsgSender> _msgSender() const noexcept { return sndSender_.lock(); }

private:
    // What the binding stores of the emblem; no uid refuses it.
    struct Ids {
        std::optional<long long> uid;
        std::optional<std::string> name;
        bool bXTask = false;
    };
    // The checks and the store, in the order of their reports; ids_ is read last.
    [[nodiscard]] _UTConnVerdict Bind(const _TaskEmblem* emblem_, nanobind::handle fwtPrf_, nanobind::handle dhThrd_,
                                      nanobind::handle sndOperator_, const std::function<Ids()>& ids_);
    void DropPyRefs() noexcept;

    bool released_ = false;
    bool bM_ = false;
    std::shared_ptr<_TaskPhase> st_;
    std::optional<_EUTaskXState> xst_;
    nanobind::object tp_;
    std::optional<long long> tid_;
    std::optional<std::string> tn_;
    nanobind::object sndOp_;
    std::weak_ptr<_IMsgSender> sndSender_;  // weak: the face sndOp_ owns the object
    nanobind::object dht_;
};

}  // namespace velmor
