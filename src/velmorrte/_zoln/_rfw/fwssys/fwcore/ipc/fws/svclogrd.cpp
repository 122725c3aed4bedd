#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/svclogrd.hpp"

#include "velmorrte/_zolna/_rfwa/fwrtesetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/tcpendpoint.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logrdbroker.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/rdoutlets.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <algorithm>
#include <string>

namespace nb = nanobind;

namespace velmor {

// The locks every writer of the sinks holds, in their one order.
class _SvcLogRD::_SinkWriters {
public:
    explicit _SinkWriters(_SvcLogRD& svc_) : lock_(_LockDetached(svc_.l_)) {}

private:
    _LogRDBroker::_OutputHold output_;  // first: constructed before lock_
    std::unique_lock<std::recursive_mutex> lock_;
};

std::shared_ptr<_SvcLogRD> _SvcLogRD::_GetInstance(bool bCreate_) {
    const _AttachScope attached;
    if (!attached.canRun())
        return nullptr;
    return _FwObjectOf<_SvcLogRD>(_SvcLogRDInstance(bCreate_));
}

void _SvcLogRD::_SetUpLogRD() {
    const std::unique_lock lock = _LockDetached(l_);
    {
        const std::lock_guard alert(al_);
        fa_.emplace(_TimeAlert::_Unchecked(kFlushAlert.count()));
    }
    as_.clear();
    lt_ = _ELRType::LR_FREE;
    bPF_.store(false, std::memory_order_release);
    bPending_.store(false, std::memory_order_release);
    bTcp_.store(false, std::memory_order_release);
    fr_.clear();
    bBindReported_.store(false, std::memory_order_release);
    bSetUp_.store(true, std::memory_order_release);
}

bool _SvcLogRD::isRunning() const {
    const _AttachScope attached;
    if (!attached.canRun())
        return false;
    PyObject* face = _fwsFace();
    // The task's phase in C++ unless the class overrides isRunning: asked on every cycle.
    return face != nullptr && _RblIsRunning(nb::steal(face));
}

bool _SvcLogRD::_FlushAlertDue() {
    const std::lock_guard alert(al_);
    return fa_ && fa_->_CheckAlert();
}

bool _SvcLogRD::_WorkLeft() const {
    if (IsError(lt_))
        return true;
    for (const auto& sink : as_) {
        if (sink->size() != 0)
            return true;
    }
    return false;
}

void _SvcLogRD::_Latch(_ELRType type_) {
    if (IsError(type_) && !IsError(lt_))
        lt_ = type_;
}

void _SvcLogRD::_FlushActiveSinks() {
    for (const auto& sink : as_) {
        if (sink->isActiveSink())
            (void)_WriteOut(*sink);
    }
}

_ELRType _SvcLogRD::_WriteOut(_LogSinkBase& sink_) {
    const _AttachScope attached;  // a logging thread may run no Python: the sinks' writes do
    if (!attached.canRun())
        return _ELRType::LR_FREE;
    const _ELRType type = sink_.Flush();
    _KeepFailureReport(sink_);
    return type;
}

void _SvcLogRD::_KeepFailureReport(_LogSinkBase& sink_) {
    if (std::optional<std::string> report = sink_._TakeFailureReport()) {
        fr_.push_back(std::move(*report));
        bPending_.store(true, std::memory_order_release);
    }
}

void _SvcLogRD::_ReportFailures() {
    std::vector<std::string> reports;
    {
        const std::unique_lock lock = _LockDetached(l_);
        reports.swap(fr_);
    }
    for (const std::string& report : reports)
        rlogapi::_XLogErrorEC(_EFwErrorCode::UE_00264, report);
}

void _SvcLogRD::_AddLR(const std::shared_ptr<_LogPacket>& logRec_) {
    if (!logRec_)
        return;
    const _SinkWriters writers(*this);
    // Only the record that ends an idle rest wakes the cycle: while work is pending the
    // cycle keeps its period, which a wake per line would only cut short to rest again.
    if (!bPending_.exchange(true, std::memory_order_acq_rel))
        _WakeCycle();
    if (const std::optional<_ELRType> type = logRec_->_recType())
        _Latch(*type);
    const bool writeNow = IsFatal(lt_) || _IsPMEnabled();
    // The line's text is made once, however many sinks keep it.
    const std::shared_ptr<_LogPacket> copy = as_.empty() ? nullptr : _LogSinkBase::_CopyOf(*logRec_);
    for (const auto& sink : as_) {
        const bool active = sink->isActiveSink();
        // An active sink loses nothing: a full buffer goes out before it takes more.
        if (active && sink->capacity() && sink->size() >= *sink->capacity())
            (void)_WriteOut(*sink);
        sink->_AddCopy(copy);
        if (active && writeNow)
            (void)_WriteOut(*sink);
    }
}

void _SvcLogRD::_FlushBacklog(const _LogPacketList& backlog_, bool bHLEnabled_) {
    const _SinkWriters writers(*this);
    const _AttachScope attached;  // the configuration and the sinks hold host objects
    if (!attached.canRun())
        return;
    const std::shared_ptr<_FwRteSetup> config = _FwRteSetup::_GetInstance();
    if (!config->_isLogRDConsoleSinkDisabled())
        as_.push_back(std::make_shared<_ConsoleSink>(bHLEnabled_));
    if (config->_isLogRDFileSinkEnabled()) {
        const std::shared_ptr<_RDSinkConfig> fileConfig = config->_rdFileSinkConfig();
        as_.push_back(std::make_shared<_FileSink>(fileConfig ? fileConfig->pyLogger() : nb::none()));
    }
    if (config->_isLogRDTcpSinkEnabled()) {
        const std::shared_ptr<_RDSinkConfig> tcpConfig = config->_rdTcpSinkConfig();
        ts_ = std::make_shared<_TCPSink>(tcpConfig ? tcpConfig->lineEnding() : nb::none());
        as_.push_back(ts_);
        bTcp_.store(true, std::memory_order_release);
    }
    bPending_.store(true, std::memory_order_release);
    _WakeCycle();
    for (const auto& sink : as_) {
        if (!sink->isActiveSink()) {
            for (const auto& rec : backlog_)
                sink->AddLR(*rec);
            continue;
        }
        _Latch(sink->Flush(backlog_));
        _KeepFailureReport(*sink);
    }
}

void _SvcLogRD::_SwitchToPM() {
    const _SinkWriters writers(*this);
    if (bPF_.exchange(true, std::memory_order_acq_rel))
        return;
    _FlushActiveSinks();
}

void _SvcLogRD::_EnablePM() {
    _SwitchToPM();
}

std::shared_ptr<_TCPEndpoint> _SvcLogRD::_AcceptClient() {
    const _AttachScope attached;
    if (!attached.canRun())
        return nullptr;
    const std::shared_ptr<_RDSinkConfig> config = _FwRteSetup::_GetInstance()->_rdTcpSinkConfig();
    if (!config)
        return nullptr;
    const nb::list errors;
    _TCPListenerSocket listener(config->ip(), config->port(), nb::float_(_TCPListenerSocket::_DEFAULT_LISTENER_TIMEOUT),
                                errors);
    if (!listener._isValid()) {
        // Taken since the configuration's check: said as that check says it, then tried
        // again silently each cycle, as the port may come free.
        if (nb::len(errors) != 0 && !bBindReported_.exchange(true, std::memory_order_acq_rel)) {
            const nb::object error = errors[0];
            rlogapi::_XLogErrorEC(_EFwErrorCode::UE_00265,
                                  _KitText(_EFwPhraseID::eLogMsg_FwRteSetup_TID_015, _BaseKit::_TypeName(error),
                                           _PyStrText(config->ip()), _PyStrText(config->port()), _PyStrText(error)));
        }
        return nullptr;
    }
    std::shared_ptr<_TCPEndpoint> client = listener._Listen(nb::int_(1));
    listener._CleanUp();
    return client;
}

bool _SvcLogRD::_RunExecutable() {
    // The task's state is read outside the locks: a task may log while it holds its state.
    const bool running = isRunning();
    // Nothing to write nor accept: no lock a logging thread takes, only the alert ticks.
    if (running && !bPending_.load(std::memory_order_acquire) && !bTcp_.load(std::memory_order_acquire)) {
        (void)_FlushAlertDue();
        return running;
    }
    bool acceptDue = false;
    {
        const _SinkWriters writers(*this);
        if (!running) {
            _SwitchToPM();
            return false;
        }
        if (ts_) {
            const _AttachScope attached;
            if (attached.canRun())
                (void)ts_->_DropClosedPeer();  // a client that left makes room for the next at once
        }
        acceptDue = ts_ && !ts_->isActiveSink();
        const bool alertDue = _FlushAlertDue();  // ticks whatever lt_ holds, as the idle path does
        if (IsError(lt_) || alertDue)
            _FlushActiveSinks();
        if (!IsFatal(lt_))
            lt_ = _ELRType::LR_FREE;
        bPending_.store(_WorkLeft(), std::memory_order_release);
    }
    // The accept window waits without the locks: intake never waits for a listener.
    if (acceptDue) {
        if (std::shared_ptr<_TCPEndpoint> client = _AcceptClient()) {
            const _SinkWriters writers(*this);
            ts_->_SetSocket(std::move(client));
            (void)_WriteOut(*ts_);  // what waited for a client goes out before any later record
        }
    }
    _ReportFailures();
    return isRunning();
}

bool _SvcLogRD::_CycleIsIdle() const noexcept {
    return !bPending_.load(std::memory_order_acquire) && !bTcp_.load(std::memory_order_acquire);
}

bool _SvcLogRD::_TearDownExecutable() {
    _SwitchToPM();
    _ReportFailures();
    return isRunning();
}

void _SvcLogRD::_CloseSinks() {
    std::size_t dropped = 0;
    {
        const _SinkWriters writers(*this);
        const _AttachScope attached;  // the sinks hold host objects
        if (!attached.canRun())
            return;
        _FlushActiveSinks();
        if (ts_) {
            dropped = ts_->size();
            ts_->_CleanUp();  // its client reads to the end of the stream
            std::erase(as_, ts_);
            ts_.reset();
            bTcp_.store(false, std::memory_order_release);
        }
    }
    // Said while the file is still open, so that it has the line too.
    if (dropped != 0)
        vlogapi::_LogUrgentWarning(std::to_string(dropped) + " log lines buffered for a TCP client that never came "
                                                             "are dropped at the end of the log.",
                                   true);
    {
        const _SinkWriters writers(*this);
        const _AttachScope attached;
        if (!attached.canRun())
            return;
        std::erase_if(as_, [this](const std::shared_ptr<_LogSinkBase>& sink_) {
            const std::shared_ptr<_FileSink> file = std::dynamic_pointer_cast<_FileSink>(sink_);
            if (!file)
                return false;
            file->_Close();
            _KeepFailureReport(*file);
            return true;
        });
    }
    _ReportFailures();
}

void _SvcLogRD::_CleanUp() {
    if (_isInvalid())
        return;
    {
        const _AttachScope attached;
        PyObject* face = attached.canRun() ? _fwsFace() : nullptr;
        if (face != nullptr)
            _ReleaseLogRDSingleton(nb::steal(face));
    }
    if (_isSetUp()) {
        const std::lock_guard alert(al_);
        fa_.reset();
    }
    // Singleton or not, the service leaves the table: a service given up on keeps no entry.
    _FwServiceRunnable::_CleanUp();
}

std::vector<std::shared_ptr<_LogSinkBase>> _SvcLogRD::_sinks() const {
    const std::unique_lock lock = _LockDetached(l_);
    return as_;
}

std::shared_ptr<_TCPSink> _SvcLogRD::_tcpSink() const {
    const std::unique_lock lock = _LockDetached(l_);
    return ts_;
}

_ELRType _SvcLogRD::_latch() const {
    const std::unique_lock lock = _LockDetached(l_);
    return lt_;
}

}  // namespace velmor
