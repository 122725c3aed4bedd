#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclusterpairs.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/annotations.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace velmor {
namespace {

using _ClusterPtr = std::shared_ptr<_MessageCluster>;

// The table: absent until the first cluster, dropped again by de-injection. Keys are
// the clusters' integer values, so a member and a plain integer name one cluster.
struct _ClusterTable {
    std::mutex mtx;  // leaf: guards the members below and the label lists of the stored clusters
    bool bExists VELMOR_GUARDED_BY(mtx) = false;
    std::vector<_ClusterPtr> order VELMOR_GUARDED_BY(mtx);
    std::unordered_map<long long, _ClusterPtr> byID VELMOR_GUARDED_BY(mtx);
    // The stored clusters' application pairs: written under mtx, read without it.
    _ClusterPairIndex pairs;

    [[nodiscard]] _ClusterPtr Find(const _MsgID& clrID_) VELMOR_REQUIRES(mtx) {
        const _ClusterPtr* stored = Stored(clrID_);
        return stored ? *stored : nullptr;
    }
    // The same without a count taken, for a question asked within the hold.
    [[nodiscard]] const _MessageCluster* FindIn(const _MsgID& clrID_) VELMOR_REQUIRES(mtx) {
        const _ClusterPtr* stored = Stored(clrID_);
        return stored ? stored->get() : nullptr;
    }

private:
    [[nodiscard]] const _ClusterPtr* Stored(const _MsgID& clrID_) VELMOR_REQUIRES(mtx) {
        if (!bExists)
            return nullptr;
        const auto it = byID.find(clrID_.value());
        return it == byID.end() ? nullptr : &it->second;
    }
};

// A stored cluster's labels that are integers within 64 bits, which a plain label equals by
// value, into the index of application pairs.
void IndexLabels(_ClusterTable& table_, const _MsgID& clrID_, const _MessageCluster& cluster_) VELMOR_REQUIRES(table_.mtx) {
    const auto& labels = cluster_.labels();
    if (!labels)
        return;
    const std::shared_ptr<const std::atomic<bool>> cleaned = cluster_.cleanedFlag();
    for (const _MsgID& l : *labels)
        if (l.isInteger() && l.kind() != _EMsgIDKind::eBigInt)
            table_.pairs.Add(clrID_.value(), l.value(), cleaned);
}

inline _ClusterTable& Table() {
    static _ClusterTable* table = new _ClusterTable();  // kept for the process: clusters outlive any static order
    return *table;
}

void Report(_EFwErrorCode code_, const std::string& text_) {
    logapi::_LogErrorEC(code_, text_);
}

void ReportUndefined(const _MsgID& clrID_) {
    Report(_EFwErrorCode::UE_00123, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MsgClusterMap_TID_001), _MsgIDText(clrID_)));
}

// The labels a label argument stands for: the items of a list, else the one id.
std::vector<_MsgID> LabelsOf(const _MsgID& lblID_) {
    if (const std::vector<_MsgID>* items = lblID_.items())
        return *items;
    return {lblID_};
}

bool HoldsAll(const _MessageCluster& cluster_, const std::vector<_MsgID>& labels_) {
    const auto& held = cluster_.labels();
    if (!held)
        return false;
    return std::all_of(labels_.begin(), labels_.end(),
                       [&held](const _MsgID& l) { return std::find(held->begin(), held->end(), l) != held->end(); });
}

bool IsDontCareLabel(const _MsgID& id_) {
    return id_.As<_EMessageLabel>() == _EMessageLabel::eLDontCare;
}

// Extends a stored cluster under the table's lock; pre-checked labels make the
// cluster's own checks silent.
bool Extend(_MessageCluster& cluster_, const _MsgID& lblID_) {
    if (cluster_.IsMember(lblID_))
        return true;
    return cluster_.UpdateCluster(lblID_);
}

}  // namespace

bool _MsgClusterMap::IsDefinedCluster(const _MsgID& clrID_, bool bIgnoreUndefined_) {
    if (!_SubsysMsgUtil::IsValidClusterID(clrID_))
        return false;
    bool bDefined = false;
    {
        _ClusterTable& table = Table();
        std::lock_guard lock(table.mtx);
        bDefined = table.Find(clrID_) != nullptr;
    }
    if (!bDefined && !bIgnoreUndefined_)
        ReportUndefined(clrID_);
    return bDefined;
}

bool _MsgClusterMap::IsClusterMember(const _MsgID& clrID_, const _MsgID& lblID_, bool bAllowAsListOfLabels_,
                                     bool bReportError_) {
    // One hold finds the cluster and, for a label its check accepts, asks its labels; the
    // reports come after it, in the steps' order: the undefined cluster, then the label's
    // own check. A de-injection racing the question answers as if it came just after it.
    if (!_SubsysMsgUtil::IsValidClusterID(clrID_))
        return false;
    const bool bLabelAccepted = _SubsysMsgUtil::IsLabelIDAccepted(lblID_, bAllowAsListOfLabels_);
    _ClusterTable& table = Table();
    bool bDefined = false;
    bool bMember = false;
    {
        std::lock_guard lock(table.mtx);
        const _MessageCluster* cluster = table.FindIn(clrID_);
        bDefined = cluster != nullptr;
        bMember = bDefined && bLabelAccepted && cluster->IsMember(lblID_);
    }
    if (!bDefined) {
        if (bReportError_)
            ReportUndefined(clrID_);
        return false;
    }
    if (!bLabelAccepted)
        return _SubsysMsgUtil::IsValidLabelID(lblID_, bAllowAsListOfLabels_, clrID_);  // reports, and answers no
    if (!bMember && bReportError_)
        Report(_EFwErrorCode::UE_00125, _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MsgClusterMap_TID_005),
                                                    _MsgIDText(lblID_), _MsgIDText(clrID_)));
    return bMember;
}

bool _MsgClusterMap::IsAppClusterMember(long long clrID_, long long lblID_) {
    return Table().pairs.Holds(clrID_, lblID_);
}

std::shared_ptr<_MessageCluster> _MsgClusterMap::GetCluster(const _MsgID& clrID_) {
    if (!IsDefinedCluster(clrID_))
        return nullptr;
    _ClusterTable& table = Table();
    std::lock_guard lock(table.mtx);
    return table.Find(clrID_);
}

std::vector<std::shared_ptr<_MessageCluster>> _MsgClusterMap::GetAllClusters(const _MsgID& lblID_,
                                                                            bool bAllowAsListOfLabels_) {
    if (!_SubsysMsgUtil::IsValidLabelID(lblID_, bAllowAsListOfLabels_))
        return {};
    const std::vector<_MsgID> wanted = LabelsOf(lblID_);
    std::vector<_ClusterPtr> found;
    _ClusterTable& table = Table();
    std::lock_guard lock(table.mtx);
    for (const _ClusterPtr& cluster : table.order)
        if (HoldsAll(*cluster, wanted))
            found.push_back(cluster);
    return found;
}

std::shared_ptr<_MessageCluster> _MsgClusterMap::UpdateCluster(const _MsgID& clrID_, const _MsgID& lblID_,
                                                              bool bAllowAsListOfLabels_, bool bIgnoreDontCare_) {
    if (!_SubsysMsgUtil::IsValidClusterID(clrID_))
        return nullptr;
    if (clrID_.As<_EMessageCluster>() == _EMessageCluster::eCDontCare) {
        if (!bIgnoreDontCare_)
            Report(_EFwErrorCode::UE_00127, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MsgClusterMap_TID_003));
        return nullptr;
    }
    if (!_SubsysMsgUtil::IsValidLabelID(lblID_, bAllowAsListOfLabels_, clrID_))
        return nullptr;
    const std::vector<_MsgID> labels = LabelsOf(lblID_);
    if (std::any_of(labels.begin(), labels.end(), IsDontCareLabel)) {
        if (!bIgnoreDontCare_)
            Report(lblID_.isList() ? _EFwErrorCode::UE_00129 : _EFwErrorCode::UE_00130,
                   _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MsgClusterMap_TID_004), _MsgIDText(clrID_)));
        return nullptr;
    }

    _ClusterTable& table = Table();
    _ClusterPtr created;  // built outside the lock: its construction may report
    for (;;) {
        _ClusterPtr result;
        bool bExtendFailed = false;
        {
            std::lock_guard lock(table.mtx);
            if (const _ClusterPtr stored = table.Find(clrID_)) {
                bExtendFailed = !Extend(*stored, lblID_);
                if (!bExtendFailed) {
                    IndexLabels(table, clrID_, *stored);
                    result = stored;
                }
            } else if (created) {
                table.bExists = true;
                table.order.push_back(created);
                table.byID.emplace(clrID_.value(), created);
                IndexLabels(table, clrID_, *created);
                return created;
            }
        }
        if (result || bExtendFailed) {
            if (created)
                created->CleanUp();  // lost a race to another creator, whose cluster now holds the labels
            if (bExtendFailed)
                Report(_EFwErrorCode::UE_00131,
                       _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MsgClusterMap_TID_002), _MsgIDText(clrID_),
                                   _MsgIDRepr(lblID_)));
            return result;
        }
        created = std::make_shared<_MessageCluster>(clrID_, lblID_);
        if (!created->isValid()) {
            created->CleanUp();
            return nullptr;
        }
    }
}

void _MsgClusterMap::_DepInjection(_EDepInjCmd dinjCmd_) {
    if (dinjCmd_ != _EDepInjCmd::eDeInject || _FwSSCommon::_IsSubsysMsgDisabled())
        return;
    std::vector<_ClusterPtr> dropped;
    {
        _ClusterTable& table = Table();
        std::lock_guard lock(table.mtx);
        if (!table.bExists)
            return;
        dropped.swap(table.order);
        table.byID.clear();
        table.pairs.DropAll();
        table.bExists = false;
    }
    // Clean-up may run a Python subclass's hook: never under the table's lock.
    for (const _ClusterPtr& cluster : dropped)
        cluster->CleanUp();
}

}  // namespace velmor
