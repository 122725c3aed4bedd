#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp_backlog.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_msg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routecard.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <algorithm>

namespace nb = nanobind;

namespace velmor {

void _LogDispReports(const _DispReports& reports_) {
    for (const _DispReport& r : reports_) {
        if (r.kind == _DispReport::_EKind::eError)
            logapi::_LogErrorEC(*r.code, r.text);
        else
            logapi::_LogWarning(r.text);
    }
}

std::string _DispText(_EFwPhraseID id_, const std::vector<nb::object>& values_) {
    const std::string text = _FwTDbCore::GetText(id_);
    nb::tuple args = nb::borrow<nb::tuple>(_PyChecked(PyTuple_New(static_cast<Py_ssize_t>(values_.size()))));
    for (std::size_t i = 0; i < values_.size(); ++i)
        PyTuple_SET_ITEM(args.ptr(), static_cast<Py_ssize_t>(i), nb::object(values_[i]).release().ptr());
    return _PyText(_PyStr(text).attr("format")(*args));
}

void _DispWarnLost(_DispReports& reports_, const std::vector<long long>& receivers_, nb::handle uid_, nb::handle header_,
                  std::optional<long long> refusedInRow_) {
    if (receivers_.empty())
        return;
    const nb::str ids(_JoinTaskIDs(receivers_).c_str());
    const nb::object uid = nb::borrow(uid_);
    const nb::object header = nb::borrow(header_);
    std::string text = refusedInRow_
                           ? _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_004, {nb::int_(*refusedInRow_), ids, uid, header})
                           : _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_013, {ids, header, uid});
    reports_.push_back({_DispReport::_EKind::eWarning, std::nullopt, std::move(text)});
}

void _DispWarnStopped(_DispReports& reports_, nb::handle receiver_, nb::handle uid_, nb::handle header_) {
    reports_.push_back({_DispReport::_EKind::eWarning, std::nullopt,
                        _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_002,
                                  {nb::borrow(receiver_), nb::borrow(header_), nb::borrow(uid_)})});
}

void _DispWarnLostQueued(const std::deque<_FwFifoEntry>& entries_, nb::handle receiver_) {
    _DispReports reports;
    for (const _FwFifoEntry& entry : entries_) {
        const std::shared_ptr<_ARBackLogItem> item = _BackLogItemOf(entry);
        if (!item || item->_msgUID().is_none())
            continue;
        nb::object header = nb::none();
        try {
            if (const nb::object msg = item->_message(); !msg.is_none())
                header = _MsgAnswers(msg).header();  // a plain message asked in C++
        } catch (nb::python_error& e) {
            // A rebuild that raises leaves the line without a header, not the task's end unfinished.
            e.discard_as_unraisable("_SvcDispatcher: rebuilding a message its receiver stopped with");
        }
        _DispWarnStopped(reports, receiver_, item->_msgUID(), header);
    }
    _LogDispReports(reports);
}

std::optional<long long> _DispTargetTaskID(const _DispatchTarget& target_) {
    return target_._validTaskID();
}

std::string _JoinTaskIDs(const std::vector<long long>& ids_) {
    const std::string sep = _FwTDbCore::GetText(_EFwPhraseID::eMisc_Shared_FmtStr_027);
    std::string res;
    for (const long long id : ids_)
        res += (res.empty() ? "" : sep) + std::to_string(id);
    return res;
}

// ---- Retry map.

namespace {

_DispRetryCounts::iterator FindRetryCount(_DispRetryCounts& map_, long long agentTID_) {
    return std::find_if(map_.begin(), map_.end(), [agentTID_](const auto& e_) { return e_.first == agentTID_; });
}

}  // namespace

bool _DeliveryRetryMap::_IsThresholdReached(std::optional<long long> agentTID_) const {
    const std::optional<long long> n = agentTID_ ? _CountOf(*agentTID_) : std::nullopt;
    return n && mr_ && *n >= *mr_;
}

std::optional<long long> _DeliveryRetryMap::_CountOf(long long agentTID_) const {
    if (!map_)
        return std::nullopt;
    for (const auto& [id, n] : *map_)
        if (id == agentTID_)
            return n;
    return std::nullopt;
}

bool _DeliveryRetryMap::_UpdateMap(std::optional<long long> agentTID_, bool bWarn_, _DispReports* sink_) {
    if (!agentTID_ || !mr_)
        return false;
    if (!map_)
        map_.emplace();
    long long n = 1;
    if (auto it = FindRetryCount(*map_, *agentTID_); it != map_->end())
        n = ++it->second;
    else
        map_->emplace_back(*agentTID_, n);
    if (bWarn_ && n == *mr_) {
        _DispReport warning{_DispReport::_EKind::eWarning, std::nullopt,
                            _DispText(_EFwPhraseID::eLogMsg_SvcDispatcher_TID_012, {nb::int_(*mr_), nb::int_(*agentTID_)})};
        if (sink_)
            sink_->push_back(std::move(warning));
        else
            _LogDispReports({warning});
    }
    return n >= *mr_;
}

std::optional<std::vector<long long>> _DeliveryRetryMap::_UpdateMapByList(const std::vector<long long>& lstTasks_) {
    if (!map_)
        return std::nullopt;
    std::erase_if(*map_, [&](const auto& e_) { return std::find(lstTasks_.begin(), lstTasks_.end(), e_.first) == lstTasks_.end(); });
    std::vector<long long> reached;
    for (auto& [id, n] : *map_)
        if (++n >= mr_.value_or(0))
            reached.push_back(id);
    if (reached.empty())
        return std::nullopt;
    return reached;
}

void _DeliveryRetryMap::EraseCount(long long agentTID_) {
    if (auto it = FindRetryCount(*map_, agentTID_); it != map_->end())
        map_->erase(it);
}

void _DeliveryRetryMap::_CleanUp() {
    map_.reset();
    mr_.reset();
}

// ---- Back-log item.

_DispBackLogItem::_DispBackLogItem(bool bXMsg_, long long msgUID_, nb::object msgDump_, _DispTargets lstDispTgt_,
                                   _DispRetryCounts retryMap_, nb::object pldDump_, nb::object bCustomPL_,
                                   nb::object customDesCB_)
    : rc_(1),
      rm_(std::make_shared<_DeliveryRetryMap>(kMaxRetryCount, std::move(retryMap_))),
      m_(nb::none()),
      at_(std::move(lstDispTgt_)),
      bc_(std::move(bCustomPL_)),
      bx_(bXMsg_),
      uid_(msgUID_),
      dm_(std::move(msgDump_)),
      dp_(std::move(pldDump_)),
      cb_(std::move(customDesCB_)) {}

nb::object _DispBackLogItem::_message(_DispReports* sink_) {
    if (!uid_)
        return nb::none();
    if (m_.is_none())
        m_ = _SvcDispatcher::_DeserializeMsg(*bx_, nb::int_(*uid_), dm_, dp_, bc_, cb_, sink_);
    return m_;
}

std::optional<_DispTargets> _DispBackLogItem::_UpdateDispTargetList(_DispTargets lstDispTgt_) {
    std::vector<long long> ids;
    for (const std::shared_ptr<_DispatchTarget>& t : lstDispTgt_)
        if (const std::optional<long long> id = t ? _DispTargetTaskID(*t) : std::nullopt)
            ids.push_back(*id);
    const std::optional<std::vector<long long>> reached = rm_ ? rm_->_UpdateMapByList(ids) : std::nullopt;
    std::optional<_DispTargets> res;
    if (reached) {
        res.emplace();
        std::erase_if(lstDispTgt_, [&](const std::shared_ptr<_DispatchTarget>& t_) {
            const std::optional<long long> id = t_ ? _DispTargetTaskID(*t_) : std::nullopt;
            if (!id || std::find(reached->begin(), reached->end(), *id) == reached->end())
                return false;
            res->push_back(t_);
            return true;
        });
    }
    at_.reset();
    if (!lstDispTgt_.empty())
        at_.emplace(std::move(lstDispTgt_));
    return res;
}

bool _DispBackLogItem::_UpdateRetryCounter(_DispTargets lstDispTgt_) {
    const long long before = rc_.value_or(0);
    rc_ = before + 1;
    at_ = std::move(lstDispTgt_);
    return before >= kMaxRetryCount;
}

void _DispBackLogItem::_CleanUp() {
    if (!dm_.is_valid() || dm_.is_none())
        return;
    if (!m_.is_none()) {
        if (!dp_.is_none())
            (void)m_.attr("AttachPayload")(nb::none());  // the shared payload is not the message's to release
        (void)m_.attr("CleanUp")();
        m_ = nb::none();
    }
    dp_ = nb::none();
    dm_ = nb::none();
    at_.reset();
    if (rm_) {
        rm_->CleanUp();
        rm_.reset();
    }
    bx_.reset();
    cb_ = nb::none();
    rc_.reset();
    uid_.reset();
}

}  // namespace velmor
