#pragma once
// _DispatchRegistry: the registration cards of one dispatcher (task registry) or one
// runnable (callback registry), and the delivery targets of a message header. Any
// thread. Its re-entrant lock is taken detached and may be held while agents'
// queries run Python; it is taken after the dispatcher's lock and before the cluster
// map's. Cards leaving the table are cleaned up after the lock is given back. The lock
// outlives clean-up, so calls that overlap it answer neutrally.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/hostlocks.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/routecard.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velmor {

class _DispatchRegistry : public _AbsSlotsObject {
public:
    explicit _DispatchRegistry(bool bTaskRegistry_ = false) noexcept : bT_(bTaskRegistry_) {}

    [[nodiscard]] bool _isTaskRegistry() const noexcept { return bValid_.load() && bT_.load(); }
    [[nodiscard]] bool _isCallbackRegistry() const noexcept { return bValid_.load() && !bT_.load(); }
    [[nodiscard]] std::size_t _regSize() VELMOR_EXCLUDES(mtx_);

    // True when the registration is stored or was stored already (then the new card is
    // released, and with it the filter unless a stored card holds that object). False
    // for arguments the card refuses, an agent or callback no longer valid, or a
    // cleaned-up registry; the caller's filter is then left as it is.
    [[nodiscard]] bool _InsertDispatchFilter(std::shared_ptr<_DispatchFilter> routeFilter_,
                                             std::shared_ptr<_IDispAgent> dispAgent_,
                                             const _DispatchCallbackArg& callback_ = {}) VELMOR_EXCLUDES(mtx_);
    // True when the registration was found and removed (its card and the filter given
    // are released); false, leaving the filter given as it is, otherwise.
    [[nodiscard]] bool _EraseDispatchFilter(std::shared_ptr<_DispatchFilter> routeFilter_,
                                            std::shared_ptr<_IDispAgent> dispAgent_,
                                            const _DispatchCallbackArg& callback_ = {}) VELMOR_EXCLUDES(mtx_);
    // The targets whose cards match, each once, callback targets taking the place of
    // their agents' plain ones; empty for none.
    [[nodiscard]] std::vector<std::shared_ptr<_DispatchTarget>> _GetAllDispatchTargets(const _IFwEnvelopeHeader* msgHdr_)
        VELMOR_EXCLUDES(mtx_);
    // The same for the view of a header its caller read already.
    [[nodiscard]] std::vector<std::shared_ptr<_DispatchTarget>> _GetAllDispatchTargets(const _DispatchHeaderView& header_)
        VELMOR_EXCLUDES(mtx_);
    // What a caller that serves each target at once is answered: where a point-to-point
    // header can match one card alone and that card's agent answers its validity by its
    // serving itself (_IDispAgent::_servesInOneReading), the matching target alone, in
    // unasked, its validity left to the serve and no list made (the receiver's card found
    // by its key); else the targets the overloads above answer, in all.
    struct _TargetsFound {
        std::shared_ptr<_DispatchTarget> unasked;
        std::vector<std::shared_ptr<_DispatchTarget>> all;
        [[nodiscard]] bool empty() const noexcept { return !unasked && all.empty(); }
    };
    [[nodiscard]] _TargetsFound _FindDispatchTargets(const _DispatchHeaderView& header_) VELMOR_EXCLUDES(mtx_);
    // That unasked target alone, found by the receiver's key, for the walk of one plain
    // send: null where _FindDispatchTargets would answer otherwise (a list, or no target),
    // which the caller then asks.
    [[nodiscard]] std::shared_ptr<_DispatchTarget> _ReceiverTarget(const _DispatchHeaderView& header_) VELMOR_EXCLUDES(mtx_);
    // Removes and releases the cards whose targets are no longer valid. The cards of
    // agents that announce their end are asked only after such an end (_DispAgentEnds)
    // since the last time; the others every time. Answers whether it asked no target (and
    // so released none): a drop that found nothing to ask ran no code but its own.
    bool _DropInvalidTargets() VELMOR_EXCLUDES(mtx_);
    // The registration's drop, whose cost does not grow with the registry: removes and
    // releases the invalid cards of the agents named ended since its last time
    // (_DispAgentEnds::NoteEndOf) and of the agents that do not announce their end. The
    // cards of agents that ended otherwise wait for the next _DropInvalidTargets.
    void _DropEndedTargets() VELMOR_EXCLUDES(mtx_);
    // Empty text while valid, none after clean-up.
    [[nodiscard]] std::optional<std::string> _ToText() const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    void _CleanUp() override VELMOR_EXCLUDES(mtx_);
    [[nodiscard]] std::string _ToString() override { return _ToText().value_or(std::string()); }

private:
    struct _Entry {
        _DispatchRegKey key;
        std::shared_ptr<_DispatchRegCard> card;
        std::uint64_t seq;                // the table's order, for lookups through the receiver index
        std::optional<long long> rcv;     // the index key: the one task id the filter names
        bool bAnnounced;                  // the agent announces its end (_DispAgentEnds)
    };
    using _Table = std::list<_Entry>;
    // A card to release once the lock is given back.
    struct _Release {
        std::shared_ptr<_DispatchRegCard> card;
        bool bKeepFilter;
    };

    [[nodiscard]] _Table::iterator Find(const _DispatchRegKey& key_) VELMOR_REQUIRES(mtx_);
    [[nodiscard]] bool IsFilterStored(const _DispatchFilter* filter_) const VELMOR_REQUIRES(mtx_);
    // The entries a point-to-point header for task receiver_ may match, in table order.
    [[nodiscard]] std::vector<_Table::iterator> CandidatesFor(long long receiver_) VELMOR_REQUIRES(mtx_);
    // Takes the entry out of the table and says how to release its card.
    [[nodiscard]] _Release Remove(_Table::iterator it_) VELMOR_REQUIRES(mtx_);
    static void Release(const std::vector<_Release>& cards_);
    [[nodiscard]] std::vector<_Table::iterator> AllRows() VELMOR_REQUIRES(mtx_);
    // The targets of header_ into found_; bServeAtOnce_: the caller's (_FindDispatchTargets).
    void Collect(const _DispatchHeaderView& header_, bool bServeAtOnce_, _TargetsFound& found_) VELMOR_EXCLUDES(mtx_);
    // The entry of the one card a point-to-point header for receiver_ may match (one card
    // names that id, none any receiver), or null.
    [[nodiscard]] const _Entry* OnlyCandidateFor(long long receiver_) const VELMOR_REQUIRES(mtx_);
    // Whether a caller serving at once may leave the validity of entry_'s target to its
    // serve: its agent answers it by its serving (_IDispAgent::_servesInOneReading).
    [[nodiscard]] static bool ServesAtOnce(const _Entry& entry_) { return ServesAtOnce(entry_.card->_targetRef()); }
    // The same of a card's target (null: the card is invalid).
    [[nodiscard]] static bool ServesAtOnce(const _DispatchTarget* target_) {
        const _IDispAgent* agent = target_ != nullptr ? target_->_agentOf() : nullptr;
        return agent != nullptr && agent->_servesInOneReading();
    }
    // Takes out the entries of rows_ whose targets are no longer valid, for release.
    void DropInvalidOf(const std::vector<_Table::iterator>& rows_, std::vector<_Release>& released_) VELMOR_REQUIRES(mtx_);

    std::atomic<bool> bValid_{true};  // cleared once, under mtx_, by clean-up
    std::atomic<bool> bT_;
    // Guards the members below; re-entrant for callbacks that register again. The host's
    // re-entrant lock: its free take and give are an atomic step each, in line.
    mutable _PyRLock mtx_;
    _Table table_ VELMOR_GUARDED_BY(mtx_);
    std::unordered_multimap<std::size_t, _Table::iterator> index_ VELMOR_GUARDED_BY(mtx_);
    std::unordered_map<const _DispatchFilter*, int> filterUses_ VELMOR_GUARDED_BY(mtx_);  // stored cards per filter object
    // The receiver index: the entries whose filter names one task id, by that id, and the
    // others (any receiver, or ids of another kind). A card of the first kind matches a
    // point-to-point header only when the header names that very id.
    std::unordered_multimap<long long, _Table::iterator> byReceiver_ VELMOR_GUARDED_BY(mtx_);
    std::vector<_Table::iterator> anyReceiver_ VELMOR_GUARDED_BY(mtx_);
    std::vector<_Table::iterator> unannounced_ VELMOR_GUARDED_BY(mtx_);  // the entries whose agents do not announce their end
    std::unordered_multimap<const void*, _Table::iterator> byAgent_ VELMOR_GUARDED_BY(mtx_);  // the entries by agent identity
    std::uint64_t namedSeen_ VELMOR_GUARDED_BY(mtx_) = 0;  // the mark of the named ends the last _DropEndedTargets saw
    std::optional<std::uint64_t> sweptEnds_ VELMOR_GUARDED_BY(mtx_);      // the count of ends before the last whole sweep
    // That count plus one while unannounced_ is empty since that sweep, else 0: written under
    // mtx_, read without it by a drop that would find nothing to ask.
    std::atomic<std::uint64_t> quietAt_{0};
    std::uint64_t nextSeq_ VELMOR_GUARDED_BY(mtx_) = 0;
};

}  // namespace velmor
