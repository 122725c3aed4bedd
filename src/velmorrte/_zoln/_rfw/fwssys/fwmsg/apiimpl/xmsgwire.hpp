#pragma once
// The hand-over form of a plain application message between its sender and each of its
// receivers: the header's fields, the unique id and a copy of the payload container's
// contents in one C++ record, so no message object is pickled, no byte form written and
// read back, and no class looked up by name. A message the record cannot describe (a
// subclass, a header id or payload value only the host can copy, a payload of another
// class) keeps the pickled form. Made once on the sending thread, then only read, by any
// receiver, each of which restores its own copy of the contents. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <atomic>
#include <memory>
#include <utility>

namespace velmor {

class _FwCargo;
struct _FwEnvelopeHeaderFields;
class _XMsgCoreImpl;
struct _XMsgPayloadCodec;

// Made on the sending thread before any receiver can reach it, then only read, by
// receivers on any thread at once; but for the id, the header fields and the contents,
// which the one reader that holds the record alone may take (_XMsgCoreTakingRecord): no
// other can read the record then.
// Its fields are made and read by the functions below alone; each face (a capsule) and
// each _XMsgWireRef holds one count, and the last lets what it still holds of the host go
// attached.
struct _XMsgWire {
    nanobind::object uid;
    // The sender's header fields themselves: they never change, so each copy's header
    // shares them, where writing and reading back their record parsed and allocated anew.
    std::shared_ptr<const _FwEnvelopeHeaderFields> fields;
    const _XMsgPayloadCodec* codec = nullptr;  // set when the record holds a payload
    bool bSkipSerDes = false;
    // The payload container's contents as copied on the send (_PlainCopyOf): no one else
    // holds them, so every receiver's copy is made of them as they were at the send.
    nanobind::object contents;
    std::atomic<int> holds{1};  // its maker's
};

// A counted hold on a record, for C++ holders that hand it on without a face: the record
// goes with its last hold, that release attached to the interpreter. Holds may be taken
// and let go on any thread; the record itself is immutable to its holders.
class _XMsgWireRef {
public:
    _XMsgWireRef() noexcept = default;
    _XMsgWireRef(const _XMsgWireRef& other_) noexcept : p_(other_.p_) { Hold(p_); }
    _XMsgWireRef(_XMsgWireRef&& other_) noexcept : p_(std::exchange(other_.p_, nullptr)) {}
    _XMsgWireRef& operator=(_XMsgWireRef other_) noexcept {
        std::swap(p_, other_.p_);
        return *this;
    }
    ~_XMsgWireRef() { Release(p_); }

    // A new hold on wire_ (null: none).
    [[nodiscard]] static _XMsgWireRef Of(_XMsgWire* wire_) noexcept {
        Hold(wire_);
        return _XMsgWireRef(wire_);
    }
    // The hold that wire_'s maker or a face had.
    [[nodiscard]] static _XMsgWireRef Adopt(_XMsgWire* wire_) noexcept { return _XMsgWireRef(wire_); }
    // The record, its hold given to the caller.
    [[nodiscard]] _XMsgWire* Leave() noexcept { return std::exchange(p_, nullptr); }

    [[nodiscard]] _XMsgWire* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Whether this is the record's only hold: no face and no other holder can reach it.
    [[nodiscard]] bool IsSole() const noexcept { return p_ != nullptr && p_->holds.load(std::memory_order_acquire) == 1; }

private:
    explicit _XMsgWireRef(_XMsgWire* wire_) noexcept : p_(wire_) {}
    // In line: most refs a message passes through are moved from and hold nothing, and a
    // split-off call for the count alone would stay out of line.
    static void Hold(_XMsgWire* wire_) noexcept {
        if (wire_ != nullptr)
            wire_->holds.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(_XMsgWire* wire_) noexcept {
        if (wire_ != nullptr && wire_->holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Free(wire_);
    }
    // The last hold's release: the record's references let go attached, its block freed.
    static void Free(_XMsgWire* wire_) noexcept;
    _XMsgWire* p_ = nullptr;
};

// The message itself when msg_ is an instance of exactly the message class: a subclass
// may answer otherwise and keeps the host's look-ups.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _PlainXMsgOf(nanobind::handle msg_);

// The record of a valid plain message, or a null object when it needs the pickled form.
// fields_ are the message's header fields as the caller read them for its own questions
// (null: an invalid header). cargo_, when given, is the plain container the caller found
// of payload_: it stands for the message's payload while the message still carries that
// very object.
[[nodiscard]] nanobind::object _XMsgWireOf(const _XMsgCoreImpl& msg_, const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_,
                                           nanobind::handle payload_ = {},
                                           const std::shared_ptr<_FwCargo>& cargo_ = nullptr);
// The same record as a C++ hold, without a face: null when it needs the pickled form.
[[nodiscard]] _XMsgWireRef _XMsgWireRecordOf(const _XMsgCoreImpl& msg_, const std::shared_ptr<const _FwEnvelopeHeaderFields>& fields_,
                                             nanobind::handle payload_ = {}, const std::shared_ptr<_FwCargo>& cargo_ = nullptr);
// The record's face, as _XMsgWireOf gives it, for Python and the layered paths: a new
// capsule that takes ref_'s hold; a null object for a null ref_.
[[nodiscard]] nanobind::object _XMsgWireFace(_XMsgWireRef ref_);
// A hold on the record that dump_ is the face of; null for anything else.
[[nodiscard]] _XMsgWireRef _XMsgWireRecordIn(nanobind::handle dump_) noexcept;
// Whether dump_ is such a record.
[[nodiscard]] bool _IsXMsgWire(nanobind::handle dump_) noexcept;
// A new message restored from a record, as unpickling its pickled form would give it,
// its payload restored when first read; its C++ object into made_ when given.
[[nodiscard]] nanobind::object _XMsgOfWire(nanobind::handle wire_, std::shared_ptr<_XMsgCoreImpl>* made_ = nullptr);
// The same message without its face (made when first asked for); null for anything but
// a record.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _XMsgCoreOfWire(nanobind::handle wire_);
// The same for a caller whose reference is the only way to the record and who restores
// from it this once (a queued item's rebuild): while nothing else holds the record, the
// message takes its id, its header fields and its contents as its payload's own instead of
// a copy of them, and any later restore of the record finds it damaged.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _XMsgCoreTakingWire(nanobind::handle wire_);
// The same from a hold that its caller alone uses and restores from this once: the id, the
// header fields and the contents are taken while ref_ is the record's only hold.
[[nodiscard]] std::shared_ptr<_XMsgCoreImpl> _XMsgCoreTakingRecord(const _XMsgWireRef& ref_);

}  // namespace velmor
