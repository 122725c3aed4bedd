// The connection's construction, guards and labels, the binding of the driver and the
// carrying of its states, the detachment, the self check, the release and the provider
// of the lifecycle delegate.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/ipcp/lockres.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethread_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/ataskact.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_enums.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_xids.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskstatescope.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskxsheet_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcifs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskdefs.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupext.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

// The provider of the lifecycle delegate: one for every connection.
std::mutex atcProviderMtx;
nb::object* atcProvider VELMOR_GUARDED_BY(atcProviderMtx) = nullptr;  // kept for the process once made

_PyProcessRef atcPyClass;

nb::object AtcProvider() {
    std::lock_guard lock(atcProviderMtx);
    return atcProvider != nullptr ? nb::object(*atcProvider) : nb::none();
}

// The delegate a provider hands out as C++ callers reach it: the C++ delegate a host
// object carries, else an adapter over the host's own delegate.
std::shared_ptr<_ILcDelegate> AtcDelegateOf(nb::handle lcPxy_) {
    if (std::shared_ptr<_ILcDelegate> cpp = _FwObjectOf<_ILcDelegate>(lcPxy_))
        return cpp;
    return _LcDelegateOfPy(lcPxy_);
}

_PyProcessRef atcTaskManagerClass;

// The delegate the provider hands out; null for none. The task manager's is read in C++:
// the lifecycle made it there, with no Python face to hand out.
std::shared_ptr<_ILcDelegate> AtcProvidedDelegate(nb::handle prfc_) {
    const nb::handle tmgrClass = atcTaskManagerClass.GetOrBind(
        [] { return nb::module_::import_(modpath::taskdirectorimpl).attr("_TaskDirectorImpl"); });
    if (prfc_.is(tmgrClass))
        return _TaskDirectorImpl::_GetLcDelegate();
    const nb::object delegate = prfc_.attr("_GetLcDelegate")();
    return delegate.is_none() ? nullptr : AtcDelegateOf(delegate);
}

// An agent of the host as the framework's side reads it.
class AtcAgent final : public _IUTAgent {
public:
    explicit AtcAgent(nb::handle agent_) : agent_(nb::borrow(agent_)) {}
    ~AtcAgent() override { _PyDropAttached(std::move(agent_)); }
    AtcAgent(const AtcAgent&) = delete;
    AtcAgent& operator=(const AtcAgent&) = delete;
    nb::object _xtInst() const override {
        _AttachScope attached;
        return attached.canRun() ? nb::getattr(agent_, "_xtInst", nb::none()) : nb::none();
    }

private:
    nb::object agent_;
};

std::string AtcText(_EFwPhraseID id_) { return _FwTDbCore::GetText(id_); }

// Whether face_ is unset or of the class cls_ itself: no Python subclass answers for it.
bool HasOwnFace(const _PyFace& face_, nb::handle (*cls_)()) {
    PyObject* face = face_.AcquireRef();
    if (face == nullptr)
        return true;
    const nb::object held = nb::steal(face);
    return held.type().is(cls_());
}

bool IsOwnDriver(_CoreThread& thrd_) {
    const std::shared_ptr<_TaskEmblem> emblem = thrd_.taskEmblem();
    return HasOwnFace(thrd_._PyFaceLink(), &_CoreThreadClass) && (!emblem || HasOwnFace(emblem->_PyFaceLink(), &_TaskEmblemClass));
}

// The first binding read through the driver's and its emblem's faces.
_UTConnVerdict BindDriverFace(nb::handle face_, _UTConnData& data_, nb::object& uid_, nb::object& name_) {
    const nb::object emblem = face_.attr("taskEmblem");
    const _UTConnVerdict bound =
        data_._SetData(emblem, face_.attr("daprofile"), face_.attr("dHThrd"), face_.attr("sendOperator"));
    if (bound.bOK) {
        uid_ = emblem.attr("dtaskUID");
        name_ = emblem.attr("dtaskName");
    }
    return bound;
}

// The same values read in C++ from a driver of the runtime's own classes; its face is
// made only as its send operator.
_UTConnVerdict BindOwnDriver(const std::shared_ptr<_CoreThread>& thrd_, _UTConnData& data_, nb::object& uid_,
                             nb::object& name_) {
    const std::shared_ptr<_TaskEmblem> emblem = thrd_->taskEmblem();
    const nb::object sendOp = thrd_->_isXTaskDriver() ? _PyCoreThreadOf(thrd_) : nb::none();
    const _UTConnVerdict bound = data_._SetData(emblem, thrd_->daprofilePy(), thrd_->dHThrd(), sendOp);
    if (bound.bOK) {
        uid_ = _PyObjectOf(emblem->dtaskUID());
        const std::optional<std::string> name = emblem->dtaskName();
        name_ = name ? nb::str(name->c_str()) : nb::none();
    }
    return bound;
}

}  // namespace

// ---- Deferred reports.

void _AppTaskConn::Deferred::Emit() {
    try {
        for (const _EFwErrorCode code : codes)
            vlogapi::_LogOEC(true, code);
        if (warning)
            logapi::_LogWarning(*warning);
    } catch (nb::python_error& e) {
        // Run at the end of a phase step, which has no caller left to tell.
        e.discard_as_unraisable("_AppTaskConn._UpdateUTD");
    }
    for (nb::object& obj : drops)
        _PyDropAttached(std::move(obj));
    viewDrop.reset();
}

// ---- Construction and release.

_AppTaskConn::~_AppTaskConn() {
    if (std::shared_ptr<const _XtView> view = upView_.exchange(nullptr, std::memory_order_acq_rel)) {
        _AttachScope attached;
        if (attached.canRun())
            view.reset();
        else
            (void)new std::shared_ptr<const _XtView>(std::move(view));  // the interpreter is gone: its references go with the process
    }
    _PyDropAttached(std::move(xpPy_));
    _PyDropAttached(std::move(xcPy_));
    if (xd_) {
        _AttachScope attached;
        if (attached.canRun())
            xd_.reset();
        else
            (void)xd_.release();  // the interpreter is gone: its references go with the process
    }
}

void _AppTaskConn::_Construct(nb::handle utm_, nb::handle xtCfg_) {
    std::shared_ptr<_UTaskMirror> mirror = _CppOf<_UTaskMirror>(utm_);
    if (!mirror) {
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00014);
        return;
    }
    std::shared_ptr<_XTaskSetupExt> cfg = std::dynamic_pointer_cast<_XTaskSetupExt>(_XTaskSetupImplOf(xtCfg_));
    if (!cfg || !cfg->isValid()) {
        CleanUp();
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00017);
        return;
    }
    std::shared_ptr<_TaskXSheet> card = _TaskXSheet::Create({.xtPrfExt = nb::borrow(xtCfg_)});
    if (!card || !card->isValid()) {
        CleanUp();  // the card reported why
        return;
    }
    cfg->_Freeze();
    ma_ = _Mutex::Create();
    md_ = _Mutex::Create();
    xc_ = std::move(card);
    xpPy_ = nb::borrow(xtCfg_);
    xp_ = std::move(cfg);
    this->utm_ = std::move(mirror);
    PublishLocked();  // not shared yet: no lock
    valid_.store(true, std::memory_order_release);
}

void _AppTaskConn::PublishLocked() noexcept {
    const std::optional<_EUTaskXState> st = xd_ ? xd_->utaskXState() : std::nullopt;
    xState_.store(st ? static_cast<int>(*st) : kNoXState, std::memory_order_release);
    bMirrored_.store(utm_ != nullptr, std::memory_order_release);
    mirror_.store(utm_, std::memory_order_release);
}

void _AppTaskConn::_HoldUpView(std::shared_ptr<const _XtView> view_) {
    if (!_isInvalid()) {
        _MutexScope locked(*md_);
        if (valid_.load(std::memory_order_acquire) && utm_)
            view_ = upView_.exchange(std::move(view_), std::memory_order_acq_rel);
    }
    // view_ (the one replaced, or the one refused) is let go of here, after md_.
}

void _AppTaskConn::_CleanUp() {
    if (_isInvalid())
        return;
    _DisconnectUTask();
    _LcDelegateClient::_CleanUp();
    std::shared_ptr<const _XtView> view;
    std::unique_ptr<_UTConnData> record;
    std::shared_ptr<_TaskXSheet> card;
    nb::object cardPy;
    nb::object cfgPy;
    {
        _MutexScope locked(*md_);
        if (!valid_.exchange(false, std::memory_order_acq_rel))
            return;
        record = std::move(xd_);
        card = std::move(xc_);
        cardPy = std::move(xcPy_);
        cfgPy = std::move(xpPy_);
        xp_.reset();
        utm_.reset();
        view = upView_.exchange(nullptr, std::memory_order_acq_rel);
        xrn_.store(kNoNumber, std::memory_order_relaxed);
        PublishLocked();
    }
    // Released outside md_: the profile's and the card's releases are theirs to lock.
    if (record)
        record->CleanUp();
    if (card)
        card->CleanUp();
}

// ---- Guards.

// Both read the published link without md_: a snapshot, as a reader under md_ would
// have had it just before or just after a change.
bool _AppTaskConn::isUtConnected() const {
    return !_isInvalid() && bMirrored_.load(std::memory_order_acquire);
}

bool _AppTaskConn::isUtDisconnected() const {
    return !_isInvalid() && !bMirrored_.load(std::memory_order_acquire);
}

bool _AppTaskConn::isFwUnavailable() { return !_FwApiDirectorAP::_APIsFwApiDirected(); }

bool _AppTaskConn::isLcDelegateUnavailable() {
    if (!_PcIsLcDelegateSet()) {
        const nb::object prfc = AtcProvider();
        if (!prfc.is_none()) {
            std::shared_ptr<_ILcDelegate> d = AtcProvidedDelegate(prfc);
            if (d && d->_PxyIsLcDelegateModeNormal())
                _PcSetLcDelegate(std::move(d));
        }
    }
    return _PcIsLcDelegateModeShutdown();
}

bool _AppTaskConn::isCoreTaskDisconnected() const {
    if (_isInvalid())
        return true;
    _MutexScope locked(*md_);
    return xd_ == nullptr;
}

std::optional<std::string> _AppTaskConn::utaskName() const {
    if (_isInvalid())
        return std::string();
    _MutexScope locked(*md_);
    if (!valid_.load(std::memory_order_acquire))
        return std::string();
    if (utm_) {
        const nb::object name = utm_->mrUTaskName();
        return name.is_none() ? std::nullopt : std::optional(_PyStrText(name));
    }
    if (!xd_)
        return std::string();
    return xd_->dtaskName();
}

std::optional<long long> _AppTaskConn::utaskUID() const {
    if (_isInvalid())
        return std::nullopt;
    _MutexScope locked(*md_);
    if (!valid_.load(std::memory_order_acquire))
        return std::nullopt;
    if (utm_) {
        long long uid = 0;
        return nb::try_cast(utm_->mrUTaskUID(), uid, false) ? std::optional(uid) : std::nullopt;
    }
    return xd_ ? xd_->dtaskUID() : std::nullopt;
}

std::string _AppTaskConn::_logPrefix() const {
    std::string prefix = AtcText(_EFwPhraseID::eAppTaskConn_LogPrefix);
    if (const std::optional<std::string> name = utaskName(); name && !name->empty())
        prefix += "[" + *name + "] ";
    return prefix;
}

std::string _AppTaskConn::_GetFormattedUTLabel() const {
    if (_isInvalid())
        return std::string(_CommonDefines::_STR_EMPTY);
    // "main task" replaces the plain kind rather than preceding it ("main tasktask").
    std::string kind = AtcText(_EFwPhraseID::eMisc_Task);
    if (isUtConnected()) {
        std::shared_ptr<_XTaskSetupExt> cfg;
        {
            _MutexScope locked(*md_);
            cfg = xp_;
        }
        if (cfg && cfg->isMainTask())
            kind = _FormatText(AtcText(_EFwPhraseID::eMisc_Shared_FmtStr_007), AtcText(_EFwPhraseID::eMisc_Main));
    }
    const std::optional<std::string> name = utaskName();
    return _FormatText(AtcText(_EFwPhraseID::eMisc_Shared_FmtStr_001), kind, name.value_or(std::string(_CommonDefines::_STR_NONE)));
}

std::shared_ptr<_Mutex> _AppTaskConn::_apiMutex() const { return _isInvalid() ? nullptr : ma_; }

// ---- The framework's side.

bool _AppTaskConn::_isUTConnected() const { return isUtConnected(); }

std::optional<long long> _AppTaskConn::_taskUID() const {
    _AttachScope attached;
    if (!attached.canRun() || _isInvalid())
        return std::nullopt;
    _MutexScope locked(*md_);
    long long uid = 0;
    if (!valid_.load(std::memory_order_acquire) || !utm_ || !nb::try_cast(utm_->mrUTaskUID(), uid, false))
        return std::nullopt;
    return uid;
}

nb::object _AppTaskConn::_taskUIDPy() const {
    if (_isInvalid())
        return nb::none();
    _MutexScope locked(*md_);
    return valid_.load(std::memory_order_acquire) && utm_ ? utm_->mrUTaskUID() : nb::none();
}

std::shared_ptr<_ITaskConfig> _AppTaskConn::_taskConfig() const {
    if (_isInvalid())
        return nullptr;
    _MutexScope locked(*md_);
    return xp_;
}

nb::object _AppTaskConn::_taskConfigPy() const {
    if (_isInvalid())
        return nb::none();
    _MutexScope locked(*md_);
    return xpPy_.is_valid() ? xpPy_ : nb::none();
}

std::shared_ptr<_TaskXSheet> _AppTaskConn::_xCard() const {
    if (_isInvalid())
        return nullptr;
    _MutexScope locked(*md_);
    return xc_;
}

// The card's face is made when first asked, outside md_ (it calls the host); a face
// made meanwhile by another caller is the same one, the card keeping its face link.
nb::object _AppTaskConn::_xCardPy() const {
    if (_isInvalid())
        return nb::none();
    std::shared_ptr<_TaskXSheet> card;
    {
        _MutexScope locked(*md_);
        if (xcPy_.is_valid() || !xc_)
            return xcPy_.is_valid() ? xcPy_ : nb::none();
        card = xc_;
    }
    nb::object face = _PyTaskXSheetOf(card);
    _MutexScope locked(*md_);
    if (xc_ != card)
        return nb::none();  // released meanwhile
    if (!xcPy_.is_valid())
        xcPy_ = std::move(face);
    return xcPy_;
}

nb::object _AppTaskConn::_utAgentPy(nb::object* taskConfig_, std::shared_ptr<_XTaskSetupExt>* config_) const {
    if (_isInvalid())
        return nb::none();
    if (taskConfig_ == nullptr) {
        // The mirror as published: a release meanwhile reads as one made just after.
        const std::shared_ptr<_UTaskMirror> mirror = mirror_.load(std::memory_order_acquire);
        return valid_.load(std::memory_order_acquire) && mirror ? mirror->mrUTAgent() : nb::none();
    }
    _MutexScope locked(*md_);
    if (!valid_.load(std::memory_order_acquire) || !utm_)
        return nb::none();
    if (taskConfig_ != nullptr)
        *taskConfig_ = xpPy_.is_valid() ? xpPy_ : nb::none();
    if (config_ != nullptr && xpPy_.is_valid())
        *config_ = xp_;
    return utm_->mrUTAgent();
}

nb::object _AppTaskConn::_utAgentPy(std::shared_ptr<_UTaskMirror>& kept_) const {
    if (kept_ && isUtConnected())
        return kept_->mrUTAgent();
    // Out of the way, once a run phase: the kept way stays a jump to the agent's read.
    return [this, &kept_]() __attribute__((noinline, cold)) -> nb::object {
        kept_ = _isInvalid() ? nullptr : mirror_.load(std::memory_order_acquire);
        return kept_ && !_isInvalid() ? kept_->mrUTAgent() : nb::none();
    }();
}

std::shared_ptr<_IUTAgent> _AppTaskConn::_utAgent() const {
    _AttachScope attached;
    if (!attached.canRun())
        return nullptr;
    const nb::object agent = _utAgentPy();
    return agent.is_none() ? nullptr : std::make_shared<AtcAgent>(agent);
}

void _AppTaskConn::_IncEuRNumber() {
    long long cur = xrn_.load(std::memory_order_relaxed);
    if (cur != kNoNumber)
        (void)xrn_.compare_exchange_strong(cur, cur + 1, std::memory_order_relaxed);  // lost only to a release
}

long long _AppTaskConn::_xrNumber() const noexcept {
    const long long n = xrn_.load(std::memory_order_relaxed);
    return n == kNoNumber ? -1 : n;
}

// ---- Binding and state reports.

bool _AppTaskConn::_UpdateUTD(const std::shared_ptr<_AbsCoreTask>& atask_) {
    _AttachScope attached;
    if (!attached.canRun() || !atask_)
        return false;
    try {
        // A driver of ours is read in C++: its face is of our own class, whose validity
        // and phase object are these same C++ values. It binds in C++ too unless a
        // Python class stands in for its face or its emblem's.
        if (atask_->_isCoreThread())
            return UpdateWith([&atask_] { return atask_->isValid(); }, [&atask_] { return atask_->_tskState(); },
                              [&atask_](_UTConnData& data_, nb::object& uid_, nb::object& name_) {
                                  if (const auto thrd = std::dynamic_pointer_cast<_CoreThread>(atask_); thrd && IsOwnDriver(*thrd))
                                      return BindOwnDriver(thrd, data_, uid_, name_);
                                  return BindDriverFace(_PyTaskOf(atask_), data_, uid_, name_);
                              });
        return _UpdateUTDPy(_PyTaskOf(atask_));
    } catch (nb::python_error& e) {
        // The state change that reports here goes on: the task's own phase is written.
        e.discard_as_unraisable("_AppTaskConn._UpdateUTD");
        return false;
    }
}

bool _AppTaskConn::_UpdateUTDPy(nb::handle atask_) {
    return UpdateWith([atask_] { return _PyTruth(nb::getattr(atask_, "isValid", nb::none())); },
                      [atask_] { return _TaskPhaseOf(nb::getattr(atask_, "_tskState", nb::none())); },
                      [atask_](_UTConnData& data_, nb::object& uid_, nb::object& name_) {
                          return BindDriverFace(atask_, data_, uid_, name_);
                      });
}

bool _AppTaskConn::UpdateWith(const std::function<bool()>& taskValid_, const std::function<std::shared_ptr<_TaskPhase>()>& taskPhase_,
                              const DriverBinder& bind_) {
    if (_isInvalid() || isFwUnavailable())
        return false;
    if (!taskValid_()) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00945);
        return false;
    }
    const std::shared_ptr<_TaskPhase> tp = taskPhase_();
    // The driver's state mutex comes first: a state change of the driver reports here
    // holding it already.
    const std::shared_ptr<_Mutex> stateMtx = tp ? tp->_stateMutex() : nullptr;
    const auto out = std::make_shared<Deferred>();
    bool result = false;
    {
        std::optional<_MutexScope> stateLocked;
        if (stateMtx)
            stateLocked.emplace(*stateMtx);
        _MutexScope locked(*md_);
        // Published on every way out, a raising binding included.
        struct Published {
            _AppTaskConn& conn;
            ~Published() { conn.PublishLocked(); }
        } published{*this};
        result = UpdateLocked(bind_, tp, *out);
    }
    // A phase step reports here under its state mutex: the lines wait for its end.
    _TaskStateScope::Report([out] { out->Emit(); });
    return result;
}

bool _AppTaskConn::UpdateLocked(const DriverBinder& bind_, const std::shared_ptr<_TaskPhase>& tp_, Deferred& out_) {
    if (!valid_.load(std::memory_order_acquire))
        return false;
    if (!xd_)
        xd_ = std::make_unique<_UTConnData>();
    if (!xd_->dtaskUID()) {
        nb::object uid;
        nb::object name;
        const _UTConnVerdict bound = bind_(*xd_, uid, name);
        if (!bound.bOK) {
            if (bound.report)
                out_.codes.push_back(*bound.report);
            xd_->CleanUp();
            xd_.reset();
            return false;
        }
        xrn_.store(-1, std::memory_order_relaxed);
        if (utm_)
            utm_->_MrUpdateTaskID(uid, name);
    }
    const std::optional<_EUTaskXState> prev = xd_->utaskXState();
    const bool wasFailedOrAborting = prev && (*prev == _EUTaskXState::eUTFailed || *prev == _EUTaskXState::eUTAborting);
    const std::optional<_ETaskState> sid = tp_ ? tp_->_GetStateID() : std::nullopt;
    if (const _UTConnVerdict stored = xd_->_UpdateXState(tp_); !stored.bOK) {
        if (stored.report)
            out_.codes.push_back(*stored.report);
        out_.codes.push_back(_EFwErrorCode::VFE_00033);
        return false;
    }
    if (!utm_) {
        // The reports of an ending task still arrive after the detachment.
        if (!sid || !(IsTerminated(*sid) || IsTerminating(*sid)))
            out_.codes.push_back(_EFwErrorCode::VFE_00034);
        return false;
    }
    std::optional<_EUTaskXState> next = xd_->utaskXState();
    const bool failed = sid && IsFailed(*sid);
    bool detach = failed || (sid && IsTerminated(*sid));
    if (failed && !wasFailedOrAborting) {
        next = _EUTaskXState::eUTFailed;
        detach = true;
        const nb::object label = _PyStr(_GetFormattedUTLabel()).attr("capitalize")();
        out_.warning = _FormatText(AtcText(_EFwPhraseID::eLogMsg_AppTaskConn_TID_024), _PyText(label));
    }
    if (detach && next)
        DisconnectMirrorLocked(*next, out_.drops, out_.viewDrop);
    else
        utm_->_MrUpdateTaskPhase(next);
    return true;
}

void _AppTaskConn::DisconnectMirrorLocked(_EUTaskXState xtDetachState_, std::array<nb::object, 3>& drops_,
                                          std::shared_ptr<const _XtView>& viewDrop_) {
    if (!valid_.load(std::memory_order_acquire) || !utm_)
        return;
    utm_->_MrUpdateTaskPhase(xtDetachState_, true);
    utm_.reset();
    viewDrop_ = upView_.exchange(nullptr, std::memory_order_acq_rel);
    PublishLocked();
    // Nothing reads the driver's objects through a connection without its mirror.
    if (xd_)
        drops_ = xd_->TakeDriverRefs();
}

void _AppTaskConn::_DisconnectUTask(bool bDetachApiRequest_) {
    _AttachScope attached;
    if (!attached.canRun() || _isInvalid())
        return;
    std::array<nb::object, 3> drops;  // let go of after md_, which every way out gives back first
    std::shared_ptr<const _XtView> viewDrop;  // the same
    std::shared_ptr<_TaskPhase> phase;
    nb::object hostThread;
    bool bSync = false;
    {
        _MutexScope locked(*md_);
        if (!valid_.load(std::memory_order_acquire) || !utm_)
            return;
        if (!xd_ || !_PcIsLcDelegateModeNormal()) {
            if (const std::optional<_EUTaskXState> xs = utm_->_mrUTaskXState())
                DisconnectMirrorLocked(*xs, drops, viewDrop);
            return;
        }
        const bool stopFirst =
            xd_->utaskXState() == _EUTaskXState::eUTRunning && bDetachApiRequest_ && _PcIsTaskDirectorAvailable();
        if (!stopFirst) {
            if (const std::optional<_EUTaskXState> xs = xd_->utaskXState())
                DisconnectMirrorLocked(*xs, drops, viewDrop);
            return;
        }
        phase = xd_->_dtaskPhase();
        hostThread = xd_->dtaskPyThread();
        bSync = xp_ && xp_->isSyncTask();
    }
    // md_ is given back here: the pre-check takes the driver's state mutex and the stop
    // the task manager's mutexes, both of which come before md_.
    auto pc = std::make_shared<_ATaskActPreCheck>();
    pc->_Construct(_EATaskActID::eStop, phase, hostThread, nb::bool_(bSync), true);
    const bool skip = pc->Is(_EATaskActCTID::eNA) || pc->Is(_EATaskActCTID::eIgnore);
    pc->CleanUp();
    if (!skip) {
        if (const nb::object tm = TaskManagerPy(); !tm.is_none())
            (void)tm.attr("StopUTask")(FacePy(), nb::arg("bCancel_") = false, nb::arg("bCleanupDriver_") = false);
    }
    _MutexScope locked(*md_);
    // A final state may have detached the mirror meanwhile: nothing is left to do then.
    if (!valid_.load(std::memory_order_acquire) || !utm_ || !xd_)
        return;
    if (const std::optional<_EUTaskXState> xs = xd_->utaskXState())
        DisconnectMirrorLocked(*xs, drops, viewDrop);
}

// ---- Self check.

_ETaskSelfCheckResultID _AppTaskConn::_PcSelfCheck() {
    _AttachScope attached;
    if (!attached.canRun() || _isInvalid())
        return _ETaskSelfCheckResultID::eScrStop;
    std::shared_ptr<_UTaskMirror> mirror;
    {
        _MutexScope locked(*md_);
        mirror = valid_.load(std::memory_order_acquire) ? utm_ : nullptr;
    }
    if (!mirror)
        return _ETaskSelfCheckResultID::eScrStop;
    const auto store = [&](_ETaskSelfCheckResultID r_) {
        mirror->SetMrSelfCheckResult(nb::cast(r_));
        return r_;
    };
    int stored = static_cast<int>(_ETaskSelfCheckResultID::eScrNA);
    (void)nb::try_cast(mirror->_mrSelfCheckResult(), stored);  // an integer enumeration member counts
    if (stored > static_cast<int>(_ETaskSelfCheckResultID::eScrOK))
        return static_cast<_ETaskSelfCheckResultID>(stored);
    if (const _ETaskSelfCheckResultID r = _LcDelegateClient::_PcSelfCheck(); r != _ETaskSelfCheckResultID::eScrOK)
        return store(r);
    if (isUtDisconnected() || isFwUnavailable() || _PcIsTaskDirectorFailed())
        return isUtConnected() ? store(_ETaskSelfCheckResultID::eScrStop) : _ETaskSelfCheckResultID::eScrStop;
    const nb::object tm = TaskManagerPy();
    const nb::object uidPy = _taskUIDOrNone();
    if (tm.is_none() || !_PyTruth(tm.attr("IsCurTask")(uidPy)))
        return static_cast<_ETaskSelfCheckResultID>(stored);
    int answer = static_cast<int>(_ETaskSelfCheckResultID::eScrStop);
    (void)nb::try_cast(tm.attr("SelfCheckTask")(uidPy), answer);
    return store(static_cast<_ETaskSelfCheckResultID>(answer));
}

// ---- The task manager and the face.

nb::object _AppTaskConn::TaskManagerPy() const {
    const std::shared_ptr<_ILcDelegate> delegate = _PcGetLcDelegate();
    if (!delegate)
        return nb::none();
    if (const nb::object py = _LcDelegatePyObject(delegate); !py.is_none())
        return py.attr("_PxyGetTaskDirector")();
    const std::shared_ptr<_ITTMgr> tm = delegate->_PxyGetTaskDirector();
    if (!tm)
        return nb::none();
    PyObject* face = tm->_PyFaceLink().AcquireRef();
    return face != nullptr ? nb::steal(face) : nb::none();
}

nb::object _AppTaskConn::FacePy() const {
    PyObject* face = const_cast<_AppTaskConn*>(this)->_PyFaceLink().AcquireRef();
    return face != nullptr ? nb::steal(face) : nb::none();
}

// ---- The provider of the lifecycle delegate.

void _AppTaskConn::_SetPyClass(nb::handle cls_) { (void)atcPyClass.BindOnce(cls_); }

void _AppTaskConn::_InitPy(nb::handle self_, nb::handle utm_, nb::handle xtCfg_) {
    auto conn = std::make_shared<_AppTaskConn>();
    _AttachFwObject(self_, conn);
    conn->_Construct(utm_, xtCfg_);
}

nb::object _AppTaskConn::_NewPy(nb::handle cls_, nb::handle utm_, nb::handle xtCfg_) {
    nb::object conn = _PyNewForHookInit(cls_);
    if (!conn.is_valid())
        return cls_(utm_, xtCfg_);
    _InitPy(conn, utm_, xtCfg_);
    return conn;
}

long long _AppTaskConn::_CallerKey() {
    return static_cast<long long>(reinterpret_cast<std::uintptr_t>(atcPyClass.Get().ptr()));
}

bool _AppTaskConn::_SetPRFC(nb::handle ak_, nb::handle prfc_) {
    if (!ak_.is_valid() || !PyLong_Check(ak_.ptr()) || !ak_.equal(nb::int_(_CallerKey()))) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00035);
        return false;
    }
    nb::object previous;
    {
        std::lock_guard lock(atcProviderMtx);
        const bool isSet = atcProvider != nullptr && !atcProvider->is_none();
        if (prfc_.is_none() ? isSet : !isSet) {
            if (atcProvider == nullptr)
                atcProvider = new nb::object(nb::none());  // kept for the process: one interpreter
            previous = std::exchange(*atcProvider, nb::borrow(prfc_));
            nb::setattr(atcPyClass.Get(), "_AppTaskConn__prfc", prfc_);  // the class attribute shows it
        }
    }  // the cleared provider is dropped here, outside the lock
    return true;
}

std::shared_ptr<_AppTaskConn> _AppTaskConnOf(nb::handle obj_) noexcept {
    return obj_.is_valid() ? _FwObjectOf<_AppTaskConn>(obj_) : nullptr;
}

nb::object _AppTaskConnAgent(nb::handle conn_) {
    static constinit const _PyHookName utAgent("_utAgent");
    if (utAgent.TakesBody(conn_)) {
        if (const std::shared_ptr<_AppTaskConn> conn = _AppTaskConnOf(conn_))
            return conn->_utAgentPy();
    }
    return _AttrOrNone(conn_, utAgent.text());
}

}  // namespace velmor
