#pragma once
// The log sinks: a bounded buffer of record copies that is written to one destination
// when its owner flushes it. The console sink prints each text and flushes the stream
// after a batch, the file sink hands each text to a host logger (a batch straight to its
// handler's stream), the TCP sink sends each text as one line to its client. A sink has no
// lock: its owner serialises every call (the broker's lock, or the redirection
// service's). The file and TCP sinks hold host objects: use and release them attached.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/iflogrdhost.hpp"
#include "velmorrte/support/pykit/face.hpp"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

class _TCPEndpoint;

class _LogSinkBase : public _PyFaced {
public:
    static constexpr std::size_t kDefaultCapacity = 1000;

    explicit _LogSinkBase(std::size_t capacity_ = kDefaultCapacity);
    virtual ~_LogSinkBase() = default;
    _LogSinkBase(const _LogSinkBase&) = delete;
    _LogSinkBase& operator=(const _LogSinkBase&) = delete;

    [[nodiscard]] virtual bool isValidSink() const { return _IsValidSink(); }
    [[nodiscard]] virtual bool isActiveSink() const { return _IsValidSink(); }
    [[nodiscard]] virtual bool isHighLightingEnabled() const { return false; }
    [[nodiscard]] std::optional<std::size_t> capacity() const { return c_; }
    [[nodiscard]] bool _IsValidSink() const noexcept { return c_.has_value(); }
    [[nodiscard]] std::size_t size() const noexcept { return d_.size(); }
    [[nodiscard]] _LogPacketList buffered() const { return {d_.begin(), d_.end()}; }

    // Buffers a text copy of the record; a full buffer drops its oldest record first.
    void AddLR(const _LogPacket& logRec_);
    // The same with a copy made by _CopyOf, which several sinks may share: a copy holds
    // text only, and no sink changes a record it buffers.
    void _AddCopy(std::shared_ptr<_LogPacket> copy_);
    // Writes the buffer out; a failed write puts it and every later record back in front
    // of what arrived meanwhile. The type of the last error or fatal record met, else
    // LR_FREE. Host exceptions of a write pass (records taken out are not put back).
    _ELRType Flush();
    // Writes the caller's records in order; a failed write replaces the buffer by copies
    // of it and every later one (the newest capacity of them).
    _ELRType Flush(const _LogPacketList& backlog_);
    // Writes one record; a failed write is ignored and the buffer is not touched.
    _ELRType Flush(const _LogPacket& logRec_);

    // Writes one record: true when written. Runs a Python subclass's override (with a
    // copy of the record), attaching for it.
    [[nodiscard]] bool _DispatchFlushLR(const _LogPacket& logRec_);
    [[nodiscard]] bool _HasFlushOverride() const;
    [[nodiscard]] virtual bool _FlushLR(const _LogPacket& logRec_);
    virtual void _CleanUp();

    // The escape code of color_ before txt_, and the reset code after it unless color_
    // is END or bAddEnd_ is false; txt_ unchanged for a colour without a code.
    [[nodiscard]] static std::string _ColorText(std::string_view txt_, _EColorCode color_, bool bAddEnd_ = true);
    [[nodiscard]] static std::shared_ptr<_LogPacket> _CopyOf(const _LogPacket& logRec_);

    // The report of a write failure the sink met since the last call, once; the owner
    // logs it after giving its lock back.
    [[nodiscard]] virtual std::optional<std::string> _TakeFailureReport() { return std::nullopt; }

protected:
    // Writes a whole batch at once when the destination allows it: true when written;
    // false when nothing was written and the batch fails as its first record would;
    // none, writing nothing, to have it written record by record.
    [[nodiscard]] virtual std::optional<bool> _FlushBatch(const _LogPacketList&) { return std::nullopt; }

private:
    void _Append(std::shared_ptr<_LogPacket> copy_);
    // Puts records_ from first_ on back in front of what arrived while writing them.
    void _KeepUnwritten(const _LogPacketList& records_, std::size_t first_, bool bOwnBuffer_);
    _ELRType _WriteInOrder(const _LogPacketList& records_, bool bOwnBuffer_);

    std::optional<std::size_t> c_;                // capacity; none once cleaned up
    std::deque<std::shared_ptr<_LogPacket>> d_;   // oldest at the front
};

class _ConsoleSink final : public _LogSinkBase {
public:
    explicit _ConsoleSink(bool bHLEnabled_ = true) : bH_(bHLEnabled_) {}
    [[nodiscard]] bool isHighLightingEnabled() const override { return bH_.value_or(false); }
    [[nodiscard]] std::optional<bool> highLighting() const { return bH_; }
    [[nodiscard]] bool _FlushLR(const _LogPacket& logRec_) override;
    // Flushes the host's standard output, so that what the sink wrote is out: a console
    // on a pipe or in a file would keep it buffered until the process ends.
    void _FlushStream();
    void _CleanUp() override;

protected:
    // One write per line as _FlushLR makes them, then the stream flushed once.
    [[nodiscard]] std::optional<bool> _FlushBatch(const _LogPacketList& records_) override;

private:
    std::optional<bool> bH_;
};

// A file that refuses a write (a full disk, a failing device) ends the sink's writing:
// the failure is reported once and the sink turns inactive, so the other sinks keep the
// lines and no line is retried into a file in an unknown state.
class _FileSink final : public _LogSinkBase {
public:
    explicit _FileSink(nanobind::object pyLogger_) : l_(std::move(pyLogger_)) {}
    [[nodiscard]] bool isValidSink() const override { return _IsValidSink() && l_.is_valid() && !l_.is_none(); }
    [[nodiscard]] bool isActiveSink() const override { return _IsValidSink() && !bFailed_; }
    [[nodiscard]] const nanobind::object& pyLogger() const noexcept { return l_; }
    [[nodiscard]] bool _FlushLR(const _LogPacket& logRec_) override;
    [[nodiscard]] std::optional<std::string> _TakeFailureReport() override { return std::exchange(report_, std::nullopt); }
    // Closes the log files of the logger's handlers of ours, then cleans the sink up,
    // dropping what it still buffers: the end of the log.
    void _Close();
    void _CleanUp() override;

protected:
    // Writes records_ straight through the logger's one handler when the logger has the
    // shape that makes this the same bytes as one info call per record: none otherwise
    // (each record then takes the logger, whose handlers deal with their own failures).
    [[nodiscard]] std::optional<bool> _FlushBatch(const _LogPacketList& records_) override;

private:
    nanobind::object l_;
    bool bFailed_ = false;               // a write failed: the sink writes no more
    std::optional<std::string> report_;  // the failure, until the owner takes it
};

class _TCPSink final : public _LogSinkBase {
public:
    // How long one line may take to go out before the client counts as gone: a client
    // that stops reading must not hold up the writer.
    static constexpr double kSendBoundSec = 0.5;

    explicit _TCPSink(nanobind::object terminator_) : t_(std::move(terminator_)) {}
    [[nodiscard]] bool isActiveSink() const override;
    [[nodiscard]] const std::shared_ptr<_TCPEndpoint>& connection() const noexcept { return s_; }
    [[nodiscard]] const nanobind::object& terminator() const noexcept { return t_; }
    // The connection's own and peer address parts; None while not active.
    [[nodiscard]] nanobind::object _ip() const;
    [[nodiscard]] nanobind::object _port() const;
    [[nodiscard]] nanobind::object _peerIP() const;
    [[nodiscard]] nanobind::object _peerPort() const;
    // Cleans up the connection held and takes socket_ (null: none), bounding its sends.
    void _SetSocket(std::shared_ptr<_TCPEndpoint> socket_);
    // Closes and drops the connection when its client has closed it (its socket reads
    // at end of file): true then. Does not block.
    bool _DropClosedPeer();
    [[nodiscard]] bool _FlushLR(const _LogPacket& logRec_) override;
    void _CleanUp() override;

protected:
    // Only looks for a client that left: a line sent into a closed connection would
    // count as sent, as only a later send fails.
    [[nodiscard]] std::optional<bool> _FlushBatch(const _LogPacketList& records_) override;

private:
    void _DropConnection();

    std::shared_ptr<_TCPEndpoint> s_;
    nanobind::object t_;
};

}  // namespace velmor
