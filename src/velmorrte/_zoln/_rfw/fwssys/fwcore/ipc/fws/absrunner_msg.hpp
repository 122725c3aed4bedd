#pragma once
// _ARBackLogItem: one message delivered to a runnable, carried through its external
// queue in the serialised form it came in: a plain message's record held in C++, its face
// (the dump as an object) made only for a rebuild that needs it. The message is rebuilt at
// the first read of _message, on the thread that processes the queue, and kept. Written by the delivering
// thread before the queue takes it; afterwards used by one thread at a time, which the
// queue hands it to. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/plainmsg.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgcoreimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgwire.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/disp/fwfifo_entry.hpp"

#include <memory>
#include <optional>

namespace velmor {

class _ARBackLogItem final : public _AbsSlotsObject {
public:
    // What the dispatcher hands over with a message, borrowed for the making and kept
    // unchanged (null: None).
    struct _Delivery {
        nanobind::handle msgDump{};
        nanobind::handle pldDump{};
        nanobind::handle bCustomPL{};
        nanobind::handle customDesCB{};
        nanobind::handle callback{};
    };

    // wire_: the message's record itself, handed in place of the dump (msgDump None then).
    _ARBackLogItem(nanobind::handle bXMsg_, nanobind::handle msgUID_, const _Delivery& delivery_, const _XMsgWireRef& wire_ = {});

    // What rebuilds messages: the published dispatcher runnable (None: none) and whether its
    // class keeps the runtime's rebuild. A processor finds it once per batch.
    struct _Rebuilder {
        nanobind::object disp;
        bool bPlain = false;
    };
    [[nodiscard]] static _Rebuilder _RebuilderNow();
    // The same for a processor of many batches: the class's dispatcher runnable is read
    // again only when the item class's version or that runnable's class version moves
    // (each batch of a run phase asks, and is mostly one message); whether it keeps the
    // runtime's rebuild is judged of its class once per class version, and of the
    // runnable's own attributes at each batch. For one thread.
    class _RebuilderMemo {
    public:
        [[nodiscard]] const _Rebuilder& Now();

    private:
        // The rebuilder read anew and the tags it stands with: apart, so that a batch whose
        // tags stand saves nothing for it.
        [[gnu::cold]] const _Rebuilder& Refind();
        _Rebuilder found_;
        _XMsgSpare spares_;  // of the message the last delivery released, for the next
        unsigned int itemTag_ = 0;  // 0: read at every batch
        unsigned int dispTag_ = 0;  // the class version of found_.disp, when one
        _RblKeptMembers keeps_{kRebuildMembers};
        static constexpr const char* kRebuildMembers[] = {"_DeserializeMsg"};
    };

    // The rebuilt message; None without a dispatcher runnable, after clean-up, or while the
    // rebuild fails (then the next read tries again).
    [[nodiscard]] nanobind::object _message() { return _message(_RebuilderNow()); }
    [[nodiscard]] nanobind::object _message(const _Rebuilder& by_);
    // The same for a delivery that hands it to a view of the runtime's own message view
    // class, which reads it in C++: a plain application message rebuilt from its record is
    // named by a bare handle (plainmsg.hpp), its face made only if Python asks for the
    // message. With it what the rebuild found, so that the delivery does not ask again.
    struct _ForView {
        nanobind::object msg;             // None: not rebuilt
        // The item's own reading while msg is its bare handle, borrowed for as long as the
        // item stands unchanged (no count taken).
        const _PlainMsg* bare = nullptr;
        bool valid = false;               // bare and its message valid
    };
    [[nodiscard]] _ForView _messageForView(const _Rebuilder& by_);
    // The rebuilt message as C++ reads it, its C++ object taken from the rebuild.
    [[nodiscard]] _PlainMsg _messagePlain() const { return m_.is_none() ? xm_ : _PlainMsg::Of(m_, xm_.xmsg()); }
    [[nodiscard]] nanobind::object _msgUID() const { return nanobind::borrow(_OrNone(uid_)); }
    // |unique number|; None after clean-up.
    [[nodiscard]] nanobind::object _sortKey() const;
    [[nodiscard]] nanobind::object _callback() const {
        return nanobind::borrow(_OrNone(layered_ ? nanobind::handle(layered_->cb) : nanobind::handle()));
    }
    [[nodiscard]] bool _hasCallback() const noexcept { return layered_ && layered_->cb.is_valid(); }

    // Strict order of two items by sort key, ascending; cleaned-up items first. Raises
    // nanobind::python_error only when the host cannot compare two huge numbers.
    [[nodiscard]] static bool _SortsBefore(const _ARBackLogItem& a_, const _ARBackLogItem& b_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override {
        return hook_ == _EAOHook::eCleanUp || hook_ == _EAOHook::eToString;
    }
    // Frees the rebuilt message (detaching a marshaled API payload's container first) and
    // empties every field; the fields are empty even when the message's release raises.
    void _CleanUp() override;
    // CleanUp() as its processor calls it after the hook: an item without a face takes
    // the class's own clean-up directly, once, as the protocol would.
    void _CleanUpProcessed() {
        if (_PyFaceLink().IsBound()) {
            CleanUp();
            return;
        }
        if (!_MarkCleanedUp().value_or(true))
            _ARBackLogItem::_CleanUp();
    }

private:
    // The release of the message of an emptied item, msg_ its face (None: none), xmsg_ its
    // C++ message (null: not known), that could not go in one step.
    static void ReleaseMessage(nanobind::handle msg_, const std::shared_ptr<_XMsgCoreImpl>& xmsg_);
    // The clean-up of an item whose message Python was given (its face in m_).
    void CleanUpFaced();
    // Empties the fields other than the message's, the record handed back.
    [[nodiscard]] _XMsgWireRef EmptyRest() noexcept;
    // The release of the message taken out of the item: msg_ its face (None: none), xmsg_ its
    // C++ message (null: not known).
    static void ReleaseTaken(nanobind::handle msg_, std::shared_ptr<_XMsgCoreImpl>& xmsg_);
    // Rebuilds the message unless it is rebuilt: whether it stands (xm_ or m_), and
    // eTaken for a record's message taken valid just now, held bare in xm_.
    enum class _ERebuilt { eNone, eStood, eTaken };
    _ERebuilt Rebuild(const _Rebuilder& by_);
    // The dump as an object, the held record's face made first.
    [[nodiscard]] nanobind::handle Dump();

    [[nodiscard]] static nanobind::handle _OrNone(nanobind::handle field_) noexcept {
        return field_.is_valid() ? field_ : nanobind::handle(Py_None);
    }
    // The delivery's objects other than the id, each null while None. A plain message's
    // item, which the record alone describes, holds none of them: its making and clean-up
    // pass them as one absent block.
    struct _Layered {
        nanobind::object cb, bC, dm, dp, cdcb;
        nanobind::object bX;  // null while the flag handed in is a Boolean, which bXTruth_ then is
    };
    // Keeps the delivery's objects, bXMsg_ null for a Boolean flag.
    void KeepLayered(nanobind::handle bXMsg_, const _Delivery& delivery_);
    // Whether the message is an application message, as the rebuild hands it on.
    [[nodiscard]] nanobind::object XMsgFlag() const {
        return layered_ && layered_->bX.is_valid() ? layered_->bX : nanobind::bool_(bXTruth_);
    }
    // The dump as the item holds it (null: none).
    [[nodiscard]] nanobind::handle HeldDump() const noexcept {
        return layered_ ? nanobind::handle(layered_->dm) : nanobind::handle();
    }

    // The rebuilt message: its face, or None while xm_ is named by bare handles alone,
    // until Python asks for the message.
    nanobind::object m_ = nanobind::none();
    _PlainMsg xm_;  // the C++ message when the rebuild made a plain one, held as C++ reads it
    nanobind::object uid_;  // null while None
    std::optional<_Layered> layered_;  // none while every one of them is None
    bool bXTruth_ = false;
    _XMsgWireRef wire_;  // the record while the dump is held in C++ (the block has none then)
    std::optional<unsigned long long> key_;  // |uid| when it fits: the sort needs no host call then
};

// A new item of a delivered message, in a block its thread's run phase keeps while one stands
// (_XMsgSpares::blocks): the receiver lets the item go there, and sends as often as it receives.
[[nodiscard]] std::shared_ptr<_ARBackLogItem> _NewBackLogItem(nanobind::handle bXMsg_, nanobind::handle msgUID_,
                                                              const _ARBackLogItem::_Delivery& delivery_, const _XMsgWireRef& wire_ = {});
// A new Python item carrying item_.
[[nodiscard]] nanobind::object _BackLogItemFace(const std::shared_ptr<_ARBackLogItem>& item_);
// item_ as an external queue's entry: held in C++, its Python item made only when Python
// takes the entry from the queue (the runnable's delivery reads it in C++).
[[nodiscard]] _FwFifoEntry _BackLogItemEntry(std::shared_ptr<_ARBackLogItem> item_) noexcept;
// The item a queue's entry carries (held in C++ or a Python item); null for anything else
// (an internal-queue entry is the message itself).
[[nodiscard]] std::shared_ptr<_ARBackLogItem> _BackLogItemOf(const _FwFifoEntry& entry_) noexcept;
// The same, taken out of the entry when the entry holds it in C++.
[[nodiscard]] std::shared_ptr<_ARBackLogItem> _BackLogItemTaken(_FwFifoEntry& entry_) noexcept;
// The item a Python element carries, or null.
[[nodiscard]] std::shared_ptr<_ARBackLogItem> _BackLogItemOf(nanobind::handle entry_) noexcept;
// Creates _AbsRunnable._ARBackLogItem on m_ (nested: not set on the module).
[[nodiscard]] nanobind::object _MakeBackLogItemClass(nanobind::module_& m_);
// The class, kept for the process's life; publishing the dispatcher runnable sets its
// _FwDispInst.
[[nodiscard]] nanobind::handle _BackLogItemClass();

}  // namespace velmor
