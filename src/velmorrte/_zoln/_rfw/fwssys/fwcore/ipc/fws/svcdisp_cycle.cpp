// The dispatcher's delivery cycle on its own task thread: the back log is retried in the
// order of the messages' unique numbers, bounded per receiver and message and per
// receiver overall, and what still waits goes back for the next cycle.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svcdisp.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <utility>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

// Linear search over a plain vector, which keeps the order in which ids were added.
bool CycleHolds(const std::vector<long long>& ids_, long long id_) {
    return std::find(ids_.begin(), ids_.end(), id_) != ids_.end();
}

// A receiver that waits for several messages is listed once, at the place of its first entry.
void CycleAddOnce(std::vector<long long>& ids_, long long id_) {
    if (!CycleHolds(ids_, id_))
        ids_.push_back(id_);
}

// Null targets and targets without a task id are left out, so the answer can be shorter than
// targets_ and its positions do not match those of the targets.
std::vector<long long> CycleTaskIDs(const _DispTargets& targets_) {
    std::vector<long long> ids;
    for (const std::shared_ptr<_DispatchTarget>& t : targets_)
        if (const std::optional<long long> tid = t ? _DispTargetTaskID(*t) : std::nullopt)
            ids.push_back(*tid);
    return ids;
}

void CycleWarn(_DispReports& reports_, _EFwPhraseID id_, const std::vector<nb::object>& values_) {
    reports_.push_back({_DispReport::_EKind::eWarning, std::nullopt, _DispText(id_, values_)});
}

}  // namespace

// One delivery cycle, made anew by each _RunExecutable. Run empties the queue into items_, Retry
// serves one item, and refused_ and waiting_ gather across all items of the cycle.
class _SvcDispatcher::_Cycle {
    struct _CycleItem {
        nb::object face;  // what the input queue holds
        std::shared_ptr<_DispBackLogItem> item;
    };

public:
    // self_ is a borrowed handle: the caller must keep the Python dispatcher alive for as long as
    // the cycle exists.
    _Cycle(_SvcDispatcher& disp_, h self_) : disp_(disp_), self_(self_) {}

    // Under md_.
    bool Run() {
        // All entries are popped before the first retry, so an item that Retry puts back waits for
        // the next cycle and is not tried twice in this one.
        const long long n = static_cast<long long>(disp_.iq_->qsize().value_or(0));
        if (n < 1) {
            disp_.p_->clear();
            return Running();
        }
        for (long long i = 0; i < n; ++i) {
            nb::object face = disp_.iq_->PopNowait();
            if (!face.is_valid() || face.is_none())
                break;
            // An entry that holds no back-log item is dropped here. The face is kept beside the
            // item because the same Python object goes back into the queue later.
            if (std::shared_ptr<_DispBackLogItem> item = _FwObjectOf<_DispBackLogItem>(face))
                items_.push_back({std::move(face), std::move(item)});
        }
        if (items_.empty())
            return Running();
        // Older messages must go first, since refused_ holds back only what comes after a refusal.
        // Items queued as 7, 3, 5 are served as 3, 5, 7; one without a number counts as 0 and
        // comes first.
        std::stable_sort(items_.begin(), items_.end(), [](const _CycleItem& a_, const _CycleItem& b_) {
            return a_.item->_msgUID().value_or(0) < b_.item->_msgUID().value_or(0);
        });
        bool res = true;
        std::size_t i = 0;
        for (; i < items_.size(); ++i) {
            // Asked before each item, so that item i is still untouched on a stop and falls to the
            // loop below.
            if (!disp_._IsStillServing(self_))
                break;
            if (!Retry(items_[i])) {
                res = false;  // stopped right after a push
                // Retry has already named and cleaned up this item. With four items and a stop in
                // the second (i = 1), the loop below starts at i = 2.
                ++i;
                break;
            }
        }
        // What the stopping cycle took and did not hand on loses its message, named.
        for (; i < items_.size(); ++i) {
            const std::shared_ptr<_DispBackLogItem>& item = items_[i].item;
            const std::optional<_DispTargets>& left = item->_dispatchTargets();
            if (const std::vector<long long> ids = left ? CycleTaskIDs(*left) : std::vector<long long>(); !ids.empty()) {
                // The message is rebuilt only to name its header; when that fails, None stands in
                // for the header and the loss is still reported.
                const nb::object msg = item->_message(&reports_);
                _DispWarnLost(reports_, ids, UniqueID(*item), msg.is_none() ? msg : nb::object(msg.attr("header")));
            }
            item->CleanUp();
        }
        // Replaces the whole list, so a receiver served or given up in this cycle no longer counts
        // as waiting.
        disp_.p_->assign(waiting_.begin(), waiting_.end());
        return res && Running();
    }

    [[nodiscard]] const _DispReports& reports() const noexcept { return reports_; }

private:
    bool Running() const { return _RblIsRunning(self_); }

    static nb::object UniqueID(const _DispBackLogItem& item_) { return nb::int_(item_._msgUID().value_or(0)); }

    // False when the dispatcher stopped serving right after a push; the item's remaining
    // targets are then left on the item for the caller to name.
    bool Retry(_CycleItem& entry_) {
        _DispBackLogItem& item = *entry_.item;
        const nb::object msg = item._message(&reports_);
        // Nothing can be delivered without a message or targets. The item ends here, but the
        // answer is true so that the cycle goes on with the next one.
        if (msg.is_none() || !item._dispatchTargets()) {
            item.CleanUp();
            return true;
        }
        const nb::object header = msg.attr("header");
        const _MsgInTransit transit(msg);
        const nb::object dump = _DispPlainBytes(item._msgDump());
        const nb::object custom = item._bCustomPayload();
        const nb::object pld = !custom.is_none() && _PyTruth(custom) ? _DispPlainBytes(item._pldDump()) : item._pldDump();
        // A copy, so that the loop does not depend on the item's own list, which changes further
        // down.
        const _DispTargets targets = *item._dispatchTargets();
        _DispTargets pending;
        std::vector<long long> dropped;    // irresponsive receivers
        std::vector<long long> notPushed;  // receivers that stopped taking messages
        _DeliveryRetryMap& iam = *disp_.iam_;
        for (std::size_t j = 0; j < targets.size(); ++j) {
            const std::shared_ptr<_DispatchTarget>& target = targets[j];
            const std::shared_ptr<_IDispAgent> agent = target->_dispatchAgent();
            const std::optional<long long> tid = _DispTargetTaskID(*target);
            // Without a task id there is no count to keep, so the target is only warned about and
            // dropped.
            if (!tid || !agent) {
                CycleWarn(reports_, _EFwPhraseID::eLogMsg_SvcDispatcher_TID_005, {header, UniqueID(item)});
                continue;
            }
            if (!agent->_isOperating()) {
                _DispWarnStopped(reports_, nb::int_(*tid), UniqueID(item), header);
                // Forgets the count, so that earlier failures are not held against this id should
                // it turn up again.
                iam._RemoveTask(tid);
                continue;
            }
            if (iam._IsThresholdReached(tid)) {
                dropped.push_back(*tid);  // irresponsive: no push
                continue;
            }
            // Behind a message its queue refused this cycle, a later one counts as refused
            // too, unpushed: pushed, it would overtake the earlier one.
            const _EPushEnd end = CycleHolds(refused_, *tid)
                                      ? _EPushEnd::eNOK
                                      : _Push(*agent, transit, dump, pld, item._bCustomPayload(), item._customDesCallback(), *target);
            // The push may have taken long enough for a stop. For targets A, B, C, D with A
            // pending and the stop seen after C (j = 2), left is A, D when C took the message, and
            // A, C, D when it did not.
            if (!disp_._IsStillServing(self_)) {
                _DispTargets left(pending);
                left.insert(left.end(), targets.begin() + static_cast<std::ptrdiff_t>(j) + (end == _EPushEnd::eOK ? 1 : 0), targets.end());
                std::vector<long long> lost = CycleTaskIDs(left);
                lost.insert(lost.begin(), notPushed.begin(), notPushed.end());
                _DispWarnLost(reports_, dropped, UniqueID(item), header, kIrrespThreshold);
                _DispWarnLost(reports_, lost, UniqueID(item), header);
                item.CleanUp();
                return false;
            }
            // An aborted push is final for this message: the receiver is charged one failure and
            // is not put into pending.
            if (end == _EPushEnd::eAbort) {
                (void)iam._UpdateMap(tid, true, &reports_);
                _DispWarnLost(reports_, {*tid}, UniqueID(item), header);
            } else if (end == _EPushEnd::eNOK) {
                // Asked again after the push, as the agent may have stopped meanwhile; a stopped
                // one is not retried. The failure counts either way, also for a message held back
                // unpushed: if 5 is refused and 6 and 7 are held back, the count rises by three,
                // unless the limit comes first.
                const bool operating = agent->_isOperating();
                const bool irresponsive = iam._UpdateMap(tid, true, &reports_);
                if (!operating)
                    notPushed.push_back(*tid);
                else if (irresponsive)
                    dropped.push_back(*tid);
                else {
                    pending.push_back(target);
                    CycleAddOnce(refused_, *tid);
                }
            } else {
                // A success clears the count, so the limit applies to failures in a row.
                iam._RemoveTask(tid);
            }
        }
        _DispWarnLost(reports_, dropped, UniqueID(item), header, kIrrespThreshold);
        _DispWarnLost(reports_, notPushed, UniqueID(item), header);
        if (pending.empty()) {
            item.CleanUp();
            return true;
        }
        // A second limit, per receiver and message: a receiver whose count for this message has
        // reached 3 comes back in spent, and the item keeps the others.
        if (const std::optional<_DispTargets> spent = item._UpdateDispTargetList(std::move(pending)))
            _DispWarnLost(reports_, CycleTaskIDs(*spent), UniqueID(item), header, _DispBackLogItem::kMaxRetryCount);
        if (!item._dispatchTargets()) {
            item.CleanUp();
            return true;
        }
        // Copied before the push, so that the receivers can still be named if the queue refuses
        // the item.
        const _DispTargets left = *item._dispatchTargets();
        if (!disp_.iq_->PushNowait(entry_.face)) {
            _DispWarnLost(reports_, CycleTaskIDs(left), UniqueID(item), header);  // accepted once: named as lost
            item.CleanUp();
            return true;
        }
        // Only after the item is back in the queue do its receivers count as waiting.
        for (const std::shared_ptr<_DispatchTarget>& t : left)
            if (const std::shared_ptr<_IDispAgent> agent = t->_dispatchAgent())
                if (const std::optional<long long> tid = agent->_agentTaskID())
                    CycleAddOnce(waiting_, *tid);
        return true;
    }

    _SvcDispatcher& disp_;
    h self_;
    std::vector<_CycleItem> items_;
    std::vector<long long> waiting_;
    std::vector<long long> refused_;  // receivers whose queue refused a message this cycle
    _DispReports reports_;
};

bool _SvcDispatcher::_RunExecutable(h self_) {
    if (!_RblIsRunning(self_))
        return false;
    if (const std::shared_ptr<_HCDRS> gate = _fwSSM(); gate && gate->hpDrsAA()) {
        if (!gate->hpDrsAB())
            gate->_HMDrsBA();
        return false;
    }
    if (const std::shared_ptr<_DispatchRegistry> tr = tr_.load())
        tr->_DropInvalidTargets();
    // Declared outside the locked block, because its reports are logged after the mutex is given
    // back.
    _Cycle cycle(*this, self_);
    bool res = false;
    {
        // Loaded once, so that the mutex taken is also the one given back.
        _Mutex* const md = md_.load(std::memory_order_acquire);
        if (!md || !md->Take())
            return false;
        // Gives the mutex back on every way out, an exception from a Python call included,
        // provided it is still valid by then.
        struct GiveBack {
            _Mutex& m;
            ~GiveBack() {
                if (m._isValid())
                    (void)m.Give();
            }
        } giveBack{*md};
        // Checked under the mutex, since Run uses all three without a further test.
        if (!iq_ || !p_ || !iam_)
            return false;
        res = cycle.Run();
        // Published for _CycleIsIdle, which reads the flag without taking the mutex.
        backLogged_.store(iq_->qsize().value_or(0) > 0, std::memory_order_release);
    }
    _LogDispReports(cycle.reports());
    return res;
}

bool _SvcDispatcher::_CycleIsIdle() const noexcept {
    if (backLogged_.load(std::memory_order_acquire))
        return false;
    // The same gate test as in _RunExecutable: while it holds, the dispatcher is not idle even
    // with an empty back log.
    const std::shared_ptr<_HCDRS> gate = _fwSSM();
    return !gate || !gate->hpDrsAA();
}

}  // namespace velmor
