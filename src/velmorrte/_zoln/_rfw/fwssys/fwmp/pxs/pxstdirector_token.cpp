// The result token of pxstdirector: a named shared-memory block holding a pickled
// header at offset 0, the pickled payload behind it and the payload's authentication
// tag behind that. The parent reads only what a process that shares its
// authentication key wrote for this very token.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsdataswap_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstoken_mac.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <cstring>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// Signed on purpose of the arithmetic below: a block too small for its header and tag gives a
// negative room, where an unsigned subtraction would wrap to a huge one.
constexpr auto kMacSize = static_cast<long long>(kPxsTokenMacSize);

_PyProcessRef tokenClass;
_PyProcessRef sharedMemoryClass;
_PyProcessRef currentProcess;

nb::handle SharedMemoryClass() {
    return sharedMemoryClass.GetOrBind([] { return nb::module_::import_("multiprocessing.shared_memory").attr("SharedMemory"); });
}

// Runs the base class's operation; an error of the Exception family is swallowed.
void BaseCallQuiet(h token_, const char* op_) noexcept {
    // The operation is taken from the base class and given the token as self, because the token
    // class overrides close and unlink with methods that do nothing.
    try {
        (void)SharedMemoryClass().attr(op_)(token_);
    } catch (nb::python_error& err) {
        // An exception leaving a noexcept function would end the process, so KeyboardInterrupt and
        // its kind are reported as unraisable instead.
        if (!_PxsIsOrdinaryError(err))
            err.discard_as_unraisable(op_);
    } catch (...) {  // nothing may leave a closing step
    }
}

// The close (and removal) that ends every way out of a read or a write.
class ClosingScope {
public:
    // The handle is borrowed: the caller's reference must keep the token alive until the scope
    // ends.
    ClosingScope(h token_, bool bUnlink_) : token_(token_), bUnlink_(bUnlink_) {}
    // Both operations are noexcept, so this may also run while another exception unwinds the
    // stack.
    ~ClosingScope() {
        if (bUnlink_)
            _PxsTokenCloseUnlink(token_);
        else
            _PxsTokenClose(token_);
    }
    // A copy would close the token a second time, and at an earlier point than intended.
    ClosingScope(const ClosingScope&) = delete;
    ClosingScope& operator=(const ClosingScope&) = delete;

private:
    h token_;
    const bool bUnlink_;
};

class BufferView {
public:
    // Holds a buffer export for its lifetime. The host refuses to release a memoryview that still
    // has exports, and closing the shared memory does just that, so each of these must end before
    // the token is closed.
    BufferView(h obj_, int flags_) { (void)_PyCheckedStatus(PyObject_GetBuffer(obj_.ptr(), &view_, flags_)); }
    ~BufferView() { PyBuffer_Release(&view_); }
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    [[nodiscard]] std::uint8_t* data() const { return static_cast<std::uint8_t*>(view_.buf); }
    [[nodiscard]] long long size() const { return static_cast<long long>(view_.len); }

private:
    Py_buffer view_{};
};

// The span borrows the memory of the bytes object, which has to outlive it.
std::span<const std::uint8_t> BytesSpan(const nb::bytes& data_) {
    return {reinterpret_cast<const std::uint8_t*>(data_.c_str()), data_.size()};
}

// Raised as a Python error, so that the handlers in the read, write and polling functions turn it
// into their ordinary failure answer.
[[noreturn]] void RaiseIndexError(const char* what_) {
    _PyRaise(PyExc_IndexError, what_);
}

// Bytes [offset_, offset_ + length_) of the token's view, copied out so that no view
// into the mapping outlives the read.
nb::bytes CopyOut(h view_, long long offset_, long long length_) {
    const BufferView buffer(view_, PyBUF_SIMPLE);
    // In a view of 4096 bytes, offset 4070 with length 32 would end at 4102 and is refused. A
    // negative length must not reach the cast below, which would make it enormous.
    if (offset_ < 0 || length_ < 0 || offset_ + length_ > buffer.size())
        RaiseIndexError("token range");
    return nb::bytes(reinterpret_cast<const char*>(buffer.data()) + offset_, static_cast<std::size_t>(length_));
}

// The tag of the token's content; nothing when the library fails.
std::optional<_PxsTokenMac> ContentMac(h token_, const nb::bytes& header_, const nb::bytes& payload_) {
    // Only the function current_process is cached; the process object and its key are asked for at
    // each call. multiprocessing hands the parent's key to the child, so both sides compute the
    // same tag.
    nb::object authKey = currentProcess
                             .GetOrBind([] { return nb::module_::import_("multiprocessing.process").attr("current_process"); })()
                             .attr("authkey");
    const BufferView key(authKey, PyBUF_SIMPLE);
    const nb::object nameObj = token_.attr("name");  // keeps the text the view reads alive
    const std::optional<std::string_view> name = _PyUtf8Of(nameObj);
    const std::span<const std::uint8_t> parts[] = {BytesSpan(header_), BytesSpan(payload_)};
    return _PxsComputeTokenMac({key.data(), static_cast<std::size_t>(key.size())}, name.value_or(std::string_view()), parts);
}

// Payload and tag first, the header last: a reader polling the header never finds
// it announcing bytes that are not there yet.
void WriteContent(h token_, const nb::bytes& header_, const nb::bytes& payload_) {
    // The tag is computed before the first byte is written, so a failure here leaves the block as
    // it was.
    const std::optional<_PxsTokenMac> mac = ContentMac(token_, header_, payload_);
    if (!mac)
        RaiseIndexError("token tag");
    nb::object view = token_.attr("buf");
    const BufferView buffer(view, PyBUF_WRITABLE);
    // A header of 100 bytes with a payload of 200 needs 332 bytes, the last 32 for the tag.
    const long long total = static_cast<long long>(header_.size() + payload_.size()) + kMacSize;
    if (total > buffer.size()) {
        // The host's own slice assignment reports the misfit; it writes nothing.
        view[_PxsSlice(0, static_cast<Py_ssize_t>(total))] = nb::object(header_ + payload_);
        RaiseIndexError("token size");
    }
    // The reader looks for the payload at the guide's header size; _PxsTokenWriteClose has made
    // sure that this header has that very length.
    std::memcpy(buffer.data() + header_.size(), payload_.c_str(), payload_.size());
    std::memcpy(buffer.data() + header_.size() + payload_.size(), mac->data(), mac->size());
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer models no fences (and sees no other process): a compiler barrier there.
    std::atomic_signal_fence(std::memory_order_release);
#else
    // Without a barrier the compiler or the processor could reorder the copies, and the header
    // might become visible before the payload.
    std::atomic_thread_fence(std::memory_order_release);
#endif
    std::memcpy(buffer.data(), header_.c_str(), header_.size());
}

nb::str Prefix() {
    return _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_009, nb::int_(_PxsProcessID()));
}

// ---- Reading.

nb::object ReadFailure(const nb::str& prefix_, const nb::str& text_, h xcp_) {
    // The exception object is built and returned, not raised: the reader's caller gets either the
    // loaded object or this one and has to tell them apart.
    _PxsXcpArgs args;
    args.msg = nb::object(prefix_ + text_);
    args.code = _PxsCodeOf(_EPxsTXErrorID::eUnlinkRteToken);
    args.xcp = nb::borrow(xcp_);
    return _NewPxsPSException(args);
}

long long IntOf(h obj_) {
    // Accepts integers and objects with __index__; a float raises TypeError instead of being cut
    // to a whole number.
    nb::object index = _PyChecked(PyNumber_Index(obj_.ptr()));
    const long long value = _PyLongAsLongLong(index);
    return value;
}

// ---- Writing.

nb::object WriteFailure(nb::object msg_, h xcp_, h maxXPS_) {
    _PxsXcpArgs args;
    args.msg = std::move(msg_);
    args.code = _PxsCodeOf(_EPxsTXErrorID::eWriteRteToken);
    args.xcp = nb::borrow(xcp_);
    args.maxXPS = nb::borrow(maxXPS_);
    return _NewPxsTSException(args);
}

// What the token holds in place of the exit data: the failure itself while exceptions
// are tracked, else the pickled None.
nb::bytes FailurePayload(h failure_, const _PxsGuideSizes& guide_) {
    // The serialized failure may be None, and then the guide's prepared payload is used as well.
    // nb::borrow does not check types, so _Serialize must answer bytes or None.
    if (guide_.tracking) {
        nb::object data = failure_.attr("_Serialize")();
        if (!data.is_none())
            return nb::borrow<nb::bytes>(data);
    }
    return nb::borrow<nb::bytes>(guide_.failurePayload);
}

}  // namespace

nb::handle _FwPxsTokenClass() {
    return tokenClass.GetOrImport(kPxsTDirectorModule);
}

void _PxsTokenClose(h token_) noexcept {
    BaseCallQuiet(token_, "close");
}

void _PxsTokenCloseUnlink(h token_) noexcept {
    // The mapping is closed before the name is removed. Calling this again does no harm: the base
    // class's error about the missing name is swallowed.
    _PxsTokenClose(token_);
    BaseCallQuiet(token_, "unlink");
}

nb::object _PxsTokenIsReadyToLoad(h token_) {
    try {
        nb::object guide = _PxsRegisteredGuide();
        const long long headerSize = IntOf(guide.attr("_headerSize"));
        nb::object header = _PxsLoadTokenHeader(CopyOut(token_.attr("buf"), 0, headerSize));
        // The header's _sz is the header offset plus the payload's length: with an offset of 1000,
        // a value of 1005 announces 5 bytes and answers eSuccess, while 1000 answers eDontCare.
        // The tag is not looked at here; that is left to _PxsTokenReadUnlink.
        const bool written = IntOf(header.attr("_sz")) > IntOf(guide.attr("_headerOffset"));
        return nb::cast(written ? _EPxsTXErrorID::eSuccess : _EPxsTXErrorID::eDontCare);
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        // A token closed earlier ends here too, since its buf is None and offers no buffer.
        return nb::cast(_EPxsTXErrorID::eLowLevelTokenError);
    }
}

nb::object _PxsTokenReadUnlink(h token_) {
    // Declared first and so destroyed last, after the views and copies below are gone. The block
    // is removed on failure as well, so a token can be read only once.
    const ClosingScope closing(token_, true);
    const _PxsGuideSizes guide = _PxsReadGuide(_PxsRegisteredGuide());
    const nb::str prefix = Prefix();
    const long long size = IntOf(token_.attr("size"));
    if (size < guide.minTokenPldSize || size > guide.maxTokenPldSize)
        return ReadFailure(prefix, _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_010, size), nb::none());

    const long long headerSize = guide.headerSize;
    nb::bytes header;
    long long n = 0;
    try {
        header = CopyOut(token_.attr("buf"), 0, headerSize);
        // Undoes the writer's addition of the offset; the result is the payload's length in bytes,
        // still unchecked.
        n = IntOf(_PxsLoadTokenHeader(header).attr("_sz")) - guide.headerOffset;
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        return ReadFailure(prefix, _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_011, size), err.value());
    }
    // The tag behind the payload belongs to the content: a header announcing the
    // block's last byte as payload leaves no room for it.
    if (n < 1 || size - headerSize - kMacSize < n)
        return ReadFailure(prefix, _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_012, size, headerSize, n), nb::none());

    // From here on the payload and its tag fit into the block: with a size of 4096 and a header of
    // 100, n is at most 3964. Both failures below use this text.
    const nb::str payloadFailure = _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_013, size, headerSize, n);
    try {
        nb::object view = token_.attr("buf");
        // The tag is checked over private copies and the same copy is unpickled, so a change in
        // the shared block after the check cannot reach the loader.
        const nb::bytes payload = CopyOut(view, headerSize, n);
        const nb::bytes tag = CopyOut(view, headerSize + n, kMacSize);
        const std::optional<_PxsTokenMac> expected = ContentMac(token_, header, payload);
        if (!expected || !_PxsTokenMacEquals(*expected, BytesSpan(tag)))
            return ReadFailure(prefix, payloadFailure, nb::none());  // not written by our child: never loaded
        // Loading a pickle can run code, so this must stay behind the comparison of the tags.
        return _PxsUnpickle(payload);
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        return ReadFailure(prefix, payloadFailure, err.value());
    }
}

// Answers None when the exit data was written, else an exception object. A failure may be returned
// although the token was filled, namely with the substitute from FailurePayload.
nb::object _PxsTokenWriteClose(h token_, h tknPld_, h tkng_, h maxSDSize_) {
    // Closes without unlinking, because the parent still has to read the block by its name.
    const ClosingScope closing(token_, false);
    const long long size = IntOf(token_.attr("size"));
    nb::object minSize = tkng_.attr("_minTokenPldSize");
    if (!_IsChildProcExitData(tknPld_) || size < IntOf(minSize)) {
        _PxsTokenClose(token_);  // before the text lookup
        // The name can still be read after the close, and the scope's second close finds nothing
        // left to do.
        return WriteFailure(_PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_014, token_.attr("name"), size, minSize),
                            nb::none(), nb::none());
    }
    const _PxsGuideSizes guide = _PxsReadGuide(tkng_);
    // A block of 4096 bytes with a header of 100 leaves 3964 for the payload.
    const long long room = size - guide.headerSize - kMacSize;
    const nb::str prefix = Prefix();

    nb::object result = nb::none();
    nb::bytes payload;
    try {
        payload = _PxsPickle(tknPld_);
        const nb::int_ n(payload.size());
        // Compared as Python objects; a maxSDSize_ of None raises TypeError here and ends in the
        // handler below as a failed write.
        const bool beyondMax = _PyCheckedStatus(PyObject_RichCompareBool(n.ptr(), maxSDSize_.ptr(), Py_GT)) == 1;
        if (beyondMax || static_cast<long long>(payload.size()) > room) {
            // When both limits are exceeded, the text names the caller's maximum, not the room in
            // the block.
            nb::str text = beyondMax ? _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_015, n, maxSDSize_)
                                     : _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_004, n, room);
            result = WriteFailure(prefix + text, nb::none(), guide.maxXcpPayloadSize);
            // The parent gets this substitute in place of the oversized data. It is not measured
            // against room here; WriteContent checks the whole content again.
            payload = FailurePayload(result, guide);
        }
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        result = WriteFailure(prefix + _PxsText(_EFwPhraseID::eLogMsg_PxsException_TID_005), err.value(),
                              guide.maxXcpPayloadSize);
        payload = FailurePayload(result, guide);
    }

    const long long sz = guide.headerOffset + static_cast<long long>(payload.size());
    nb::bytes header;
    try {
        header = _PxsPickle(_PxsTokenHeaderClass()(nb::int_(sz)));
        // The reader cuts off exactly headerSize bytes, so a header of another length would shift
        // the payload. Pickle stores integers in a varying number of bytes, 200 in fewer than
        // 70000, so the length cannot be taken for granted.
        if (static_cast<long long>(header.size()) != guide.headerSize) {
            // An earlier failure is kept, since it is the first cause. Either way nothing has been
            // written, and the block keeps what it held before.
            if (result.is_none())
                result = WriteFailure(prefix + _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_006, guide.headerSize,
                                                          header.size()),
                                      nb::none(), guide.maxXcpPayloadSize);
            return result;
        }
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        if (result.is_none())
            result = WriteFailure(prefix + _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_007, sz), err.value(),
                                  guide.maxXcpPayloadSize);
        return result;
    }

    try {
        WriteContent(token_, header, payload);
    } catch (nb::python_error& err) {
        if (!_PxsIsOrdinaryError(err))
            throw;
        const long long total = guide.headerSize + static_cast<long long>(payload.size());
        // Unlike the header failures above, this one replaces an earlier result: not even the
        // substitute was written in full.
        result = WriteFailure(prefix + _PxsFormat(_EFwPhraseID::eLogMsg_PxsException_TID_008, total), err.value(),
                              nb::none());
    }
    return result;
}

// The empty close and unlink also disarm the host's finalizer, which calls close. A token is
// therefore closed only through the underscored operations, and code that drops one without them
// leaves the closing undone.
void _BindFwPxsToken(nb::module_& m_) {
    // Creating with the default size of 0 makes the base class raise ValueError; for opening, the
    // size is not needed.
    const auto init = [](h self, h name, h create, h size) {
        nb::dict kwargs;
        kwargs["name"] = name;
        kwargs["create"] = create;
        kwargs["size"] = size;
        // Only the creator registers the block with its resource tracker: an opener's
        // tracker would remove the block when the opener ends, before the parent reads it.
        kwargs["track"] = nb::bool_(_PyTruth(create));
        (void)SharedMemoryClass().attr("__init__")(self, **kwargs);
    };
    (void)tokenClass.BindOnce(_MakePyClass(
        m_, {.name = "_FwPxsToken",
             .bases = nb::make_tuple(SharedMemoryClass()),
             .attrs = {{"__init__", _PyMethod("__init__", init, nb::arg("name").none() = nb::none(),
                                              nb::arg("create").none() = nb::bool_(false), nb::arg("size").none() = nb::int_(0))},
                       {"close", _PyMethod("close", [](h) {})},
                       {"unlink", _PyMethod("unlink", [](h) {})},
                       _PyStaticAttr("_GetTokenGuide", &_PxsRegisteredGuide),
                       {"_tokenName", _PyProperty([](h self) { return nb::object(self.attr("name")); })},
                       {"_Close", _PyMethod("_Close", [](h self) { _PxsTokenClose(self); })},
                       {"_IsReadyToLoad", _PyMethod("_IsReadyToLoad", &_PxsTokenIsReadyToLoad)},
                       {"_ReadUnlink", _PyMethod("_ReadUnlink", &_PxsTokenReadUnlink)},
                       {"_CloseUnlink", _PyMethod("_CloseUnlink", [](h self) { _PxsTokenCloseUnlink(self); })},
                       {"_WriteClose", _PyMethod("_WriteClose", &_PxsTokenWriteClose, nb::arg("tknPld_").none(),
                                                 nb::arg("tkng_").none(), nb::arg("maxSDSize_").none())}},
             .slots = nb::tuple()}));
}

}  // namespace velmor
