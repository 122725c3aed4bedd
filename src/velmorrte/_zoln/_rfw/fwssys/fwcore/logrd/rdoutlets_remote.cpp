// The sinks that carry log output off the console: the file sink and the TCP sink.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zolna/_rfwa/fwrtesetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/lock_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <poll.h>

#include <string>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kRDMessageFormat = "%(message)s";

nb::str OutletPyTextOf(const _LogPacket& logRec_) {
    return _PyStr(logRec_._recToStr().value_or(std::string()));
}

bool HasNoLogFilters(nb::handle obj_) {
    return !_PyTruth(obj_.attr("filters"));
}

// The prepared logger's shape that lets a flush write its records as one batch with
// the same bytes as one info call per record: enabled for INFO, no filters, exactly
// one handler of ours with the plain message format and an open stream, and no
// ancestor that a record would propagate to.
nb::object BatchHandlerOf(nb::handle logger_, nb::handle logging_) {
    const nb::object info = logging_.attr("INFO");
    if (!_PyTruth(logger_.attr("isEnabledFor")(info)) || !HasNoLogFilters(logger_))
        return {};
    const nb::object handlers = logger_.attr("handlers");
    if (nb::len(handlers) != 1)
        return {};
    nb::object handler = handlers[0];
    if (!handler.type().is(_RDFileHandlerClass()) || !HasNoLogFilters(handler) || handler.attr("level") > info)
        return {};
    const nb::object formatter = handler.attr("formatter");
    if (!formatter.type().is(logging_.attr("Formatter")) ||
        !nb::getattr(formatter, "_fmt", nb::none()).equal(nb::str(kRDMessageFormat)) ||
        !nb::getattr(formatter, "_style", nb::none()).type().is(logging_.attr("PercentStyle")))
        return {};
    if (handler.attr("stream").is_none())
        return {};
    if (_PyTruth(logger_.attr("propagate"))) {
        for (nb::object up = logger_.attr("parent"); !up.is_none(); up = up.attr("parent")) {
            if (_PyTruth(up.attr("handlers")))
                return {};
            if (!_PyTruth(up.attr("propagate")))
                break;
        }
    }
    return handler;
}

// The report of a file that refused a write or its close: once per sink.
std::string FileFailureReport(nb::handle handler_, const nb::python_error& xcp_) {
    return "Writing the log file " + _PyStrText(nb::getattr(handler_, "baseFilename", nb::none())) + " failed: " +
           _BaseKit::_TypeName(xcp_.value()) + ": " + _PyStrText(xcp_.value()) +
           ". The file takes no further lines.";
}

}  // namespace

// ---- _FileSink

bool _FileSink::_FlushLR(const _LogPacket& logRec_) {
    if (!isValidSink() || bFailed_)
        return false;
    (void)l_.attr("info")(OutletPyTextOf(logRec_));
    return true;
}

std::optional<bool> _FileSink::_FlushBatch(const _LogPacketList& records_) {
    if (!isValidSink() || bFailed_)
        return false;
    const nb::module_ logging = nb::module_::import_("logging");
    const nb::object handler = BatchHandlerOf(l_, logging);
    if (!handler.is_valid())
        return std::nullopt;
    const std::string terminator = _PyStrText(handler.attr("terminator"));
    std::string batch;
    for (const auto& rec : records_) {
        std::string text = rec->_recToStr().value_or(std::string());
        if (!text.empty() && text.back() == '\n')
            text.pop_back();  // the handler ends each line itself
        batch += text;
        batch += terminator;
    }
    const nb::str text = _PyStr(batch);
    try {
        const _PyLockScope locked(handler);
        const nb::object stream = handler.attr("stream");
        (void)stream.attr("write")(text);
        (void)stream.attr("flush")();
    } catch (nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;
        bFailed_ = true;
        report_ = FileFailureReport(handler, xcp);
        return false;
    }
    return true;
}

void _FileSink::_Close() {
    if (isValidSink()) {
        for (nb::handle handler : nb::list(l_.attr("handlers"))) {
            if (!_PyIsInstance(handler, _RDFileHandlerClass()))
                continue;
            try {
                (void)handler.attr("close")();
            } catch (nb::python_error& xcp) {
                if (!xcp.matches(PyExc_Exception))
                    throw;
                if (!std::exchange(bFailed_, true))
                    report_ = FileFailureReport(handler, xcp);  // what the close still had to write
            }
        }
    }
    _CleanUp();
}

void _FileSink::_CleanUp() {
    if (!isValidSink())
        return;
    l_ = nb::none();
    _LogSinkBase::_CleanUp();
}

// ---- _TCPSink

bool _TCPSink::isActiveSink() const {
    return isValidSink() && s_ && s_->_isConnected();
}

nb::object _TCPSink::_ip() const {
    return isActiveSink() ? s_->_ip() : nb::none();
}

nb::object _TCPSink::_port() const {
    return isActiveSink() ? s_->_port() : nb::none();
}

nb::object _TCPSink::_peerIP() const {
    return isActiveSink() ? s_->_peerIP() : nb::none();
}

nb::object _TCPSink::_peerPort() const {
    return isActiveSink() ? s_->_peerPort() : nb::none();
}

void _TCPSink::_SetSocket(std::shared_ptr<_TCPEndpoint> socket_) {
    if (s_)
        s_->_CleanUp();
    s_ = std::move(socket_);
    if (!s_ || !s_->_isConnected())
        return;
    try {
        (void)s_->_socket().attr("settimeout")(kSendBoundSec);
    } catch (nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;  // a socket that takes no bound fails its first send instead
    }
}

void _TCPSink::_DropConnection() {
    s_->_Close(true);
    s_.reset();
}

bool _TCPSink::_DropClosedPeer() {
    if (!isActiveSink())
        return false;
    int fd = -1;
    try {
        fd = nb::cast<int>(s_->_socket().attr("fileno")());
    } catch (nb::python_error& xcp) {
        if (!xcp.matches(PyExc_Exception))
            throw;
    } catch (nb::cast_error&) {
        // no descriptor to ask: counted as closed below
    }
    if (fd >= 0) {
        pollfd peer{.fd = fd, .events = POLLRDHUP, .revents = 0};
        if (::poll(&peer, 1, 0) <= 0 || (peer.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) == 0)
            return false;
    }
    _DropConnection();  // a socket closed under the sink (fileno -1) is as gone as its peer
    return true;
}

std::optional<bool> _TCPSink::_FlushBatch(const _LogPacketList&) {
    if (_DropClosedPeer())
        return false;
    return std::nullopt;
}

bool _TCPSink::_FlushLR(const _LogPacket& logRec_) {
    if (!isActiveSink())
        return false;
    const bool sent = s_->_Send(OutletPyTextOf(logRec_), t_.is_valid() ? nb::handle(t_) : nb::handle(Py_None));
    if (!sent)
        _DropConnection();
    return sent;
}

void _TCPSink::_CleanUp() {
    if (!isValidSink())
        return;
    if (s_) {
        s_->_CleanUp();
        s_.reset();
        t_ = nb::none();
    }
    _LogSinkBase::_CleanUp();
}

}  // namespace velmor
