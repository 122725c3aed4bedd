/*
 * Buffers copies of log records and writes them out in order, with the console as the destination
 * implemented here. Each Flush of a backlog goes through _WriteInOrder, which first offers the
 * whole batch to _FlushBatch and otherwise writes record by record through _DispatchFlushLR, where
 * a Python override may take over. A failed write sends the unwritten records to _KeepUnwritten,
 * which refills the buffer within its capacity. The capacity c_ doubles as the validity mark: once
 * _CleanUp has reset it, adding and flushing do nothing. The console writes go through a
 * short-lived ConsoleOut, which picks Python's stdout or the C stream depending on whether the
 * thread can run Python.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <cstdio>
#include <iterator>

namespace nb = nanobind;

namespace velmor {
namespace {

// The type a flush reports: the last error or fatal type met.
void NoteErrorType(_ELRType& result_, const _LogPacket& logRec_) {
    // A record without a type never counts. A later error replaces an earlier one, so error,
    // fatal, free leaves fatal.
    const std::optional<_ELRType> type = logRec_._recType();
    if (type && IsError(*type))
        result_ = *type;
}

// The host's current standard output for the console sink's writes: each line one write
// call; a flush when the sink's owner asks for it. A missing or attribute-less stdout
// counts as written, as the host's print is silent then; threads without Python write
// to fd 1.
class ConsoleOut {
public:
    ConsoleOut() {
        if (!attached_.canRun())
            return;
        const nb::handle out = PySys_GetObject("stdout");  // borrowed; null when unset
        if (out.is_valid() && !out.is_none())
            out_ = nb::borrow(out);
    }
    ConsoleOut(const ConsoleOut&) = delete;
    ConsoleOut& operator=(const ConsoleOut&) = delete;

    void Write(const std::string& line_) {
        if (!attached_.canRun()) {
            // The explicit length writes the whole line even when the text contains a NUL byte.
            std::fwrite(line_.data(), 1, line_.size(), stdout);
            return;
        }
        if (!out_.is_valid())
            return;
        // The lookup of write is inside the guarded call, so a stdout without that attribute drops
        // the line silently. Once found, the bound method is reused for the remaining lines of
        // this ConsoleOut.
        SkipMissing([&] {
            if (!write_.is_valid())
                write_ = out_.attr("write");
            (void)write_(_PyStr(line_));
        });
    }

    void Flush() {
        if (!attached_.canRun()) {
            (void)std::fflush(stdout);  // best effort: fd 1 may be closed
            return;
        }
        if (out_.is_valid())
            SkipMissing([&] { (void)out_.attr("flush")(); });
    }

private:
    template <class F>
    static void SkipMissing(F&& call_) {
        try {
            call_();
        } catch (nb::python_error& xcp) {
            // An AttributeError raised inside the host's own write or flush is swallowed too;
            // every other exception goes on to the caller.
            if (!xcp.matches(PyExc_AttributeError))
                throw;
        }
    }

    // Must stay the first member: members are destroyed in reverse order, so out_ and write_
    // release their references while the thread is still attached.
    _AttachScope attached_;
    nb::object out_;
    nb::object write_;
};

// A record as the console shows it: its text, coloured when highlighting, and its line end.
std::string ConsoleLineOf(const _LogPacket& logRec_, bool bHighLighting_) {
    std::string text = logRec_._recToStr().value_or(std::string());
    const std::optional<_EColorCode> color = logRec_._recColor();
    // The colour is applied before the line end is added, so the reset code comes ahead of the
    // newline and the colour does not run into the next line.
    if (bHighLighting_ && color && IsColor(*color))
        text = _LogSinkBase::_ColorText(text, *color);
    text.push_back('\n');
    return text;
}

}  // namespace

_LogSinkBase::_LogSinkBase(std::size_t capacity_) : c_(capacity_) {}

std::shared_ptr<_LogPacket> _LogSinkBase::_CopyOf(const _LogPacket& logRec_) {
    return std::make_shared<_LogPacket>(logRec_._recToStr().value_or(std::string()), logRec_._recColor(),
                                        logRec_._recType());
}

// Makes room before adding: with capacity 3 and a, b, c held, adding d drops a and leaves b, c, d.
void _LogSinkBase::_Append(std::shared_ptr<_LogPacket> copy_) {
    if (!c_)
        return;
    while (!d_.empty() && d_.size() >= *c_)
        d_.pop_front();
    d_.push_back(std::move(copy_));
}

void _LogSinkBase::AddLR(const _LogPacket& logRec_) {
    if (!_IsValidSink())
        return;
    _Append(_CopyOf(logRec_));
}

void _LogSinkBase::_AddCopy(std::shared_ptr<_LogPacket> copy_) {
    if (!_IsValidSink())
        return;
    _Append(std::move(copy_));
}

// The bound test comes first because a sink without a Python object cannot have an override.
bool _LogSinkBase::_HasFlushOverride() const {
    return _PyFaceLink().IsBound() && _PyHasOverride(_PyFaceLink(), "_FlushLR");
}

bool _LogSinkBase::_DispatchFlushLR(const _LogPacket& logRec_) {
    if (!_HasFlushOverride())
        return _FlushLR(logRec_);
    _AttachScope attached;
    if (!attached.canRun())
        return _FlushLR(logRec_);
    // The reference can be null although the face was bound a moment ago; the C++ write then does
    // the work. Being declared after the attach scope, face is released while still attached.
    const nb::object face = nb::steal(_PyFaceLink().AcquireRef());
    if (!face.is_valid())
        return _FlushLR(logRec_);
    // The override gets its own copy, so it cannot change the buffered record. Its result is read
    // for truth: one that returns nothing reports a failed write.
    return _PyTruth(face.attr("_FlushLR")(_PyLogPacketOf(_CopyOf(logRec_))));
}

bool _LogSinkBase::_FlushLR(const _LogPacket&) {
    return false;
}

// With bOwnBuffer_ the records came out of this buffer and go back as they are; otherwise they are
// the caller's and are copied. Example with capacity 3: a, b, c were taken out, b failed (first_
// is 1) and d, e arrived meanwhile. The buffer grows to b, c, d, and adding e drops b, leaving c,
// d, e.
void _LogSinkBase::_KeepUnwritten(const _LogPacketList& records_, std::size_t first_, bool bOwnBuffer_) {
    // Records that arrived while writing (a write that logs) stay behind the ones put back.
    std::deque<std::shared_ptr<_LogPacket>> arrived = std::exchange(d_, {});
    for (std::size_t k = first_; k < records_.size(); ++k)
        _Append(bOwnBuffer_ ? records_[k] : _CopyOf(*records_[k]));
    // For a caller's backlog, what the buffer held before is dropped here, not merged.
    if (bOwnBuffer_) {
        for (auto& rec : arrived)
            _Append(std::move(rec));
    }
}

_ELRType _LogSinkBase::_WriteInOrder(const _LogPacketList& records_, bool bOwnBuffer_) {
    _ELRType result = _ELRType::LR_FREE;
    // An override must see each record, so it rules out the batch. The test for empty also guards
    // the front() call below.
    const std::optional<bool> batch =
        records_.empty() || _HasFlushOverride() ? std::nullopt : _FlushBatch(records_);
    if (batch) {
        // A refused batch counts as a failure at the first record: only that record's type is
        // noted, and all records are kept.
        if (!*batch) {
            NoteErrorType(result, *records_.front());
            if (_IsValidSink())
                _KeepUnwritten(records_, 0, bOwnBuffer_);
            return result;
        }
        for (const auto& rec : records_)
            NoteErrorType(result, *rec);
        return result;
    }
    // The type is noted before the write, so the failing record still counts while those behind it
    // do not. If record 1 of 0, 1, 2 fails, 0 is gone and 1 and 2 are kept.
    for (std::size_t i = 0; i < records_.size(); ++i) {
        NoteErrorType(result, *records_[i]);
        if (_DispatchFlushLR(*records_[i]))
            continue;
        if (_IsValidSink())  // an override may have cleaned the sink up
            _KeepUnwritten(records_, i, bOwnBuffer_);
        return result;
    }
    return result;
}

_ELRType _LogSinkBase::Flush() {
    if (!_IsValidSink())
        return _ELRType::LR_FREE;
    // The buffer is emptied before writing starts, so a write that itself logs adds to a fresh
    // deque and does not disturb the list being walked.
    const _LogPacketList backlog(std::make_move_iterator(d_.begin()), std::make_move_iterator(d_.end()));
    d_.clear();
    return _WriteInOrder(backlog, true);
}

_ELRType _LogSinkBase::Flush(const _LogPacketList& backlog_) {
    if (!_IsValidSink())
        return _ELRType::LR_FREE;
    return _WriteInOrder(backlog_, false);
}

_ELRType _LogSinkBase::Flush(const _LogPacket& logRec_) {
    _ELRType result = _ELRType::LR_FREE;
    if (!_IsValidSink())
        return result;
    (void)_DispatchFlushLR(logRec_);  // a single record is not kept when its write fails
    NoteErrorType(result, logRec_);
    return result;
}

void _LogSinkBase::_CleanUp() {
    if (!_IsValidSink())
        return;
    d_.clear();
    // From here on _IsValidSink is false, which also makes a second clean-up return early.
    c_.reset();
}

std::string _LogSinkBase::_ColorText(std::string_view txt_, _EColorCode color_, bool bAddEnd_) {
    const std::optional<std::string_view> code = ColorCode(color_);
    if (!code)
        return std::string(txt_);
    std::string text(*code);
    text.append(txt_);
    // With END as the colour, the code in front already is the reset, so no second one is added.
    if (!IsEnd(color_) && bAddEnd_)
        text.append(*ColorCode(_EColorCode::END));
    return text;
}

// ---- _ConsoleSink

bool _ConsoleSink::_FlushLR(const _LogPacket& logRec_) {
    // Built anew for each call, so a sys.stdout replaced in between is picked up.
    ConsoleOut out;
    out.Write(ConsoleLineOf(logRec_, isHighLightingEnabled()));
    return true;
}

void _ConsoleSink::_FlushStream() {
    ConsoleOut out;
    out.Flush();
}

std::optional<bool> _ConsoleSink::_FlushBatch(const _LogPacketList& records_) {
    // One ConsoleOut serves the batch, so stdout is looked up once and the stream is flushed once
    // at the end instead of per line.
    ConsoleOut out;
    for (const auto& rec : records_)
        out.Write(ConsoleLineOf(*rec, isHighLightingEnabled()));
    out.Flush();
    return true;
}

void _ConsoleSink::_CleanUp() {
    if (!isValidSink())
        return;
    // highLighting() reports none after this, while isHighLightingEnabled() reports false.
    bH_.reset();
    _LogSinkBase::_CleanUp();
}

}  // namespace velmor
