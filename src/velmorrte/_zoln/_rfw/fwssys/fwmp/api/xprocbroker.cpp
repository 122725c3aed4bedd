// The process agent: construction, the framework-facing state, the termination record
// and its queries, detach and clean-up.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/xprocbroker.hpp"

#include "velmorrte/_zolng/_rfwg/gbind_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <utility>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {

namespace {

// The real connection: the link's Python face, which keeps the link and its
// registration alive, and the link itself, called directly.
class XPALinkOfHost final : public _IXPAgentLink {
public:
    XPALinkOfHost(nb::object face_, std::shared_ptr<_XProcessLink> link_) : face_(std::move(face_)), link_(std::move(link_)) {}
    ~XPALinkOfHost() override { _PyDropAttached(std::move(face_)); }

    bool isValid() override { return link_->isValid(); }
    nb::object _processName() override { return link_->_processName(); }
    nb::object _processAliasName() override { return link_->_processAliasName(); }
    nb::object _processPID() override { return link_->_processPID(); }
    nb::object _xprocessUID() override { return link_->_xprocessUID(); }
    std::optional<_EPState> _GetPState() override { return link_->_GetPState(); }
    bool _StartProcess(nb::args args_, nb::kwargs kwargs_) override {
        return link_->_StartProcess(std::move(args_), std::move(kwargs_));
    }
    bool _JoinProcess(nb::handle timeout_) override { return link_->_JoinProcess(timeout_); }
    bool _TerminateProcess() override { return link_->_TerminateProcess(); }
    std::optional<_EPState> _DetachFromFW() override { return link_->_DetachFromFW(); }
    void _SignalFwEnd(std::chrono::steady_clock::time_point since_) override { link_->_SignalFwEnd(since_); }
    std::optional<_EPState> _EndWithFW() override { return link_->_EndWithFW(); }
    void CleanUp() override { link_->CleanUp(); }

private:
    nb::object face_;
    const std::shared_ptr<_XProcessLink> link_;
};

// Clears the construction mark however the constructor ends.
class XPAConstructionMark {
public:
    explicit XPAConstructionMark(std::atomic<bool>& mark_) : mark_(mark_) { mark_.store(true, std::memory_order_release); }
    ~XPAConstructionMark() { mark_.store(false, std::memory_order_release); }
    XPAConstructionMark(const XPAConstructionMark&) = delete;
    XPAConstructionMark& operator=(const XPAConstructionMark&) = delete;

private:
    std::atomic<bool>& mark_;
};

}  // namespace

_XProcessAgent::~_XProcessAgent() {
    for (nb::object _XProcessAgent::*field :
         {&_XProcessAgent::pxc_, &_XProcessAgent::psd_, &_XProcessAgent::pxcp_, &_XProcessAgent::pn_,
          &_XProcessAgent::pan_, &_XProcessAgent::pid_})
        _PyDropAttached(std::move(this->*field));
}

// ---- Construction.

void _XProcessAgent::_Construct(nb::handle self_, const _Args& args_) {
    const XPAConstructionMark constructing(bConstructing_);
    if (_FwSSCommon::_WarnOnDisabledSubsysMP(_EFwPhraseID::eMisc_Shared_Disabled_Subsys_MP))
        return;
    if (!_FwSSCommon::_IsRteCfgFrozen()) {
        vlogapi::_LogUrgentWarning(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XProcessAgent_001), true);
        return;
    }
    if (!_XProcessLink::_IsAvailable())
        return;
    nb::object face = _XProcessLinkClass()(self_, args_.target, "aliasn_"_a = args_.aliasn, "pname_"_a = args_.pname,
                                           "maxSDSize_"_a = args_.maxSDSize);
    std::shared_ptr<_XProcessLink> link = _XProcessLinkOf(face);
    if (!link)
        return;  // a class that replaced the link's constructor: nothing to own
    if (!link->isValid()) {
        link->CleanUp();
        CleanUp();
        return;
    }
    _Adopt(std::make_shared<XPALinkOfHost>(std::move(face), std::move(link)));
}

void _XProcessAgent::_Adopt(std::shared_ptr<_IXPAgentLink> link_) {
    const _RLockHold hold(l_);
    _SetIdentity(&_XProcessAgent::pn_, link_->_processName());
    _SetIdentity(&_XProcessAgent::pan_, link_->_processAliasName());
    const nb::object uid = link_->_xprocessUID();
    xpc_ = std::move(link_);
    // The UID last: it makes the agent valid, and a valid agent has its link.
    uid_.store(uid.is_none() ? 0 : nb::cast<long long>(uid), std::memory_order_release);
}

// ---- Identity: read without the agent lock.

void _XProcessAgent::_SetIdentity(nb::object _XProcessAgent::*field_, nb::object value_) {
    {
        const std::lock_guard lock(idMtx_);
        std::swap(this->*field_, value_);
    }
    value_.reset();  // the old value, after the lock
}

nb::object _XProcessAgent::_Identity(nb::object _XProcessAgent::*field_) {
    nb::object value;
    {
        const std::lock_guard lock(idMtx_);
        value = this->*field_;
    }
    return value.is_valid() ? value : nb::none();
}

nb::object _XProcessAgent::_xprocessPID() { return _Identity(&_XProcessAgent::pid_); }
nb::object _XProcessAgent::_xprocessName() { return _Identity(&_XProcessAgent::pn_); }
nb::object _XProcessAgent::_xprocessAliasName() { return _Identity(&_XProcessAgent::pan_); }

// ---- The framework-facing state.

std::optional<_EPState> _XProcessAgent::_UpdateTermState() {
    if (!xpc_)
        return tst_;
    // Kept: the link's report, which may come during the call, drops xpc_.
    const std::shared_ptr<_IXPAgentLink> link = xpc_;
    const std::optional<_EPState> pst = link->_GetPState();
    if (pst && _IsPTerminated(*pst) && !tst_)
        tst_ = pst;
    return pst;
}

bool _XProcessAgent::_isAttachedToFW() {
    if (bConstructing_.load(std::memory_order_acquire))
        return true;  // the process manager keeps an agent that is still being built
    if (_isInvalid())
        return false;
    const _RLockHold hold(l_);
    return xpc_ != nullptr;
}

bool _XProcessAgent::_isStarted() {
    return _AskState(&_IsPStarted, true, false);
}

bool _XProcessAgent::_isTerminated() {
    if (bConstructing_.load(std::memory_order_acquire))
        return false;
    return _AskState(&_IsPTerminated, true, true);
}

// ---- The termination record.

void _XProcessAgent::_OnPTerminated(_EPState tst_, nb::handle xc_, nb::handle sd_) {
    // A state that is not terminal would make the record claim an end that did not come.
    if (_isInvalid() || !_IsPTerminated(tst_))
        return;
    const _RLockHold hold(l_);
    if (!xpc_ && !bTerminating_ && tst_ != _EPState::ePTermByCmd)
        return;
    pxc_ = nb::borrow(xc_);
    this->tst_ = tst_;
    const std::shared_ptr<_IXPAgentLink> dropped = std::exchange(xpc_, nullptr);
    if (_IsPxsException(sd_))
        pxcp_ = _GbindMakePTException(sd_);
    else
        psd_ = nb::borrow(sd_);
}

void _XProcessAgent::_DetachFromFW() {
    if (_isInvalid())
        return;
    const _RLockHold hold(l_);
    const std::shared_ptr<_IXPAgentLink> link = std::exchange(xpc_, nullptr);
    if (!link)
        return;
    const std::optional<_EPState> pst = link->_DetachFromFW();
    if (pst && !tst_ && _IsPTerminated(*pst))
        tst_ = pst;
    if (!pxc_.is_valid() || pxc_.is_none())
        pxc_ = _PxsCodeOf(_EPxsTXErrorID::eDetachedFromFW);
}

void _XProcessAgent::_EndWithFW() {
    if (_isInvalid())
        return;
    const _RLockHold hold(l_);
    // Kept: the link's report, which comes during the call, drops xpc_.
    const std::shared_ptr<_IXPAgentLink> link = xpc_;
    if (!link)
        return;
    try {
        (void)link->_EndWithFW();
    } catch (...) {
        _DetachFromFW();  // the link still held: let go of it all the same
        throw;
    }
    // No end to report (never started): detached, as the framework leaves it.
    if (xpc_)
        _DetachFromFW();
}

void _XProcessAgent::_SignalFwEnd(std::chrono::steady_clock::time_point since_) {
    if (_isInvalid())
        return;
    const _RLockHold hold(l_);
    if (const std::shared_ptr<_IXPAgentLink> link = xpc_)
        link->_SignalFwEnd(since_);
}

void _XProcessAgent::_CleanUp() {
    if (_isInvalid())
        return;
    const _RLockHold hold(l_);
    const std::shared_ptr<_IXPAgentLink> link = std::exchange(xpc_, nullptr);
    // A link let go before it saw the end still holds its token: released here, or the
    // token would outlive the agent in the shared-memory directory.
    if (link && link->isValid())
        link->CleanUp();
}

bool _XProcessAgent::_AskState(bool (*pred_)(_EPState), std::optional<bool> recordedAnswer_, bool noStateAnswer_) {
    if (_isInvalid())
        return false;
    const _RLockHold hold(l_);
    if (tst_)
        return recordedAnswer_.value_or(pred_(*tst_));
    const std::optional<_EPState> pst = _UpdateTermState();
    if (pst)
        return pred_(*pst);
    // A link still held answers no state while the lifecycle is outside its normal mode:
    // its child is not known to have ended, and the framework's end will end it.
    return noStateAnswer_ && !(xpc_ && xpc_->isValid());
}

bool _XProcessAgent::_isRunning() {
    return _AskState([](_EPState s_) { return s_ == _EPState::ePRunning; }, false, false);
}

bool _XProcessAgent::_isDone() {
    return _AskState([](_EPState s_) { return s_ == _EPState::ePDone; }, std::nullopt, false);
}

bool _XProcessAgent::_isFailed() {
    return _AskState([](_EPState s_) { return s_ == _EPState::ePFailed; }, std::nullopt, false);
}

bool _XProcessAgent::_isTerminatedByCmd() {
    return _AskState([](_EPState s_) { return s_ == _EPState::ePTermByCmd; }, std::nullopt, false);
}

nb::object _XProcessAgent::_RecordValue(nb::object _XProcessAgent::*field_) {
    if (_isInvalid())
        return nb::none();
    const _RLockHold hold(l_);
    const nb::object& value = this->*field_;
    return value.is_valid() ? value : nb::none();
}

nb::object _XProcessAgent::_xprocessExitCode() { return _RecordValue(&_XProcessAgent::pxc_); }
nb::object _XProcessAgent::_xprocessSuppliedData() { return _RecordValue(&_XProcessAgent::psd_); }
nb::object _XProcessAgent::_xprocessException() { return _RecordValue(&_XProcessAgent::pxcp_); }

nb::object _XProcessAgent::_ExitCodeAsStr() {
    return _PxsFromInt2Str(pxc_.is_valid() ? nb::handle(pxc_) : nb::none());
}

nb::object _XProcessAgent::_xprocessExitCodeAsStr() {
    if (_isInvalid())
        return nb::none();
    const _RLockHold hold(l_);
    return _ExitCodeAsStr();
}

}  // namespace velmor
