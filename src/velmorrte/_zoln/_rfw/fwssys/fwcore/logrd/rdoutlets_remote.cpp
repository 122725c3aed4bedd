// The sinks that carry log output off the console: the file sink and the TCP sink.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zolna/_rfwa/fwrtesetup_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint.hpp"
#include "velmorrte/support/pykit/lock_scope.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <string>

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

}  // namespace

// ---- _FileSink

bool _FileSink::_FlushLR(const _LogPacket& logRec_) {
    if (!isValidSink())
        return false;
    (void)l_.attr("info")(OutletPyTextOf(logRec_));
    return true;
}

bool _FileSink::_FlushBatch(const _LogPacketList& records_) {
    if (!isValidSink())
        return false;
    const nb::module_ logging = nb::module_::import_("logging");
    const nb::object handler = BatchHandlerOf(l_, logging);
    if (!handler.is_valid())
        return false;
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
        return false;  // an encoding the stream refuses: each record takes the logger's own path
    }
    return true;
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

bool _TCPSink::_FlushLR(const _LogPacket& logRec_) {
    if (!isActiveSink())
        return false;
    const bool sent = s_->_Send(OutletPyTextOf(logRec_), t_.is_valid() ? nb::handle(t_) : nb::handle(Py_None));
    if (sent)
        return true;
    s_->_Close(true);
    s_.reset();
    return false;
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
