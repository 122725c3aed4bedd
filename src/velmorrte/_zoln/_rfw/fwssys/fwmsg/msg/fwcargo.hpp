#pragma once
// _FwCargo: the payload container of messages (a stand-in for the outside module
// fwcargo): parameters under keys in a host dictionary. A payload that needs no
// marshaling travels by reference, so several messages may hold one container: each
// holder takes a hold, and the last hold given back cleans the container up. Every
// operation needs an attached thread; the host's critical section over the container's
// own mutex guards its dictionary reference and is never held while the host runs code
// of its own. A build with the interpreter lock takes no section: every operation is
// attached, so that lock orders them already.
// Its locks in the one lock order: docs/lock-order.md.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/formextras.hpp"
#include "velmorrte/support/annotations.hpp"

#include <atomic>
#include <string>

namespace velmor {

class _FwCargo : public _AbsSlotsObject {
public:
    // cont_: None (an empty container) or a dictionary, copied shallowly; anything else
    // (a null handle too) leaves the container invalid. bSkipSerDes_: the payload travels
    // by reference.
    _FwCargo(nanobind::handle cont_, bool bSkipSerDes_);
    // A container holding dict_ itself; only _Adopt can name the tag.
    struct _AdoptTag;
    _FwCargo(const _AdoptTag&, nanobind::dict dict_, bool bSkipSerDes_, bool bBorrowed_ = false) noexcept
        VELMOR_NO_THREAD_SAFETY_ANALYSIS;
    // A container holding dict_ itself (restored from a dump).
    [[nodiscard]] static std::shared_ptr<_FwCargo> _Adopt(nanobind::dict dict_, bool bSkipSerDes_);
    // A marshaled container over dict_ itself, a dictionary of the caller's: read in place
    // (ContentsToRead), copied the first time it is handed out or changed, so that no holder
    // ever sees the caller's own; its clean-up leaves dict_ as it is. For a send whose
    // payload is read by C++ alone, which then makes no copy.
    [[nodiscard]] static std::shared_ptr<_FwCargo> _Borrow(nanobind::dict dict_);
    // Drops the dictionary attached, from whichever thread lets go last.
    ~_FwCargo() override VELMOR_NO_THREAD_SAFETY_ANALYSIS;

    [[nodiscard]] bool isValidPayload() const noexcept { return held_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isMarshalingRequired() const noexcept { return !bSkipSerDes_; }
    [[nodiscard]] static constexpr bool isCustomMarshalingRequired() noexcept { return false; }
    [[nodiscard]] bool isSkippingSerDes() const noexcept { return bSkipSerDes_; }
    [[nodiscard]] long long numParameters() const VELMOR_EXCLUDES(mtx_);
    // Whether it reads dict_ itself in place (_Borrow): its parameters are dict_'s.
    [[nodiscard]] bool _Borrows(nanobind::handle dict_) const VELMOR_EXCLUDES(mtx_);
    // The dictionary itself, or None once detached or cleaned up.
    [[nodiscard]] nanobind::object container() VELMOR_EXCLUDES(mtx_) {
        nanobind::object d = held_.load(std::memory_order_acquire) ? Owned() : nanobind::object();
        if (d.is_valid())
            return d;  // moved, not copied as the conditional's form would
        return nanobind::none();
    }
    // The same to be read in place, an encoding's, and never handed on: a borrowed
    // dictionary is not copied for it.
    [[nodiscard]] nanobind::object ContentsToRead() const VELMOR_EXCLUDES(mtx_);

    [[nodiscard]] bool IsIncludingParameter(nanobind::handle paramKey_) const;
    // The value, or None for a missing key or an unhashable one.
    [[nodiscard]] nanobind::object GetParameter(nanobind::handle paramKey_) const;
    [[nodiscard]] bool AddParameter(nanobind::handle paramKey_, nanobind::handle paramValue_);
    // Adds every entry of dictParams_ (a dictionary; false otherwise), values copied
    // shallowly unless bShallowCopy_ is false, then deeply.
    [[nodiscard]] bool UpdateContainer(nanobind::handle dictParams_, bool bShallowCopy_ = true);
    // Hands the dictionary to the caller; the container holds none afterwards.
    [[nodiscard]] nanobind::object DetachContainer() VELMOR_EXCLUDES(mtx_);

    // A marshaled container that was cleaned up, held by its one holder alone, made to hold
    // dict_ itself, the caller's hold taken over, as _Adopt (bBorrowed_: _Borrow) would make a
    // new one: active again, its clean-up still to come.
    void _Readopt(nanobind::dict&& dict_, bool bBorrowed_ = false) noexcept VELMOR_EXCLUDES(mtx_);

    // CleanUp, in one step, of a container its caller found held by itself alone
    // (_HeldAlone: no face, whose class may clean up its own way): marked and its dictionary
    // let go without being emptied, which changes nothing anyone can read while the
    // container holds it alone (or it is the sender's own, never emptied). bKeep_ false: the
    // container goes with its one holder, dictionary and all, and is only asked whether it
    // may (nobody else holding its dictionary), changing nothing. False, changing nothing,
    // when someone else holds its dictionary: the caller then cleans it up.
    [[nodiscard]] bool _ReleaseUnseen(bool bKeep_ = true) noexcept VELMOR_EXCLUDES(mtx_);

    // One more holder (a message) shares the container.
    void _TakeHold() noexcept { holds_.fetch_add(1, std::memory_order_relaxed); }
    // A holder lets go; the last hold given back cleans the container up when
    // bCleanUpLast_, else leaves it to whoever has it now.
    void _GiveBackHold(bool bCleanUpLast_);

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    void _CleanUp() override VELMOR_EXCLUDES(mtx_);

private:
    [[nodiscard]] nanobind::object Dict() const VELMOR_EXCLUDES(mtx_);
    // The same, a copy of its own first while the dictionary is borrowed.
    [[nodiscard]] nanobind::object Owned() VELMOR_EXCLUDES(mtx_);
    // Owned's copy of borrowed_, the borrowed dictionary as it read d_, swapped in unless
    // another was first.
    [[nodiscard]] nanobind::object OwnedCopy(nanobind::object borrowed_) VELMOR_EXCLUDES(mtx_);

    // The reference, taken out under mtx_; none when the container held none. borrowed_:
    // whether it was the caller's dictionary.
    [[nodiscard]] nanobind::object Take(bool* borrowed_ = nullptr) VELMOR_EXCLUDES(mtx_);

    const bool bSkipSerDes_;
    std::atomic<int> holds_{0};                          // messages holding the container
    // Whether d_ may hold the parameters: it only ever turns false, so a container that
    // holds none any more is answered without the lock.
    std::atomic<bool> held_{false};
    mutable PyMutex mtx_{};                              // guards the reference below; held only to copy or swap it
    nanobind::object d_ VELMOR_GUARDED_BY(mtx_);          // the parameters, or null
    bool bBorrowed_ VELMOR_GUARDED_BY(mtx_) = false;     // d_ is the sender's own dictionary
};

// How deep the byte form nests containers; a deeper payload goes to the pickler whole.
inline constexpr int _kCargoMaxDepth = 32;

// The container's byte form: plain contents (None, bools, integers of any size, floats,
// texts, bytes, lists, tuples, dictionaries) encoded here, texts only the host's pickler
// encodes appended to extras_. A payload whose shape the form cannot keep (a container
// reached twice, a cycle, nesting beyond the bound) or that holds any other value is
// written as one extra, a copy of the dictionary, so that the pickler, whose memo sees
// all of it, carries every sharing. Throws when the host fails.
void _EncodeCargo(std::string& out_, _FormExtras& extras_, nanobind::handle dict_);
// The dictionary read back from in_ at pos_ (advanced), extras taken in order; a null
// object when the form is damaged.
[[nodiscard]] nanobind::object _DecodeCargo(std::string_view in_, std::size_t& pos_, nanobind::handle extras_,
                                            std::size_t& extraPos_);

}  // namespace velmor
