#pragma once
// The message-id checks (_SubsysMsgUtil) and the message cluster (_MessageCluster).
// The checks keep no state and never enter the interpreter except to log a refusal;
// any thread may call them. A cluster has no lock: whoever shares one serialises the
// calls to it.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgids.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

class _SubsysMsgUtil {
public:
    // Each check answers whether the id (or, with bAllowAsList_, a list of them) is
    // valid; a refusal of the first three is logged (UE_00137, UE_00138, UE_00139)
    // with its text. grpIDCalledFor_ (none: no cluster) only names the cluster in
    // the label's text.
    [[nodiscard]] static bool IsValidClusterID(const _MsgID& anID_, bool bAllowAsList_ = false);
    [[nodiscard]] static bool IsValidLabelID(const _MsgID& anID_, bool bAllowAsList_ = false,
                                             const _MsgID& grpIDCalledFor_ = {});
    // IsValidLabelID's answer without its report.
    [[nodiscard]] static bool IsLabelIDAccepted(const _MsgID& anID_, bool bAllowAsList_ = false);
    [[nodiscard]] static bool IsValidPeerID(const _MsgID& anID_, bool bAllowAsList_ = false, bool bSender_ = false);
    // A single peer, or an id in the range of application or framework tasks; never logs.
    // In line: every send's header asks it of both peers. A value that is no integer fails
    // with or without the type check: the range tests take integers only.
    [[nodiscard]] static bool IsValidTaskID(const _MsgID& anID_, bool bSender_ = false, bool bDoTypeCheck_ = true) {
        (void)bDoTypeCheck_;
        if (const std::optional<_EMessagePeer> peer = anID_.As<_EMessagePeer>())
            return !bSender_ || !IsPBroadcast(*peer);
        return anID_.isInteger() && (_TaskKit::IsValidAppTaskID(anID_.value()) || _TaskKit::IsValidCoreTaskID(anID_.value()));
    }
    [[nodiscard]] static std::string StringizeID(const _MsgID& someID_) { return _MsgIDText(someID_); }
};

// A cluster id with the labels that belong to it. The label list is the cluster's own:
// it copies what it is given, so a caller's list never changes through it.
class _MessageCluster : public _AbsSlotsObject {
public:
    // Invalid (and reported by a VFE code) when an id is refused; lblID_ may be one
    // label or a list of them, none is no label.
    _MessageCluster(const _MsgID& clrID_, const _MsgID& lblID_);

    [[nodiscard]] bool isValid() const noexcept { return c_.has_value(); }
    [[nodiscard]] const std::optional<_MsgID>& clusterID() const noexcept { return c_; }
    [[nodiscard]] std::string clusterName() const { return c_ ? _MsgIDText(*c_) : std::string("None"); }
    [[nodiscard]] const std::optional<std::vector<_MsgID>>& labels() const noexcept { return al_; }

    // Whether the label (every label of a list) belongs to the cluster.
    [[nodiscard]] bool IsMember(const _MsgID& lblID_) const;
    // Adds the label (the labels of a list) not yet present; false for a don't-care
    // label, which ends a list's walk with what was added before it kept.
    [[nodiscard]] bool UpdateCluster(const _MsgID& lblID_);
    // Set by the clean-up, readable on any thread: the map's index of application pairs
    // answers for the cluster only while it stands.
    [[nodiscard]] std::shared_ptr<const std::atomic<bool>> cleanedFlag() const noexcept { return cleaned_; }

    // The text form; none for an invalid cluster.
    [[nodiscard]] std::optional<std::string> _ToText(const std::string& className_ = "_MessageCluster") const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override;
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }

private:
    [[nodiscard]] bool Contains(const _MsgID& lblID_) const {
        return std::find(al_->begin(), al_->end(), lblID_) != al_->end();
    }

    std::optional<_MsgID> c_;                   // owner's thread: the cluster id, none while invalid
    std::optional<std::vector<_MsgID>> al_;     // owner's thread: the labels in the order added
    const std::shared_ptr<std::atomic<bool>> cleaned_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace velmor
