#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/msgconsts.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>

namespace velmor {
namespace {

// The single-id rule of clusters and labels: a member of the own enumeration whatever
// it is, else an integer (a member of any integer enumeration included) from the
// application's lower bound up.
bool IsValidGroupMember(const _MsgID& id_, _EMsgIDKind ownKind_, long long lowerBound_) {
    if (id_.kind() == ownKind_)
        return true;
    return id_.isInteger() && id_.value() >= lowerBound_;
}

// The list rule shared by the three checks; sets text_ for a list that is not allowed.
template <class Single>
bool JudgeIDs(const _MsgID& anID_, bool bAllowAsList_, std::string& text_, Single single_) {
    const std::vector<_MsgID>* items = anID_.items();
    if (items == nullptr)
        return single_(anID_);
    if (!bAllowAsList_) {
        text_ = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_Shared_TID_004), _MsgIDText(anID_));
        return false;
    }
    return !items->empty() && std::all_of(items->begin(), items->end(), single_);
}

bool IsDontCareLabel(const _MsgID& id_) {
    return id_.As<_EMessageLabel>() == _EMessageLabel::eLDontCare;
}

}  // namespace

bool _SubsysMsgUtil::IsValidClusterID(const _MsgID& anID_, bool bAllowAsList_) {
    const long long lowerBound = _GetXmsgPredefinedIDs().minUserDefinedID;
    std::string text;
    if (JudgeIDs(anID_, bAllowAsList_, text, [lowerBound](const _MsgID& id) {
            return IsValidGroupMember(id, _EMsgIDKind::eCluster, lowerBound);
        }))
        return true;
    if (text.empty())
        text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SubsysMsgUtil_TID_003), _MsgIDText(anID_));
    logapi::_LogErrorEC(_EFwErrorCode::UE_00137, text);
    return false;
}

namespace {

bool JudgeLabelIDs(const _MsgID& anID_, bool bAllowAsList_, std::string& text_) {
    const long long lowerBound = _GetXmsgPredefinedIDs().minUserDefinedID;
    return JudgeIDs(anID_, bAllowAsList_, text_, [lowerBound](const _MsgID& id) {
        return IsValidGroupMember(id, _EMsgIDKind::eLabel, lowerBound);
    });
}

}  // namespace

bool _SubsysMsgUtil::IsLabelIDAccepted(const _MsgID& anID_, bool bAllowAsList_) {
    std::string text;
    return JudgeLabelIDs(anID_, bAllowAsList_, text);
}

bool _SubsysMsgUtil::IsValidLabelID(const _MsgID& anID_, bool bAllowAsList_, const _MsgID& grpIDCalledFor_) {
    std::string text;
    if (JudgeLabelIDs(anID_, bAllowAsList_, text))
        return true;
    if (text.empty()) {
        const std::string clusterPart =
            grpIDCalledFor_.isNone()
                ? std::string()
                : _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SubsysMsgUtil_TID_001), _MsgIDText(grpIDCalledFor_));
        text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SubsysMsgUtil_TID_002), clusterPart,
                           _MsgIDText(anID_));
    }
    logapi::_LogErrorEC(_EFwErrorCode::UE_00138, text);
    return false;
}

bool _SubsysMsgUtil::IsValidPeerID(const _MsgID& anID_, bool bAllowAsList_, bool bSender_) {
    std::string text;
    if (JudgeIDs(anID_, bAllowAsList_, text, [bSender_](const _MsgID& id) { return IsValidTaskID(id, bSender_); }))
        return true;
    if (text.empty())
        text = _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_SubsysMsgUtil_TID_004), _MsgIDText(anID_));
    logapi::_LogErrorEC(_EFwErrorCode::UE_00139, text);
    return false;
}

_MessageCluster::_MessageCluster(const _MsgID& clrID_, const _MsgID& lblID_) {
    if (!_SubsysMsgUtil::IsValidClusterID(clrID_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00555);
        return;
    }
    if (lblID_.isNone()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00556);
        return;
    }
    std::vector<_MsgID> labels;
    if (const std::vector<_MsgID>* items = lblID_.items()) {
        if (items->empty()) {
            vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00557);
            return;
        }
        labels = *items;
    } else {
        labels.push_back(lblID_);
    }
    if (!_SubsysMsgUtil::IsValidLabelID(lblID_, true, clrID_)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00558);
        return;
    }
    if (std::any_of(labels.begin(), labels.end(), IsDontCareLabel)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00559);
        return;
    }
    c_ = clrID_;
    al_ = std::move(labels);
}

bool _MessageCluster::IsMember(const _MsgID& lblID_) const {
    if (!isValid() || !_SubsysMsgUtil::IsValidLabelID(lblID_, true, *c_))
        return false;
    if (const std::vector<_MsgID>* items = lblID_.items())
        return std::all_of(items->begin(), items->end(), [this](const _MsgID& id) { return Contains(id); });
    return Contains(lblID_);
}

bool _MessageCluster::UpdateCluster(const _MsgID& lblID_) {
    if (!isValid() || !_SubsysMsgUtil::IsValidLabelID(lblID_, true, *c_))
        return false;
    const std::vector<_MsgID> single{lblID_};
    const std::vector<_MsgID>* items = lblID_.isList() ? lblID_.items() : &single;
    for (const _MsgID& id : *items) {
        if (IsDontCareLabel(id))
            return false;
        if (!Contains(id))
            al_->push_back(id);
    }
    return true;
}

std::optional<std::string> _MessageCluster::_ToText(const std::string& className_) const {
    if (!isValid())
        return std::nullopt;
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eMessageCluster_ToString_01), className_, clusterName(),
                       _MsgIDListRepr(*al_));
}

void _MessageCluster::_CleanUp() {
    cleaned_->store(true, std::memory_order_release);
    al_.reset();
    c_.reset();
}

}  // namespace velmor
