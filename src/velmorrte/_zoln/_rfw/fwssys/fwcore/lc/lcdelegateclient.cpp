/*
 * Binds a client to one lifecycle delegate and passes its questions and reports on to it. Binding
 * records the delegate's mode, then the delegate, then moves the shared mode word; unbinding
 * clears both and moves the word as well. Each forwarding call takes one snapshot of the delegate
 * pointer and falls back to a neutral answer when it is null. The recorded mode lets the mode
 * update react only to a change, and the mode word lets the normal-mode query skip the delegate
 * while nothing has moved.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace velmor {

namespace {

// The task-support values of a self check (their enumeration lives with the tasks).
constexpr int kScrOK = 1;
constexpr int kScrStop = 2;

// R is deduced from neutral_ alone, and the result of call_ must convert to it. The caller's
// temporary from p_.load() lives until the whole expression ends, so the delegate cannot vanish
// during call_.
template <class R, class F>
R Forward(const std::shared_ptr<_ILcDelegate>& p_, R neutral_, F&& call_) {
    return p_ ? call_(*p_) : neutral_;
}

}  // namespace

// The word is moved last. A client whose normalAt_ equals the old word would otherwise go on
// answering "normal" from that match, although its delegate is gone.
void _LcDelegateClient::_Unset() noexcept {
    m_.store(kNoMode);
    p_.store(nullptr);
    _LcModeWordMove();
}

void _LcDelegateClient::_CleanUp() {
    _Unset();
}

std::string _LcDelegateClient::_PcClientName() {
    int status = 0;
    // The demangler allocates its result with malloc, so it must be freed with std::free. typeid
    // on *this gives the dynamic type, so a subclass gets its own name; if demangling fails, the
    // raw type name is used.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status),
                                                     std::free);
    std::string name = status == 0 && demangled ? demangled.get() : typeid(*this).name();
    // The class's own name, as a Python face would give it: no namespace.
    const std::size_t last = name.rfind("::");
    // For "velmor::_LcDelegateClient" the last "::" is at 6, so the name starts at 8 and
    // "_LcDelegateClient" remains.
    return last == std::string::npos ? name : name.substr(last + 2);
}

_ETaskSelfCheckResultID _LcDelegateClient::_PcSelfCheck() {
    return static_cast<_ETaskSelfCheckResultID>(_isProxySet() ? kScrOK : kScrStop);
}

// The default answer is to stop: a subclass that switches monitoring on without replacing this
// hook is told to stop at the first mode change.
_EExecutionCmdID _LcDelegateClient::_HMPKME(std::optional<_ELcOperationModeID> nm_) {
    (void)nm_;
    return _EExecutionCmdID::eStopOrNOK;
}

void _LcDelegateClient::_PcSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_) {
    // Null without bForceUnset_ changes nothing, so a missing delegate passed by accident does not
    // unbind the client.
    if (!lcPxy_) {
        if (bForceUnset_)
            _Unset();
        return;
    }
    // The first binding stays: another delegate is ignored without a report until the client has
    // been unbound.
    if (_isProxySet())
        return;
    if (lcPxy_->_PxyIsLcDelegateModeShutdown()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00382);
        return;
    }
    // The mode goes in before the pointer, so a thread that sees the new delegate also finds a
    // mode recorded. It is also the starting point for _HMPKMU(), which therefore does not take
    // the binding itself for a change.
    m_.store(static_cast<int>(lcPxy_->_PxyGetLcDelegateOperationMode()));
    p_.store(std::move(lcPxy_));
    _LcModeWordMove();
}

void _LcDelegateClient::_PcSetLcDelegate(_LcDelegateClient& client_) {
    if (_isProxySet())
        return;
    // The other client may be unbound between the two calls, so the pointer obtained is tested
    // again below.
    std::shared_ptr<_ILcDelegate> taken = client_._PcIsLcDelegateSet() ? client_._PcGetLcDelegate() : nullptr;
    if (!taken) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00381);
        return;
    }
    // Goes through the other overload, so the shutdown refusal and the order of the stores hold
    // here too.
    _PcSetLcDelegate(std::move(taken));
}

bool _LcDelegateClient::_PcIsLcOperable() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsLcOperable(); });
}
bool _LcDelegateClient::_PcIsLcCoreOperable() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsLcCoreOperable(); });
}
// The caller read word_ before the delegate is asked. If the mode changes in between, the value
// stored is already old and matches no later word: with 5 read and the word since at 6, the next
// query asks the delegate again.
bool _LcDelegateClient::DelegateModeNormalAt(std::uint64_t word_) const {
    const std::shared_ptr<_ILcDelegate> p = p_.load();
    if (!p || !p->_PxyIsLcDelegateModeNormal())
        return false;
    // Only the framework's own delegate moves the word at each change of its mode and
    // validity; the binding moves it too.
    if (typeid(*p) == typeid(_LcDelegate))
        normalAt_.store(word_, std::memory_order_relaxed);
    return true;
}
bool _LcDelegateClient::_PcIsLcDelegateModeShutdown() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsLcDelegateModeShutdown(); });
}
bool _LcDelegateClient::_PcIsLcMonShutdownEnabled() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsLcMonShutdownEnabled(); });
}
bool _LcDelegateClient::_PcIsMainXTaskStarted() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsMainXTaskStarted(); });
}
bool _LcDelegateClient::_PcIsMainXTaskStopped() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsMainXTaskStopped(); });
}
bool _LcDelegateClient::_PcIsMainXTaskFailed() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsMainXTaskFailed(); });
}
bool _LcDelegateClient::_PcIsTaskDirectorAvailable() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsTaskDirectorAvailable(); });
}
bool _LcDelegateClient::_PcIsTaskDirectorFailed() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyIsTaskDirectorFailed(); });
}
bool _LcDelegateClient::_PcHasLcAnyFailureState() const {
    return Forward(p_.load(), false, [](_ILcDelegate& d) { return d._PxyHasLcAnyFailureState(); });
}
bool _LcDelegateClient::_PcHasLcCompAnyFailureState(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_) const {
    // Moving the task out is fine because Forward runs the lambda at most once.
    return Forward(p_.load(), false,
                   [&](_ILcDelegate& d) { return d._PxyHasLcCompAnyFailureState(lcCID_, std::move(atask_)); });
}
std::shared_ptr<_ProxyInfo> _LcDelegateClient::_PcGetCurProxyInfo() const {
    // The neutral value is spelled with its full type because a plain nullptr would make R its own
    // type, to which the delegate's answer does not convert.
    return Forward(p_.load(), std::shared_ptr<_ProxyInfo>(), [](_ILcDelegate& d) { return d._PxyGetCurProxyInfo(); });
}
std::shared_ptr<_ITTMgr> _LcDelegateClient::_PcGetTaskDirector() const {
    return Forward(p_.load(), std::shared_ptr<_ITTMgr>(), [](_ILcDelegate& d) { return d._PxyGetTaskDirector(); });
}
std::shared_ptr<_ITTMgr> _LcDelegateClient::_PcGetTTaskDirector() const {
    return Forward(p_.load(), std::shared_ptr<_ITTMgr>(), [](_ILcDelegate& d) { return d._PxyGetTTaskDirector(); });
}
std::shared_ptr<_LcFrcPanel> _LcDelegateClient::_PcGetLcFrcPanel() const {
    return Forward(p_.load(), std::shared_ptr<_LcFrcPanel>(), [](_ILcDelegate& d) { return d._PxyGetLcFrcPanel(); });
}
std::shared_ptr<_LcFrcPanel> _LcDelegateClient::_PcGetLcCompFrcView(_ELcCompID lcCID_,
                                                                   std::shared_ptr<_AbsCoreTask> atask_) const {
    return Forward(p_.load(), std::shared_ptr<_LcFrcPanel>(),
                   [&](_ILcDelegate& d) { return d._PxyGetLcCompFrcView(lcCID_, std::move(atask_)); });
}
void _LcDelegateClient::_PcNotifyLcFailure(_ELcCompID failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                                           std::shared_ptr<_AbsCoreTask> atask_) const {
    // A report has no neutral answer, so it is simply dropped while no delegate is bound.
    if (const std::shared_ptr<_ILcDelegate> p = p_.load())
        p->_PxyNotifyLcFailure(failedCompID_, std::move(frcError_), std::move(atask_));
}
bool _LcDelegateClient::_PcSetLcOperationalState(_ELcCompID lcCID_, bool bStartStopFlag_,
                                                 std::shared_ptr<_AbsCoreTask> atask_) const {
    // False also stands for "no delegate bound", so a caller who must tell the cases apart has to
    // ask _PcIsLcDelegateSet().
    return Forward(p_.load(), false,
                   [&](_ILcDelegate& d) { return d._PxySetLcOperationalState(lcCID_, bStartStopFlag_, std::move(atask_)); });
}

std::optional<_ELcOperationModeID> _LcDelegateClient::_lastMode() const noexcept {
    // Read once, so the test and the conversion see the same value even if the mode is changed
    // meanwhile.
    const int m = m_.load();
    return m == kNoMode ? std::nullopt : std::optional(static_cast<_ELcOperationModeID>(m));
}

_EExecutionCmdID _LcDelegateClient::_HMPKMU() {
    const std::shared_ptr<_ILcDelegate> p = p_.load();
    if (!p || !_PcIsMonitoringLcModeChange())
        return _EExecutionCmdID::eContinueOrOK;
    // Shutdown is asked first and overrides the operation mode, so a delegate in shutdown counts
    // as eLcShutdown whatever mode it reports.
    const _ELcOperationModeID nm =
        p->_PxyIsLcDelegateModeShutdown() ? _ELcOperationModeID::eLcShutdown : p->_PxyGetLcDelegateOperationMode();
    if (_lastMode() == nm)
        return _EExecutionCmdID::eContinueOrOK;
    // Stored before the hook runs, so the hook sees the new mode in _lastMode(), and the change is
    // not announced twice even if the hook throws. On a shutdown the first call stores eLcShutdown
    // and runs the hook; the second finds it equal and answers Continue.
    m_.store(static_cast<int>(nm));
    return _HMPKME(nm);
}

}  // namespace velmor
