// The child-process connection: end-of-process evaluation, detach, closing the host
// process object, clean-up and text form.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsdataswap_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <vector>

namespace nb = nanobind;

namespace velmor {

namespace {

// A child's report as a piece of a sentence of ours: its own closing period dropped, so
// the line ends with one.
nb::object ReportBody(nb::handle report_) {
    return nb::str(report_).attr("removesuffix")(".");
}

using E = _EPxsTXErrorID;

constexpr int kReadyLooksAlive = 1;
constexpr int kReadyLooksEnded = 3;
constexpr long long kReadyPauseMS = 50;
constexpr long long kCloseLimitMS = 300;
// A child that outlived the terminate command and its close wait is killed; its end
// is then a matter of the kernel.
constexpr double kKillReapS = 2.0;
// A child that handed its result over only has its interpreter's exit left: a spawned one
// on a loaded machine takes more than the close wait.
constexpr long long kExitAfterResultLimitMS = 2000;

// (liveness, exit code) of a host process object: the exit code is None while alive.
std::pair<bool, nb::object> FetchExitCode(nb::handle hproc_) {
    const bool alive = _PyTruth(hproc_.attr("is_alive")());
    return {alive, alive ? nb::none() : nb::object(hproc_.attr("exitcode"))};
}

// Waits, up to limitMS_, for hproc_ to end, through the host's join, which its end cuts
// short; the (liveness, exit code) after it. A process never started is not waited for.
std::pair<bool, nb::object> AwaitExit(nb::handle hproc_, long long limitMS_) {
    std::pair<bool, nb::object> last = FetchExitCode(hproc_);
    if (last.first && limitMS_ > 0) {
        (void)hproc_.attr("join")(static_cast<double>(limitMS_) / 1000.0);
        last = FetchExitCode(hproc_);
    }
    return last;
}

void CloseEnded(nb::handle hproc_) {
    try {
        (void)hproc_.attr("close")();
    } catch (nb::python_error& e) {
        if (!_PxsIsOrdinaryError(e))
            throw;
    }
}

// Host processes whose child handed its end over but was still exiting when its link let
// go: each later close of a host process closes those that have ended since, so none is
// left unreaped. Owned references; bookkeeping only under exitingMtx, the objects are
// asked and dropped after it. Never destroyed, so no reference is dropped after the host.
std::mutex exitingMtx;
std::vector<PyObject*>& Exiting() VELMOR_REQUIRES(exitingMtx) {
    static auto* const exiting = new std::vector<PyObject*>();
    return *exiting;
}

void KeepExiting(nb::object hproc_) {
    const std::lock_guard lock(exitingMtx);
    Exiting().push_back(hproc_.release().ptr());
}

void CloseThoseEnded() {
    std::vector<nb::object> taken;
    {
        const std::lock_guard lock(exitingMtx);
        for (PyObject* each : Exiting())
            taken.push_back(nb::steal(each));
        Exiting().clear();
    }
    for (nb::object& hproc : taken) {
        if (FetchExitCode(hproc).first)
            KeepExiting(std::move(hproc));
        else
            CloseEnded(hproc);
    }
}

// An exit status rather than minus the signal that ended the process.
bool EndedByItself(nb::handle xc_) {
    return _XPIsInt(xc_) && xc_ >= nb::int_(0);
}

bool VerdictIs(nb::handle verdict_, const char* predicate_) {
    return _PyTruth(verdict_.attr(predicate_));
}

void LogError(_EFwErrorCode code_, const nb::str& prefix_, const nb::object& part_) {
    logapi::_LogErrorEC(code_, _PyStrText(prefix_ + part_));
}

}  // namespace

std::pair<bool, nb::object> _XProcessLink::_CloseHostProc(bool bWait_, _ESurvivor survivor_) {
    CloseThoseEnded();
    nb::object h;
    {
        const std::lock_guard lock(fMtx_);
        h = std::move(h_);
    }
    if (!h.is_valid())
        return {false, nb::none()};
    const long long waitMS = !bWait_ ? 0 : survivor_ == _ESurvivor::eKeptUntilEnded ? kExitAfterResultLimitMS : kCloseLimitMS;
    auto [alive, xc] = AwaitExit(h, waitMS);
    const bool aliveAfterWait = alive;
    if (alive && survivor_ == _ESurvivor::eKilled) {
        (void)h.attr("kill")();
        (void)h.attr("join")(kKillReapS);
        std::tie(alive, xc) = FetchExitCode(h);
    }
    if (!alive)
        CloseEnded(h);
    else if (survivor_ == _ESurvivor::eKeptUntilEnded)
        KeepExiting(std::move(h));
    return {aliveAfterWait, xc};
}

_XProcessLink::_HostExit _XProcessLink::_SampleHostExit() {
    const nb::object h = _Get(&_XProcessLink::h_);
    return h.is_valid() ? FetchExitCode(h) : _HostExit{false, nb::none()};
}

nb::object _XProcessLink::_ReadinessWait(bool bAlive_) {
    const nb::object t = _Get(&_XProcessLink::t_);
    if (!t.is_valid())
        return nb::cast(E::eDontCare);
    const int limit = bAlive_ ? kReadyLooksAlive : kReadyLooksEnded;
    for (int look = 1;; ++look) {
        nb::object verdict = _PxsTokenIsReadyToLoad(t);
        if (!VerdictIs(verdict, "_isDontCare") || look >= limit)
            return verdict;
        _TaskKit::SleepMS(kReadyPauseMS);
    }
}

nb::object _XProcessLink::_ReadToken() {
    const nb::object t = _Get(&_XProcessLink::t_);
    if (!t.is_valid())
        return nb::none();
    try {
        nb::object res = _PxsTokenReadUnlink(t);
        if (res.is_none() || _IsChildProcExitData(res) || _IsPxsException(res))
            return res;
        _PxsXcpArgs args;
        args.msg = _Prefix() + _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_016, _PxsTypeName(res));
        args.code = _PxsCodeOf(E::eUnexpectedTokenPayload);
        return _NewPxsPSException(args);
    } catch (nb::python_error& e) {
        if (!_IsPxsException(e.value()))
            throw;
        return nb::borrow(e.value());
    }
}

std::optional<_EPState> _XProcessLink::_DecideEnd(nb::handle tokenVerdict_, _HostExit hostExit_, bool bTermByCmd_) {
    const std::shared_ptr<_XProcessPhase> st = st_.load(std::memory_order_acquire);
    auto& [alive, xc] = hostExit_;
    const bool ended = bTermByCmd_ || !alive;
    nb::object sd = nb::none();
    const nb::str prefix = _Prefix();
    nb::object verdict = nb::borrow(tokenVerdict_);
    std::optional<_EPState> end;
    if (bTermByCmd_) {
        st->_UnsetHostProcess();
        // The close wait lets an ordinary terminate finish before the end is decided;
        // a survivor is killed and reaped, so none keeps the parent's exit waiting.
        const auto [aliveAfterWait, xcAfter] = _CloseHostProc(true, _ESurvivor::eKilled);
        xc = xcAfter;
        if (aliveAfterWait)
            vlogapi::_LogUrgentWarning(_PyStrText(prefix + _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_014, 300)), true);
        else
            logapi::_LogWarning(_PyStrText(prefix + _PxsText(_EFwPhraseID::eLogMsg_XProcessLink_TID_015)));
        // A child that exited with a status of its own ended before the terminate reached
        // it, its end in its token: read, or the terminate would hide a raise or a result.
        // One the signal ended leaves the token to the clean-up, unread.
        verdict = EndedByItself(xc) ? _ReadinessWait(false) : nb::cast(E::eDontCare);
    }
    if (!VerdictIs(verdict, "_isDontCare")) {
        end = _EPState::ePFailed;
        if (VerdictIs(verdict, "_isLowLevelTokenError")) {
            xc = nb::int_(verdict);
            LogError(_EFwErrorCode::UE_00249, prefix, _PxsText(_EFwPhraseID::eLogMsg_XProcessLink_TID_017));
        } else {
            const nb::object res = _ReadToken();
            if (nb::object dx = _Get(&_XProcessLink::dx_); dx.is_valid())
                (void)dx.attr("_CleanUp")();
            _Set(&_XProcessLink::dx_, nb::object());
            _Set(&_XProcessLink::t_, nb::object());
            if (_Get(&_XProcessLink::h_).is_valid()) {
                st->_UnsetHostProcess();
                // A child that wrote its token is on its way out (a spawned interpreter
                // takes a while to finish): waited for, so it is reaped and closed here
                // rather than dropped with its descriptors to the host's bookkeeping.
                xc = _CloseHostProc(true, _ESurvivor::eKeptUntilEnded).second;
            }
            if (_IsPxsException(res)) {
                xc = res.attr("code");
                if (_PyIsInstance(res, _PxsPSExceptionClass()))
                    LogError(_EFwErrorCode::UE_00115, prefix, _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_008, ReportBody(res)));
                else
                    LogError(_EFwErrorCode::UE_00254, prefix, _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_020, ReportBody(res)));
                // A result that could not come back (too large to hand over, or one this
                // side cannot load): the agent keeps the report as the process's
                // exception, so the reason does not live in the log alone.
                sd = res;
            } else if (res.is_none()) {
                if (xc.is_none())
                    xc = _PxsCodeOf(E::eWriteRteToken);
                LogError(_EFwErrorCode::UE_00253, prefix, _PxsText(_EFwPhraseID::eLogMsg_XProcessLink_TID_019));
            } else {
                sd = res.attr("exitData");
                xc = res.attr("exitCode");
                if (_PyIsInstance(sd, _PxsTSExceptionClass())) {
                    // An exit request's own code, which the child recorded beside its
                    // report, is the exit code; the report keeps the status 54.
                    if (!_PyEquals(res.attr("errorID"), nb::cast(E::eSysExitXcpByChildProcess)))
                        xc = sd.attr("code");
                    LogError(_EFwErrorCode::UE_00255, prefix, _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_006, nb::str(sd)));
                } else if (!_PyTruth(res.attr("isProcessSucceeded"))) {
                    LogError(_EFwErrorCode::UE_00116, prefix,
                             _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_007, xc, res.attr("errorID").attr("compactName")));
                } else {
                    end = _EPState::ePDone;
                }
            }
        }
    } else if (ended) {
        nb::object msg = prefix;
        if (!_XPIsInt(xc)) {
            const nb::int_ repl = _PxsCodeOf(E::eInvalidExitCodeByHostProc);
            msg = msg + _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_010, nb::str(xc), repl);
            xc = repl;
        } else {
            const bool bBySigTerm = _PyEquals(xc, nb::int_(-SIGTERM));
            nb::object text = bBySigTerm ? nb::object(nb::handle(_PyEnumClass<E>::Get()).attr("_FromInt2Str")(xc)) : xc;
            msg = msg + _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_011, text);
        }
        if (_PyEquals(xc, nb::int_(0))) {
            end = bTermByCmd_ ? _EPState::ePTermByCmd : _EPState::ePDone;
            logapi::_LogWarning(_PyStrText(msg));
        } else if (bTermByCmd_ || _PyEquals(xc, nb::int_(-SIGTERM))) {
            end = _EPState::ePTermByCmd;
            logapi::_LogWarning(_PyStrText(msg));
        } else {
            end = _EPState::ePFailed;
            logapi::_LogErrorEC(_EFwErrorCode::UE_00247, _PyStrText(msg));
        }
    } else {
        end = st->GetPStateID();
    }
    if (!end)
        return end;
    if (end != st->GetPStateID())
        (void)st->SetGetPStateID(*end);
    if (_IsPTerminated(*end)) {
        if (const nb::object a = _Get(&_XProcessLink::a_); a.is_valid() && !a.is_none())
            (void)a.attr("_OnPTerminated")(*end, xc, sd);
    }
    return end;
}

std::optional<_EPState> _XProcessLink::_EvalPState(bool bTermByCmd_) {
    const std::shared_ptr<_XProcessPhase> st = st_.load(std::memory_order_acquire);
    const std::optional<_EPState> s = st ? st->GetPStateID() : std::nullopt;
    if (!s || !_IsPStarted(*s) || _IsPTerminated(*s))
        return s;
    if (!_Get(&_XProcessLink::n_).is_valid()) {
        if (const nb::object h = _Get(&_XProcessLink::h_); h.is_valid())
            _Set(&_XProcessLink::n_, h.attr("name"));
    }
    // The liveness first, the token after it: the child writes its token before it
    // ends, so a child seen ended has its payload in sight. In the other order a child
    // that wrote and ended between the two seemed to have left nothing.
    _HostExit hostExit = _SampleHostExit();
    // After a terminate command the end decision judges the token itself: no pauses here
    // for a child the command has ended.
    const nb::object verdict = bTermByCmd_ ? nb::cast(E::eDontCare) : _ReadinessWait(hostExit.first);
    return _DecideEnd(verdict, std::move(hostExit), bTermByCmd_);
}

std::optional<_EPState> _XProcessLink::_EvalHeld(const std::function<std::optional<_EPState>()>& eval_,
                                                 bool bAlwaysRelease_) {
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    if (!ma)
        return std::nullopt;
    std::optional<_EPState> res;
    {
        const _MutexScope hold(*ma);
        // A racing terminate, detach or query may have released the link meanwhile.
        if (!_IsStillHeldBy(ma))
            return std::nullopt;
        res = eval_();
        if (!bAlwaysRelease_ && (!res || !_IsPTerminated(*res)))
            return res;
        _CleanUpLink(true);
    }
    _ReleaseAfterGive(ma);
    return res;
}

std::optional<_EPState> _XProcessLink::_GetPState() {
    if (!isValid() || !_PcIsLcDelegateModeNormal())
        return std::nullopt;
    return _EvalHeld([this] { return _EvalPState(false); }, false);
}

std::optional<_EPState> _XProcessLink::_DetachFromFW() {
    return _EvalHeld(
        [this] {
            _Set(&_XProcessLink::a_, nb::object());
            return _EvalPState(false);
        },
        true);
}

void _XProcessLink::_SignalFwEnd(std::chrono::steady_clock::time_point since_) {
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    if (!ma)
        return;
    const _MutexScope hold(*ma);
    const std::shared_ptr<_XProcessPhase> st = st_.load(std::memory_order_acquire);
    if (!_IsStillHeldBy(ma) || !st || st->GetPStateID() != _EPState::ePRunning)
        return;
    const nb::object h = _Get(&_XProcessLink::h_);
    if (!h.is_valid())
        return;
    const auto restMS = std::chrono::duration_cast<std::chrono::milliseconds>(
                            since_ + std::chrono::milliseconds(kCloseLimitMS) - std::chrono::steady_clock::now())
                            .count();
    if (!AwaitExit(h, std::max<long long>(restMS, 0)).first)
        return;  // ended by itself: its end is read as any end
    (void)h.attr("terminate")();
    bFwEndSignalled_.store(true, std::memory_order_release);
}

std::optional<_EPState> _XProcessLink::_EndWithFW() {
    return _EvalHeld(
        [this] {
            if (bFwEndSignalled_.load(std::memory_order_acquire))
                return _EvalPState(true);
            const std::optional<_EPState> res = _EvalPState(false);
            if (res != _EPState::ePRunning)
                return res;
            // A child about to end leaves its result within the close wait; one still
            // running after it is terminated, as a terminate command would.
            const nb::object h = _Get(&_XProcessLink::h_);
            const bool bAlive = h.is_valid() && AwaitExit(h, kCloseLimitMS).first;
            if (bAlive)
                (void)h.attr("terminate")();
            return _EvalPState(bAlive);
        },
        true);
}

void _XProcessLink::_ReleaseAfterGive(const std::shared_ptr<_Mutex>& ma_) {
    CleanUp();
    ma_->CleanUp();
}

void _XProcessLink::_CleanUpLink(bool bSkipMtx_) {
    if (const std::shared_ptr<_Mutex> ma = ma_.exchange(nullptr, std::memory_order_acq_rel)) {
        if (!bSkipMtx_)
            ma->CleanUp();
        if (_Get(&_XProcessLink::h_).is_valid())
            (void)_CloseHostProc(true);
        if (const nb::object t = _Get(&_XProcessLink::t_); t.is_valid())
            _PxsTokenCloseUnlink(t);
        if (const nb::object dx = _Get(&_XProcessLink::dx_); dx.is_valid())
            (void)dx.attr("_CleanUp")();
        if (const std::shared_ptr<_XProcessPhase> st = st_.load(std::memory_order_acquire))
            st->CleanUp();
        for (nb::object _XProcessLink::*field : {&_XProcessLink::a_, &_XProcessLink::n_, &_XProcessLink::t_})
            _Set(field, nb::object());
        u_.store(0, std::memory_order_release);
        for (nb::object _XProcessLink::*field :
             {&_XProcessLink::h_, &_XProcessLink::an_, &_XProcessLink::dx_, &_XProcessLink::tg_})
            _Set(field, nb::object());
        st_.store(nullptr, std::memory_order_release);
    }
    _LcDelegateClient::_CleanUp();
}

nb::object _XProcessLink::_ToStringPy() {
    if (!isValid())
        return nb::none();
    nb::object dx = _Get(&_XProcessLink::dx_);
    return _PxsFormat(_EFwPhraseID::eXProcessLink_ToString_01, _processAliasName(), _processName(),
                      dx.is_valid() ? dx : nb::none());
}

}  // namespace velmor
