#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routeregistry.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/msgclustermap.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <mutex>

namespace velmor {
namespace {

std::atomic<std::uint64_t> agentEnds{0};

// The latest identities named by NoteEndOf, each at its number modulo the ring's size.
constexpr std::uint64_t kNamedEnds = 4096;
std::mutex namedMtx;  // a leaf: guards the two below, nothing is taken under it
std::array<const void*, kNamedEnds> namedEnds VELMOR_GUARDED_BY(namedMtx){};
std::uint64_t namedCount VELMOR_GUARDED_BY(namedMtx) = 0;

bool Contains(const std::vector<std::shared_ptr<_DispatchTarget>>& targets_, const _DispatchTarget& target_) {
    return std::any_of(targets_.begin(), targets_.end(),
                       [&target_](const std::shared_ptr<_DispatchTarget>& t) { return t->Equals(target_); });
}

// A new card fit for the table, or null (released, the caller's filter left as it is).
std::shared_ptr<_DispatchRegCard> NewCard(std::shared_ptr<_DispatchFilter> filter_, std::shared_ptr<_IDispAgent> agent_,
                                          const _DispatchCallbackArg& callback_) {
    auto card = std::make_shared<_DispatchRegCard>(std::move(filter_), std::move(agent_), callback_);
    if (!card->isValid()) {
        card->CleanUp();
        return nullptr;
    }
    const auto target = card->dispatchTarget();
    if (!target || !target->isValid() || !card->_RegKey()) {
        card->_ReleaseKeepingFilter();
        return nullptr;
    }
    return card;
}

// The task id a filter's receiver names, when it names one plain integer id.
std::optional<long long> FilterReceiverKey(const _DispatchFilterValues& values_) {
    const _MsgID& id = values_.receiverID;
    if (!id.isInteger() || id.kind() == _EMsgIDKind::eBigInt || _IsFilterDontCare(id, _EMessagePeer::ePDontCare))
        return std::nullopt;
    return id.value();
}

// The task id a header is addressed to, when only the cards naming it or no plain id
// can match it: a point-to-point header naming one plain integer receiver.
std::optional<long long> HeaderReceiverKey(const _DispatchHeaderView& h_) {
    if (!h_.bValid || h_.bBroadcast || h_.bDontCareReceiver || !h_.receiverID || !h_.receiverID->isInteger() ||
        h_.receiverID->kind() == _EMsgIDKind::eBigInt)
        return std::nullopt;
    return h_.receiverID->value();
}

}  // namespace

void _DispAgentEnds::Note() noexcept {
    agentEnds.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t _DispAgentEnds::Count() noexcept {
    return agentEnds.load(std::memory_order_acquire);
}

void _DispAgentEnds::NoteEndOf(const void* identity_) noexcept {
    if (identity_ != nullptr) {
        std::lock_guard lock(namedMtx);
        namedEnds[namedCount % kNamedEnds] = identity_;
        ++namedCount;
    }
    Note();
}

_DispAgentEnds::_Named _DispAgentEnds::NamedSince(std::uint64_t mark_) {
    _Named named;
    std::lock_guard lock(namedMtx);
    named.mark = namedCount;
    if (namedCount - mark_ > kNamedEnds) {
        named.bComplete = false;
        return named;
    }
    named.identities.reserve(namedCount - mark_);
    for (std::uint64_t n = mark_; n < namedCount; ++n)
        named.identities.push_back(namedEnds[n % kNamedEnds]);
    return named;
}

std::vector<_DispatchRegistry::_Table::iterator> _DispatchRegistry::CandidatesFor(long long receiver_) {
    std::vector<_Table::iterator> found(anyReceiver_.begin(), anyReceiver_.end());
    const auto [first, last] = byReceiver_.equal_range(receiver_);
    for (auto it = first; it != last; ++it)
        found.push_back(it->second);
    std::sort(found.begin(), found.end(), [](const _Table::iterator& a_, const _Table::iterator& b_) { return a_->seq < b_->seq; });
    return found;
}

std::size_t _DispatchRegistry::_regSize() {
    const _RLockHold lock(mtx_);
    return bValid_.load() ? table_.size() : 0;
}

_DispatchRegistry::_Table::iterator _DispatchRegistry::Find(const _DispatchRegKey& key_) {
    const auto [first, last] = index_.equal_range(key_.Hash());
    for (auto it = first; it != last; ++it)
        if (it->second->key == key_)
            return it->second;
    return table_.end();
}

bool _DispatchRegistry::IsFilterStored(const _DispatchFilter* filter_) const {
    return filterUses_.contains(filter_);
}

_DispatchRegistry::_Release _DispatchRegistry::Remove(_Table::iterator it_) {
    const std::size_t hash = it_->key.Hash();
    const auto [first, last] = index_.equal_range(hash);
    for (auto at = first; at != last; ++at)
        if (at->second == it_) {
            index_.erase(at);
            break;
        }
    if (it_->rcv) {
        const auto [rFirst, rLast] = byReceiver_.equal_range(*it_->rcv);
        for (auto at = rFirst; at != rLast; ++at)
            if (at->second == it_) {
                byReceiver_.erase(at);
                break;
            }
    } else {
        anyReceiver_.erase(std::find(anyReceiver_.begin(), anyReceiver_.end(), it_));
    }
    if (!it_->bAnnounced)
        unannounced_.erase(std::find(unannounced_.begin(), unannounced_.end(), it_));
    const auto [aFirst, aLast] = byAgent_.equal_range(it_->key.agent);
    for (auto at = aFirst; at != aLast; ++at)
        if (at->second == it_) {
            byAgent_.erase(at);
            break;
        }
    std::shared_ptr<_DispatchRegCard> card = std::move(it_->card);
    table_.erase(it_);
    const _DispatchFilter* filter = card->dispatchFilter().get();
    if (const auto uses = filterUses_.find(filter); uses != filterUses_.end() && --uses->second == 0)
        filterUses_.erase(uses);
    return {std::move(card), IsFilterStored(filter)};
}

void _DispatchRegistry::Release(const std::vector<_Release>& cards_) {
    for (const _Release& r : cards_) {
        if (r.bKeepFilter)
            r.card->_ReleaseKeepingFilter();
        else
            r.card->CleanUp();
    }
}

bool _DispatchRegistry::_InsertDispatchFilter(std::shared_ptr<_DispatchFilter> routeFilter_,
                                              std::shared_ptr<_IDispAgent> dispAgent_, const _DispatchCallbackArg& callback_) {
    if (!bValid_.load())
        return false;
    std::shared_ptr<_DispatchRegCard> card = NewCard(std::move(routeFilter_), std::move(dispAgent_), callback_);
    if (!card)
        return false;
    _DispatchRegKey key = *card->_RegKey();
    const _DispatchFilter* filter = card->dispatchFilter().get();
    const _DispatchTarget* target = card->_targetRef();
    const std::shared_ptr<_IDispAgent> agent = target ? target->_dispatchAgent() : nullptr;
    const bool bAnnounced = agent && agent->_announcesItsEnd();  // may ask Python: before the lock
    std::vector<_Release> released;
    bool bStored = false;
    {
        const _RLockHold lock(mtx_);
        if (!bValid_.load()) {
            released.push_back({card, true});
        } else if (Find(key) != table_.end()) {
            released.push_back({card, IsFilterStored(filter)});
            bStored = true;
        } else {
            const std::size_t hash = key.Hash();
            const std::shared_ptr<const _DispatchFilterValues> values = key.filterValues;
            const std::optional<long long> rcv = FilterReceiverKey(*values);
            table_.push_back({std::move(key), card, nextSeq_++, rcv, bAnnounced});
            const auto added = std::prev(table_.end());
            if (!bAnnounced) {
                unannounced_.push_back(added);
                quietAt_.store(0, std::memory_order_release);
            }
            index_.emplace(hash, added);
            byAgent_.emplace(added->key.agent, added);
            if (rcv)
                byReceiver_.emplace(*rcv, added);
            else
                anyReceiver_.push_back(added);
            ++filterUses_[filter];
            bStored = true;
            if (_FwSSCommon::_IsAutoCreateClusterEnabled())
                (void)_MsgClusterMap::UpdateCluster(values->clusterID, values->labelID, false, true);  // the registration stands either way
        }
    }
    Release(released);
    return bStored;
}

bool _DispatchRegistry::_EraseDispatchFilter(std::shared_ptr<_DispatchFilter> routeFilter_,
                                             std::shared_ptr<_IDispAgent> dispAgent_, const _DispatchCallbackArg& callback_) {
    if (!bValid_.load())
        return false;
    std::shared_ptr<_DispatchRegCard> card = NewCard(std::move(routeFilter_), std::move(dispAgent_), callback_);
    if (!card)
        return false;
    const _DispatchRegKey key = *card->_RegKey();
    const _DispatchFilter* filter = card->dispatchFilter().get();
    std::vector<_Release> released;
    bool bErased = false;
    {
        const _RLockHold lock(mtx_);
        const auto it = bValid_.load() ? Find(key) : table_.end();
        if (it != table_.end()) {
            released.push_back(Remove(it));
            bErased = true;
        }
        // The filter given belongs to the caller unless the registration went; even
        // then another stored card may hold that very object.
        released.push_back({card, !bErased || IsFilterStored(filter)});
    }
    Release(released);
    return bErased;
}

std::vector<std::shared_ptr<_DispatchTarget>> _DispatchRegistry::_GetAllDispatchTargets(const _IFwEnvelopeHeader* msgHdr_) {
    return _WithHeaderView(msgHdr_, [this](const _DispatchHeaderView& h_) { return _GetAllDispatchTargets(h_); });
}

std::vector<std::shared_ptr<_DispatchTarget>> _DispatchRegistry::_GetAllDispatchTargets(const _DispatchHeaderView& header_) {
    _TargetsFound found;
    Collect(header_, false, found);
    return std::move(found.all);
}

_DispatchRegistry::_TargetsFound _DispatchRegistry::_FindDispatchTargets(const _DispatchHeaderView& header_) {
    _TargetsFound found;
    Collect(header_, true, found);
    return found;
}

const _DispatchRegistry::_Entry* _DispatchRegistry::OnlyCandidateFor(long long receiver_) const {
    if (!anyReceiver_.empty())
        return nullptr;
    const auto [first, last] = byReceiver_.equal_range(receiver_);
    return first != last && std::next(first) == last ? &*first->second : nullptr;
}

std::shared_ptr<_DispatchTarget> _DispatchRegistry::_ReceiverTarget(const _DispatchHeaderView& header_) {
    const std::optional<long long> receiver = HeaderReceiverKey(header_);
    if (!receiver)
        return nullptr;
    const _RLockHold lock(mtx_);
    if (!bValid_.load())
        return nullptr;
    // The match first, which reads the card's validity for the target it answers too.
    const _Entry* only = OnlyCandidateFor(*receiver);
    const std::shared_ptr<_DispatchTarget>* target = only != nullptr ? only->card->_MatchingTarget(header_) : nullptr;
    if (target == nullptr || !ServesAtOnce(target->get()))
        return nullptr;
    return *target;
}

void _DispatchRegistry::Collect(const _DispatchHeaderView& header_, bool bServeAtOnce_, _TargetsFound& found_) {
    std::vector<std::shared_ptr<_DispatchTarget>>& agents = found_.all;
    std::vector<std::shared_ptr<_DispatchTarget>> callbacks;
    {
        const _RLockHold lock(mtx_);
        if (!bValid_.load())
            return;
        // A point-to-point header is matched before the target is asked whether it is
        // valid: the match reads C++ only, while validity may ask an agent's Python object,
        // and most cards do not match. A broadcast's match may report a card's filter, so
        // only a valid target's card is matched then.
        const bool bMatchFirst = !header_.bBroadcast;
        const std::optional<long long> receiver = HeaderReceiverKey(header_);
        const auto visit = [&](const _Entry& entry) {
            const _DispatchTarget* target = entry.card->_targetRef();
            if (target == nullptr || (bMatchFirst && !entry.card->_IsMatching(header_)) || !target->isValid() ||
                (!bMatchFirst && !entry.card->_IsMatching(header_)))
                return;
            // Valid a moment ago: its callback alone says which list it joins, without
            // asking the agent again.
            auto& list = target->_hasCallback() ? callbacks : agents;
            if (!Contains(list, *target))
                list.push_back(entry.card->dispatchTarget());
        };
        if (receiver) {
            // One card for the receiver and none for any receiver, the usual case, is visited
            // without gathering and ordering the candidates.
            if (const _Entry* only = OnlyCandidateFor(*receiver)) {
                // The one card a caller serving at once asks with its serve: no list is
                // joined, so no target's equality or callback is asked of it either.
                if (bServeAtOnce_ && ServesAtOnce(*only)) {
                    if (const std::shared_ptr<_DispatchTarget>* target = only->card->_MatchingTarget(header_))
                        found_.unasked = *target;
                    return;
                }
                visit(*only);
            } else {
                for (const _Table::iterator& it : CandidatesFor(*receiver))
                    visit(*it);
            }
        } else {
            for (const _Entry& entry : table_)
                visit(entry);
        }
    }
    if (callbacks.empty())
        return;
    if (agents.empty()) {
        agents = std::move(callbacks);
        return;
    }
    std::vector<std::shared_ptr<_DispatchTarget>> result;
    result.reserve(agents.size() + callbacks.size());
    for (std::shared_ptr<_DispatchTarget>& agent : agents) {
        const bool bHasCallback = std::any_of(callbacks.begin(), callbacks.end(), [&agent](const auto& c) {
            return agent->_IsSameAgent(*c, true);
        });
        if (!bHasCallback)
            result.push_back(std::move(agent));
    }
    result.insert(result.end(), callbacks.begin(), callbacks.end());
    agents = std::move(result);
}

std::vector<_DispatchRegistry::_Table::iterator> _DispatchRegistry::AllRows() {
    std::vector<_Table::iterator> all;
    all.reserve(table_.size());
    for (auto it = table_.begin(); it != table_.end(); ++it)
        all.push_back(it);
    return all;
}

void _DispatchRegistry::DropInvalidOf(const std::vector<_Table::iterator>& rows_, std::vector<_Release>& released_) {
    for (const _Table::iterator& it : rows_) {
        const _DispatchTarget* target = it->card->_targetRef();
        if (target == nullptr || !target->isValid())
            released_.push_back(Remove(it));
    }
}

bool _DispatchRegistry::_DropInvalidTargets() {
    const std::uint64_t ends = _DispAgentEnds::Count();  // before the sweep: an end during it is seen next time
    // No end since the last sweep and no card of an agent that does not announce its end:
    // nothing to ask, told by one word.
    if (quietAt_.load(std::memory_order_acquire) == ends + 1)
        return true;
    std::vector<_Release> released;
    bool asked = false;
    {
        const _RLockHold lock(mtx_);
        if (!bValid_.load())
            return true;
        if (sweptEnds_ == ends) {
            asked = !unannounced_.empty();
            DropInvalidOf(std::vector<_Table::iterator>(unannounced_), released);
        } else {
            asked = !table_.empty();
            DropInvalidOf(AllRows(), released);
            sweptEnds_ = ends;
        }
        if (unannounced_.empty())
            quietAt_.store(ends + 1, std::memory_order_release);
    }
    Release(released);
    return !asked;
}

void _DispatchRegistry::_DropEndedTargets() {
    std::vector<_Release> released;
    {
        const _RLockHold lock(mtx_);
        if (!bValid_.load())
            return;
        _DispAgentEnds::_Named named = _DispAgentEnds::NamedSince(namedSeen_);
        if (!named.bComplete) {
            // Too many ends since the last look to know them all: ask every agent once.
            namedSeen_ = named.mark;
            DropInvalidOf(AllRows(), released);
        } else {
            namedSeen_ = named.mark;
            std::vector<_Table::iterator> rows(unannounced_);
            std::sort(named.identities.begin(), named.identities.end());
            named.identities.erase(std::unique(named.identities.begin(), named.identities.end()), named.identities.end());
            for (const void* agent : named.identities) {
                const auto [first, last] = byAgent_.equal_range(agent);
                for (auto at = first; at != last; ++at)
                    if (at->second->bAnnounced)  // an unannounced one is among the rows already
                        rows.push_back(at->second);
            }
            DropInvalidOf(rows, released);
        }
    }
    Release(released);
}

std::optional<std::string> _DispatchRegistry::_ToText() const {
    if (!bValid_.load())
        return std::nullopt;
    return std::string();
}

void _DispatchRegistry::_CleanUp() {
    std::vector<_Release> released;
    {
        const _RLockHold lock(mtx_);
        if (!bValid_.exchange(false))
            return;
        for (_Entry& entry : table_)
            released.push_back({std::move(entry.card), false});
        table_.clear();
        index_.clear();
        byReceiver_.clear();
        anyReceiver_.clear();
        unannounced_.clear();
        byAgent_.clear();
        filterUses_.clear();
    }
    bT_.store(false);
    Release(released);
}

}  // namespace velmor
