// The child-process connection: construction, identity, the class-level process
// manager, and start, join and terminate.
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/gdeadline_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/fwwaitscope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_thread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxs_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsdataswap_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxsfault_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/pxs/pxstdirector_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocesslink_host.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmp/xprocessphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <utility>

namespace nb = nanobind;
using namespace nb::literals;

namespace velmor {

namespace {

// The class-level process manager: an owned reference kept for the process (never
// dropped at exit), or the identity of the one withdrawn. Bookkeeping only under
// pmiMtx: references are dropped after it.
std::mutex pmiMtx;
PyObject* pmiObj VELMOR_GUARDED_BY(pmiMtx) = nullptr;
std::optional<long long> pmiWithdrawn VELMOR_GUARDED_BY(pmiMtx);

nb::object PmiGet() {
    const std::lock_guard lock(pmiMtx);
    return pmiObj != nullptr ? nb::borrow(pmiObj) : nb::object();
}

bool IsUnAvailable() {
    const std::lock_guard lock(pmiMtx);
    return pmiObj == nullptr;
}

// The injected manager when it is a process-manager service; a null object else.
nb::object PmiInst() {
    nb::object pmi = PmiGet();
    return pmi.is_valid() && _PyIsInstance(pmi, _SvcProcDirectorIfClass()) ? pmi : nb::object();
}

// The size counts the child's whole exit record, the result with its exit code and
// status: a size below the record of the smallest result, None, lets no result back,
// and is refused when it is set rather than at every end. None when size_ will do.
nb::object RefusalOfSizeBelowAnyResult(nb::handle size_) {
    const nb::object record = _ChildProcExitDataClass()();
    nb::setattr(record, "errorID", nb::cast(_EPxsTXErrorID::eSuccess));
    const nb::int_ smallest(_PxsPickle(record).size());
    if (_PyCheckedStatus(PyObject_RichCompareBool(size_.ptr(), smallest.ptr(), Py_GE)) == 1)
        return nb::none();
    return _PxsFormat(_EFwPhraseID::eLogMsg_PxsTokenMgr_TID_005, nb::str(size_), smallest,
                      _PxsRegisteredGuide().attr("_maxProcessSDataSize"));
}

constexpr long long kJoinPollMS = 100;

// A copy of the host process's sentinel, which turns readable once the child has ended;
// the copy stays open when the host process object is closed meanwhile. -1: none, as
// for a process object that is closed or was never started.
class SentinelCopy {
public:
    explicit SentinelCopy(nb::handle hproc_) {
        if (!hproc_.is_valid())
            return;
        PyObject* const sentinel = PyObject_GetAttrString(hproc_.ptr(), "sentinel");
        if (sentinel == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_ValueError))
                throw nb::python_error();
            PyErr_Clear();
            return;
        }
        const long fd = PyLong_Check(sentinel) ? PyLong_AsLong(sentinel) : -1;
        Py_DECREF(sentinel);
        if (fd == -1 && PyErr_Occurred())
            throw nb::python_error();
        if (fd >= 0 && fd <= INT_MAX)
            fd_ = ::fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
    }
    ~SentinelCopy() {
        if (fd_ >= 0)
            (void)::close(fd_);
    }
    SentinelCopy(const SentinelCopy&) = delete;
    SentinelCopy& operator=(const SentinelCopy&) = delete;

    // Sleeps one poll period, cut short by the child's end the first time it is seen:
    // once seen, the sentinel stays readable, and the polls must not turn into a spin.
    // Answers the milliseconds to count as waited.
    [[nodiscard]] long long SleepPoll() {
        if (fd_ < 0 || bEndSeen_) {
            _TaskKit::SleepMS(kJoinPollMS);
            return kJoinPollMS;
        }
        const auto start = std::chrono::steady_clock::now();
        if (!_TaskKit::SleepMSUntilReadable(kJoinPollMS, fd_))
            return kJoinPollMS;
        bEndSeen_ = true;
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    }

private:
    int fd_ = -1;            // owned; used by the joining thread only
    bool bEndSeen_ = false;  // the joining thread's own
};

}  // namespace

_XProcessLink::~_XProcessLink() {
    for (nb::object _XProcessLink::*field : {&_XProcessLink::a_, &_XProcessLink::n_, &_XProcessLink::an_,
                                             &_XProcessLink::h_, &_XProcessLink::dx_, &_XProcessLink::t_,
                                             &_XProcessLink::tg_})
        _PyDropAttached(std::move(this->*field));
}

nb::object _XProcessLink::_Get(nb::object _XProcessLink::*field_) {
    const std::lock_guard lock(fMtx_);
    return this->*field_;
}

void _XProcessLink::_Set(nb::object _XProcessLink::*field_, nb::object value_) {
    {
        const std::lock_guard lock(fMtx_);
        std::swap(this->*field_, value_);
    }
    value_.reset();  // the old value, after the lock: a finalizer may run
}

// ---- Class level.

bool _XProcessLink::_IsAvailable() { return !IsUnAvailable(); }

const char* _XProcessLink::_PmiForm() {
    nb::object pmi = PmiGet();
    if (pmi.is_valid())
        return _PyIsInstance(pmi, _SvcProcDirectorIfClass()) ? "manager" : "other";
    const std::lock_guard lock(pmiMtx);
    return pmiWithdrawn ? "withdrawn" : "none";
}

nb::object _XProcessLink::_CallerKey() {
    // The host's text of the constructor, taken explicitly: a str built from an
    // attribute accessor would take the function object itself and hash its identity.
    const nb::object init = _XProcessLinkClass().attr("__init__");
    const nb::object text = _PyChecked(PyObject_Str(init.ptr()));
    const Py_hash_t key = PyObject_Hash(text.ptr());
    if (key == -1 && PyErr_Occurred() != nullptr)
        throw nb::python_error();
    return nb::int_(static_cast<long long>(key));
}

bool _XProcessLink::_ClsDepInjection(_EDepInjCmd dinjCmd_, nb::handle ak_, nb::handle pmi_) {
    bool res = false;
    nb::object dropped;
    if (!_PyEquals(ak_, _CallerKey())) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00953);
    } else if (dinjCmd_ == _EDepInjCmd::eDeInject) {
        if (PmiInst().is_valid()) {
            const std::lock_guard lock(pmiMtx);
            pmiWithdrawn = reinterpret_cast<long long>(pmiObj);  // the host's id of the object
            dropped = nb::steal(std::exchange(pmiObj, nullptr));
            res = true;
        }
    } else if (!pmi_.is_none()) {
        const std::lock_guard lock(pmiMtx);
        if (pmiObj == nullptr && !pmiWithdrawn) {
            pmiObj = nb::borrow(pmi_).release().ptr();
            res = true;
        }
    }
    dropped.reset();
    if (!res)
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00955);
    return res;
}

// ---- Construction.

void _XProcessLink::_Construct(nb::handle self_, const _Args& args_) {
    if (IsUnAvailable())
        return;
    if (_MPLaunchPolicy::_IsStartMethodChanged()) {
        CleanUp();
        logapi::_LogErrorEC(_EFwErrorCode::UE_00113, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XProcessLink_TID_001));
        return;
    }
    if (!_PyIsInstance(args_.xpa, _XProcBrokerClass())) {
        CleanUp();
        return;
    }
    nb::object alias = nb::none();
    if (!args_.aliasn.is_none()) {
        if (!_PyIsValidAliasName(args_.aliasn)) {
            logapi::_LogErrorEC(_EFwErrorCode::UE_00248,
                                _PyStrText(_PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_013, nb::str(args_.aliasn))));
            CleanUp();
            return;
        }
        alias = args_.aliasn.attr("strip")();
    }
    nb::object name = nb::none();
    if (!args_.pname.is_none()) {
        nb::object stripped = PyUnicode_Check(args_.pname.ptr()) ? nb::object(args_.pname.attr("strip")()) : nb::object();
        if (!stripped.is_valid() || nb::len(stripped) == 0) {
            logapi::_LogErrorEC(_EFwErrorCode::UE_00246,
                                _PyStrText(_PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_004, nb::str(args_.pname))));
            CleanUp();
            return;
        }
        name = std::move(stripped);
    }
    if (!_CallableSignature::IsSignatureMatchingXProcessTargetCallback(args_.target)) {
        CleanUp();
        return;
    }
    const nb::object checked = _PxsTokenMgrClass().attr("CheckSuppliedDataSize")(args_.maxSDSize);
    const nb::object size = checked[0];
    nb::object msg = checked[1];
    if (msg.is_none())
        msg = RefusalOfSizeBelowAnyResult(size);
    if (!msg.is_none()) {
        CleanUp();
        logapi::_LogErrorEC(_EFwErrorCode::UE_00252, _PyStrText(msg));
        return;
    }
    const _CompoundTUID puid = _TaskKit::GetNextProcessID();
    nb::object token;
    try {
        token = _PxsTokenMgrClass().attr("CreateToken")(puid.id, "maxSDSize_"_a = size);
    } catch (nb::python_error& e) {
        if (!_PyIsInstance(e.value(), _PxsPSExceptionClass()))
            throw;
        logapi::_LogErrorEC(_EFwErrorCode::UE_00251, _PyStrText(e.value().attr("message")));
        CleanUp();
        return;
    }
    nb::object dx = _PxsDataExchangeClass()(_PxsSeedClass().attr("CheckCreateMasterSeed")(), token.attr("_tokenName"), size,
                                            _PxsTokenMgrClass().attr("IsXcpTrackingDisabled")());
    if (!_PyTruth(dx.attr("isValid"))) {
        logapi::_LogFatalEC(_EFwErrorCode::FE_00047, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_XProcessLink_TID_003));
        _PxsTokenCloseUnlink(token);
        CleanUp();
        return;
    }
    const nb::str index(nb::int_(puid.index.value_or(puid.id - 2000)));
    if (alias.is_none())
        alias = nb::str((_FwTDbCore::GetText(_EFwPhraseID::eMisc_TNPrefix_Process) + _PyStrText(index)).c_str());
    else if (_PyTruth(alias.attr("endswith")("_")))
        alias = alias + index;
    nb::object target = _XProcessTargetClass()(args_.target);
    nb::object proc = nb::module_::import_("multiprocessing")
                          .attr("Process")("target"_a = target, "name"_a = name, "args"_a = nb::make_tuple(dx), "daemon"_a = false);
    if (!PyBytes_Check(nb::object(proc.attr("authkey")).ptr())) {
        target.reset();
        (void)dx.attr("_CleanUp")();
        _PxsTokenCloseUnlink(token);
        CleanUp();
        logapi::_LogErrorEC(_EFwErrorCode::UE_00250,
                            _PyStrText(_PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_018, name.is_none() ? alias : name)));
        return;
    }
    _Set(&_XProcessLink::a_, nb::borrow(args_.xpa));
    u_.store(-puid.id, std::memory_order_release);
    ma_.store(_Mutex::Create(), std::memory_order_release);
    if (const nb::object pmi = PmiInst(); pmi.is_valid()) {
        (void)pmi.attr("_AddProcess")(self_, -puid.id);
        if (!_PcIsLcDelegateSet()) {
            target.reset();
            (void)dx.attr("_CleanUp")();
            _PxsTokenCloseUnlink(token);
            CleanUp();
            return;
        }
    }
    st_.store(std::make_shared<_XProcessPhase>(_EPState::ePInitialized, proc, nullptr), std::memory_order_release);
    _Set(&_XProcessLink::n_, proc.attr("name"));
    _Set(&_XProcessLink::h_, std::move(proc));
    _Set(&_XProcessLink::t_, std::move(token));
    _Set(&_XProcessLink::dx_, std::move(dx));
    _Set(&_XProcessLink::an_, std::move(alias));
    _Set(&_XProcessLink::tg_, nb::borrow(args_.target));
}

// ---- Identity.

nb::object _XProcessLink::_xprocessAgent() {
    nb::object a = _Get(&_XProcessLink::a_);
    return a.is_valid() ? a : nb::none();
}

void _XProcessLink::_ConfirmPUID() noexcept {
    if (isValid())
        u_.store(-u_.load(std::memory_order_acquire), std::memory_order_release);
}

nb::object _XProcessLink::_processPID() {
    if (!isValid())
        return nb::none();
    nb::object h = _Get(&_XProcessLink::h_);
    return h.is_valid() ? nb::object(h.attr("pid")) : nb::none();
}

nb::object _XProcessLink::_processName() {
    nb::object n = isValid() ? _Get(&_XProcessLink::n_) : nb::object();
    return n.is_valid() ? n : nb::none();
}

nb::object _XProcessLink::_processAliasName() {
    nb::object an = isValid() ? _Get(&_XProcessLink::an_) : nb::object();
    return an.is_valid() ? an : nb::none();
}

nb::object _XProcessLink::_xprocessUID() {
    if (!isValid())
        return nb::none();
    const long long u = u_.load(std::memory_order_acquire);
    return nb::int_(u > 0 ? u : 0);
}

nb::str _XProcessLink::_Label() {
    return nb::str(nb::str("{}:{}").attr("format")(_processAliasName(), _processPID()));
}

nb::str _XProcessLink::_Prefix() {
    return _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_002, _Label());
}

// ---- Start, join, terminate.

bool _XProcessLink::_StartProcess(nb::args args_, nb::kwargs kwargs_) {
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    const std::shared_ptr<_XProcessPhase> st = st_.load(std::memory_order_acquire);
    if (!ma || !st)
        return false;
    if (const std::optional<_EPState> s = st->GetPStateID(); !s || _IsPStarted(*s))
        return false;
    if (!PmiInst().is_valid())
        return false;
    // Checked here, where the arguments are known: a target that cannot take them would
    // fail only in the child, after its start was answered as a success.
    if (const nb::object tg = _Get(&_XProcessLink::tg_);
        tg.is_valid() && !_CallableSignature::CheckXProcessTargetStartArgs(tg, args_, kwargs_))
        return false;
    nb::object self = nb::steal(_PyFaceLink().AcquireRef());
    bool bRefused = false;
    {
        const _MutexScope hold(*ma);
        // Decided again under the mutex: of two racing starts, one starts the child.
        if (!_IsStillHeldBy(ma))
            return false;
        if (const std::optional<_EPState> s = st->GetPStateID(); !s || _IsPStarted(*s))
            return false;
        if (!_PyTruth(_Get(&_XProcessLink::dx_).attr("_SetPStartArgs")(*args_, **kwargs_)))
            return false;
        if (!_PcIsLcDelegateSet()) {
            const nb::object pmi = PmiInst();
            if (pmi.is_valid() && self.is_valid())
                (void)pmi.attr("_AddProcess")(self, u_.load(std::memory_order_acquire));
            if (!_PcIsLcDelegateSet()) {
                _CleanUpLink(true);
                bRefused = true;
            } else if (!_PcIsLcDelegateModeNormal()) {
                logapi::_LogInfo(_PyStrText(_PxsFormat(_EFwPhraseID::eLogMsg_SvcProcDirector_TID_003, _Label())));
                return false;
            }
        }
        if (!bRefused) {
            nb::object h = _Get(&_XProcessLink::h_);
            (void)h.attr("start")();
            _Set(&_XProcessLink::n_, h.attr("name"));
            (void)st->SetGetPStateID(_EPState::ePRunning);
            return true;
        }
    }
    _ReleaseAfterGive(ma);
    return false;
}

bool _XProcessLink::_JoinProcess(nb::handle timeout_) {
    if (!isValid() || !_PcIsLcDelegateModeNormal())
        return false;
    nb::object a = _Get(&_XProcessLink::a_);
    if (!a.is_valid() || a.is_none() || !_PyTruth(a.attr("_isAttachedToFW")))
        return false;
    if (!_PyTruth(a.attr("_isStarted")) || _PyTruth(a.attr("_isTerminated")))
        return true;
    long long limitMS = 0;
    if (!timeout_.is_none()) {
        const nb::object tmo = _PyJoinLimitToTimeout(timeout_, [this] { return _PyStrText(_Label()); });
        if (tmo.is_none())
            return false;
        limitMS = nb::cast<long long>(tmo.attr("toMSec"));
    }
    const nb::str label = _Label();
    const nb::str prefix = _Prefix();
    bool res = false;
    long long waitedMS = 0;
    // Without a limit only the child's end, or the framework's stop that ends it, ends the
    // wait: the interpreter's exit does not wait for such a thread.
    const _FwWaitScope waiting(limitMS > 0 ? _EFwWait::eByItself : _EFwWait::eForOthers);
    try {
        // The child's end cuts a poll's sleep short, so the join reacts as the host's does.
        SentinelCopy sentinel(_Get(&_XProcessLink::h_));
        for (;;) {
            a = _Get(&_XProcessLink::a_);
            if (!a.is_valid() || a.is_none() || _PyTruth(a.attr("_isTerminated"))) {
                res = true;
                break;
            }
            if (!_PyTruth(a.attr("_isAttachedToFW"))) {
                // The agent records its child's end and lets go of its link in one step:
                // an end evaluated between the two questions is an end, not a detach.
                res = _PyTruth(a.attr("_isTerminated"));
                break;
            }
            a.reset();  // not kept over the sleep
            waitedMS += sentinel.SleepPoll();
            if (limitMS > 0 && waitedMS >= limitMS)
                break;
        }
    } catch (nb::python_error& e) {
        if (e.matches(PyExc_KeyboardInterrupt)) {
            _FwSSCommon::_BookKBI(_PyStrText(_PxsFormat(_EFwPhraseID::eMisc_Shared_KeyboardInterrupt, prefix,
                                                     _PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_012, label))));
            return res;
        }
        vlogapi::_LogUrgentWarning(_PyStrText(_PxsFormat(_EFwPhraseID::eLogMsg_XProcessLink_TID_023, label, e.value())), true);
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00969);
    }
    return res;
}

bool _XProcessLink::_TerminateProcess() {
    const std::shared_ptr<_Mutex> ma = ma_.load(std::memory_order_acquire);
    if (!ma)
        return false;
    std::optional<_EPState> res;
    {
        const _MutexScope hold(*ma);
        if (!_IsStillHeldBy(ma))
            return false;  // released by a racing evaluation: nothing left to terminate here
        const std::shared_ptr<_XProcessPhase> st = st_.load(std::memory_order_acquire);
        const std::optional<_EPState> s = st ? st->GetPStateID() : std::nullopt;
        if (!s || !_IsPStarted(*s) || _IsPTerminated(*s))
            return s && _IsPStarted(*s);
        if (nb::object h = _Get(&_XProcessLink::h_); h.is_valid())
            (void)h.attr("terminate")();
        res = _EvalPState(true);
        if (!res || !_IsPTerminated(*res))
            return true;
        _CleanUpLink(true);
    }
    _ReleaseAfterGive(ma);
    return true;
}

}  // namespace velmor
