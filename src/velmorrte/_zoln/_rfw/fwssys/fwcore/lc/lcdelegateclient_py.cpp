// The Python face of the delegate client. The bound delegate is a Python object (an
// _ILcDelegate); the carried C++ client holds it through an adapter, so C++ callers of
// the client reach the same delegate, and the face forwards to the Python object itself
// so that its answers come back unchanged.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegateclient.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcproxyinfo.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/cross_cast.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <typeinfo>
#include <cstring>
#include <iterator>
#include <memory>

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

constexpr const char* kTaskKitModule = modpath::taskkit;

// A Python delegate as C++ callers of the client see it. Calls attach the calling
// thread; the reference is dropped attached too.
class _PyLcDelegate : public _ILcDelegate {
public:
    explicit _PyLcDelegate(nb::handle py_) : _ILcDelegate(0), py_(nb::borrow(py_)) {
        _SetCleanedUpFlag(true);  // an adapter, not a framework object of its own
    }
    ~_PyLcDelegate() override {
        if (!Py_IsInitialized()) {
            (void)py_.release();  // the interpreter is gone: nothing left to release into
            return;
        }
        nb::gil_scoped_acquire attached;
        py_.reset();
    }
    [[nodiscard]] h _py() const noexcept { return py_; }

    bool _PxyIsLcDelegateModeNormal() override { return Ask("_PxyIsLcDelegateModeNormal"); }
    bool _PxyIsLcDelegateModeShutdown() override { return Ask("_PxyIsLcDelegateModeShutdown"); }
    bool _PxyIsLcMonShutdownEnabled() override { return Ask("_PxyIsLcMonShutdownEnabled"); }
    _ELcOperationModeID _PxyGetLcDelegateOperationMode() override {
        nb::gil_scoped_acquire attached;
        _ELcOperationModeID mode = _ELcOperationModeID::eIdle;
        return nb::try_cast(py_.attr("_PxyGetLcDelegateOperationMode")(), mode, false) ? mode : _ELcOperationModeID::eIdle;
    }
    bool _PxyIsLcOperable() override { return Ask("_PxyIsLcOperable"); }
    bool _PxyIsLcCoreOperable() override { return Ask("_PxyIsLcCoreOperable"); }
    bool _PxyIsMainXTaskStarted() override { return Ask("_PxyIsMainXTaskStarted"); }
    bool _PxyIsMainXTaskStopped() override { return Ask("_PxyIsMainXTaskStopped"); }
    bool _PxyIsMainXTaskFailed() override { return Ask("_PxyIsMainXTaskFailed"); }
    bool _PxyIsTaskDirectorAvailable() override { return Ask("_PxyIsTaskDirectorAvailable"); }
    bool _PxyIsTaskDirectorFailed() override { return Ask("_PxyIsTaskDirectorFailed"); }
    bool _PxyHasLcAnyFailureState() override { return Ask("_PxyHasLcAnyFailureState"); }
    bool _PxyHasLcCompAnyFailureState(_ELcCompID lcCID_, std::shared_ptr<_AbsCoreTask> atask_) override {
        nb::gil_scoped_acquire attached;
        return _PyTruth(py_.attr("_PxyHasLcCompAnyFailureState")(lcCID_, _PyOfCoreTask(atask_)));
    }
    bool _PxySetLcOperationalState(_ELcCompID lcCID_, bool bStartStopFlag_, std::shared_ptr<_AbsCoreTask> atask_) override {
        nb::gil_scoped_acquire attached;
        return _PyTruth(py_.attr("_PxySetLcOperationalState")(lcCID_, bStartStopFlag_, _PyOfCoreTask(atask_)));
    }
    void _PxyNotifyLcFailure(_ELcCompID failedCompID_, std::shared_ptr<_FatalLog> frcError_,
                             std::shared_ptr<_AbsCoreTask> atask_) override {
        nb::gil_scoped_acquire attached;
        nb::object entry = frcError_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(frcError_)) : nb::none();
        (void)py_.attr("_PxyNotifyLcFailure")(failedCompID_, entry, _PyOfCoreTask(atask_));
    }
    std::shared_ptr<_ProxyInfo> _PxyGetCurProxyInfo() override;

private:
    [[nodiscard]] bool Ask(const char* name_) {
        nb::gil_scoped_acquire attached;
        return _PyTruth(py_.attr(name_)());
    }

    nb::object py_;
};

// The delegate information of the host's delegate: views of the tasks it names, and
// its release releases the host's object too.
class _PyProxyInfo final : public _ProxyInfo {
public:
    _PyProxyInfo(nb::handle py_, std::shared_ptr<_TaskInfo> ci_, std::shared_ptr<_TaskInfo> mi_)
        : _ProxyInfo(std::move(ci_), std::move(mi_)), py_(nb::borrow(py_)) {}
    ~_PyProxyInfo() override {
        if (!Py_IsInitialized()) {
            (void)py_.release();  // the interpreter is gone: nothing left to release into
            return;
        }
        nb::gil_scoped_acquire attached;
        py_.reset();
    }
    void CleanUp() override {
        if (released_.exchange(true))
            return;
        _ProxyInfo::CleanUp();
        nb::gil_scoped_acquire attached;
        try {
            (void)py_.attr("CleanUp")();
        } catch (nb::python_error& e) {
            e.discard_as_unraisable("_ProxyInfo.CleanUp");  // releases run on paths that must not fail
        }
    }

private:
    nb::object py_;
    std::atomic<bool> released_{false};
};

// A view of the task a task info of the host names; null for None.
std::shared_ptr<_TaskInfo> TaskInfoOf(nb::handle info_, const std::shared_ptr<_AbsCoreTask>& task_) {
    return info_.is_none() ? nullptr : std::make_shared<_TaskInfo>(task_);
}

nb::object TaskOfInfo(nb::handle info_) {
    return info_.is_none() ? nb::none() : nb::getattr(info_, "_taskInst", nb::none());
}

std::shared_ptr<_ProxyInfo> _PyLcDelegate::_PxyGetCurProxyInfo() {
    nb::gil_scoped_acquire attached;
    return _ProxyInfoOfPy(py_.attr("_PxyGetCurProxyInfo")());
}

_PyProcessRef clientClass;
_PyProcessRef delegateClass;

bool IsPyDelegate(h candidate_) {
    return nb::isinstance(candidate_, delegateClass.GetOrBind([] {
        return nb::module_::import_(kLcConstsModule).attr("_ILcDelegate");
    }));
}

std::shared_ptr<_LcDelegateClient> ClientOf(h self_) {
    return _FwObjectOrRaise<_LcDelegateClient>(self_, "_LcDelegateClient");
}

// The Python delegate bound to the client, or None: read once per call.
nb::object DelegateOf(h self_) { return _LcDelegatePyObject(ClientOf(self_)->_PcGetLcDelegate()); }

void SetDelegate(h self_, h lcPxy_, h bForceUnset_) {
    const std::shared_ptr<_LcDelegateClient> client = ClientOf(self_);
    if (lcPxy_.is_none()) {
        client->_PcSetLcDelegate(nullptr, _PyTruth(bForceUnset_));
        return;
    }
    if (client->_isCleanedUp() ? false : client->_PcIsLcDelegateSet())
        return;
    nb::object candidate = nb::borrow(lcPxy_);
    // Another client hands over its delegate through its own, possibly replaced, operations.
    if (nb::isinstance(candidate, clientClass.Get()) && _PyTruth(candidate.attr("_PcIsLcDelegateSet")()))
        candidate = candidate.attr("_PcGetLcDelegate")();
    if (!IsPyDelegate(candidate)) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00381);
        return;
    }
    client->_PcSetLcDelegate(std::make_shared<_PyLcDelegate>(candidate));
}

// Forwards to the bound delegate's operation, unchanged; the neutral answer without one.
template <class... Args>
nb::object Forward(h self_, const char* op_, nb::object neutral_, const Args&... args_) {
    nb::object p = DelegateOf(self_);
    return p.is_none() ? neutral_ : p.attr(op_)(args_...);
}

_PyAttr Query(const char* name_, const char* op_, nb::object neutral_) {
    return {name_, _PyMethod(name_, [op_, neutral_](h self) { return Forward(self, op_, neutral_); })};
}

// The bound delegate when it is the lifecycle's own, which has no Python face; null for
// a delegate of the host or none.
std::shared_ptr<_ILcDelegate> FacelessDelegateOf(h self_) {
    std::shared_ptr<_ILcDelegate> d = ClientOf(self_)->_PcGetLcDelegate();
    return d && _LcDelegatePyObject(d).is_none() ? d : nullptr;
}

// The Boolean queries: a delegate of the host answers through its operation; the
// lifecycle's own delegate, which has no face, answers through the client in C++.
struct LcBoolQuery {
    _ELcClientQuery id;
    const char* name;
    const char* op;
    bool (_LcDelegateClient::*cpp)() const;
};
using Q = _ELcClientQuery;
constexpr LcBoolQuery kLcBoolQueries[] = {
    {Q::eIsLcOperable, "_PcIsLcOperable", "_PxyIsLcOperable", &_LcDelegateClient::_PcIsLcOperable},
    {Q::eIsLcCoreOperable, "_PcIsLcCoreOperable", "_PxyIsLcCoreOperable", &_LcDelegateClient::_PcIsLcCoreOperable},
    {Q::eIsLcDelegateModeNormal, "_PcIsLcDelegateModeNormal", "_PxyIsLcDelegateModeNormal", &_LcDelegateClient::_PcIsLcDelegateModeNormal},
    {Q::eIsLcDelegateModeShutdown, "_PcIsLcDelegateModeShutdown", "_PxyIsLcDelegateModeShutdown",
     &_LcDelegateClient::_PcIsLcDelegateModeShutdown},
    {Q::eIsLcMonShutdownEnabled, "_PcIsLcMonShutdownEnabled", "_PxyIsLcMonShutdownEnabled", &_LcDelegateClient::_PcIsLcMonShutdownEnabled},
    {Q::eIsMainXTaskStarted, "_PcIsMainXTaskStarted", "_PxyIsMainXTaskStarted", &_LcDelegateClient::_PcIsMainXTaskStarted},
    {Q::eIsMainXTaskStopped, "_PcIsMainXTaskStopped", "_PxyIsMainXTaskStopped", &_LcDelegateClient::_PcIsMainXTaskStopped},
    {Q::eIsMainXTaskFailed, "_PcIsMainXTaskFailed", "_PxyIsMainXTaskFailed", &_LcDelegateClient::_PcIsMainXTaskFailed},
    {Q::eIsTaskDirectorAvailable, "_PcIsTaskDirectorAvailable", "_PxyIsTaskDirectorAvailable", &_LcDelegateClient::_PcIsTaskDirectorAvailable},
    {Q::eIsTaskDirectorFailed, "_PcIsTaskDirectorFailed", "_PxyIsTaskDirectorFailed", &_LcDelegateClient::_PcIsTaskDirectorFailed},
    {Q::eHasLcAnyFailureState, "_PcHasLcAnyFailureState", "_PxyHasLcAnyFailureState", &_LcDelegateClient::_PcHasLcAnyFailureState},
};
static_assert([] {
    for (std::size_t i = 0; i < std::size(kLcBoolQueries); ++i)
        if (static_cast<std::size_t>(kLcBoolQueries[i].id) != i)
            return false;
    return std::size(kLcBoolQueries) == static_cast<std::size_t>(Q::eHasLcAnyFailureState) + 1;
}(), "the table is indexed by _ELcClientQuery");

// The delegate's answer as it gives it.
nb::object AnswerOf(const _LcDelegateClient& client_, const LcBoolQuery& q_) {
    nb::object p = _LcDelegatePyObject(client_._PcGetLcDelegate());
    if (!p.is_none())
        return p.attr(q_.op)();
    return nb::bool_((client_.*q_.cpp)());  // false without a delegate
}

nb::object AskBoolQuery(h self_, const LcBoolQuery& q_) { return AnswerOf(*ClientOf(self_), q_); }

_PyAttr BoolQueryAttr(const LcBoolQuery& q_) {
    return _PyHookAttr(q_.name, [&q_](h self) { return AskBoolQuery(self, q_); });
}

// The reactions need the task itself; None is refused as an argument error.
std::shared_ptr<_AbsCoreTask> TaskOrRaise(h self_, h escapedXcp_ = {}) {
    if (self_.is_none())
        throw nb::type_error("self_: a framework task is required");
    return _CoreTaskOfPy(self_, escapedXcp_);
}

nb::object PhaseUpdate(h self_, h newState_, h bSetOnly_) {
    _ETaskState state{};
    if (!nb::try_cast(newState_, state, false))
        throw nb::type_error("newState_: a member of _TaskPhase._EState is required");
    const std::optional<_ETaskState> cur = _LcDelegateClient::_HMPKUSTZ(TaskOrRaise(self_), state, _PyTruth(bSetOnly_));
    return cur ? nb::cast(*cur) : nb::none();
}

nb::object HandleXcp(h self_, h xcp_, h bCaughtByApiXtor_) {
    const bool xt = _IsXTXcp(xcp_);
    const _EscapedXcp escaped{.bXTaskXcp = xt, .wrapped = xt ? nullptr : _VmoXcpDataOf<_VmoBaseException>(xcp_)};
    return nb::cast(_LcDelegateClient::_HMPKBA(TaskOrRaise(self_, xcp_), escaped, _PyTruth(bCaughtByApiXtor_)));
}

}  // namespace

namespace {

// Whether the client watches mode changes: its C++ answer while the class keeps ours.
bool IsMonitoringModeChange(h self_, _LcDelegateClient& client_, std::optional<bool> bKeeps_) {
    if (bKeeps_.value_or(false) || (!bKeeps_ && _PyTakesHookBody(self_, "_PcIsMonitoringLcModeChange")))
        return client_._PcIsMonitoringLcModeChange();
    return _PyTruth(self_.attr("_PcIsMonitoringLcModeChange")());
}

// The mode the client is to react to, recorded as its last; none while it watches no
// change or the mode is the one it saw last.
std::optional<_ELcOperationModeID> ModeChangeOf(h self_, _LcDelegateClient& client_, std::optional<bool> bKeepsMonitoring_ = std::nullopt) {
    // Nothing pending: the word has not moved since this client last found the mode it saw.
    const std::uint64_t word = _LcModeWordNow();
    if (bKeepsMonitoring_.value_or(false) && client_._ModeQuietAt(word))
        return std::nullopt;
    const std::shared_ptr<_ILcDelegate> bound = client_._PcGetLcDelegate();
    nb::object p = _LcDelegatePyObject(bound);
    if (!bound)
        return std::nullopt;
    // A delegate that answers no mode (the plain interface) counts as idle.
    const auto modeNow = [&] {
        _ELcOperationModeID nm = _ELcOperationModeID::eLcShutdown;
        if (p.is_none()) {
            if (!bound->_PxyIsLcDelegateModeShutdown())
                nm = bound->_PxyGetLcDelegateOperationMode();
        } else if (!_PyTruth(p.attr("_PxyIsLcDelegateModeShutdown")()) &&
                   !nb::try_cast(p.attr("_PxyGetLcDelegateOperationMode")(), nm, false)) {
            nm = _ELcOperationModeID::eIdle;
        }
        return nm;
    };
    // Asked after every message. While both answers come from C++, which the host cannot
    // tell apart in either order, the mode seen last ends it before the task is asked.
    std::optional<_ELcOperationModeID> nm;
    if (bKeepsMonitoring_.value_or(false) && p.is_none()) {
        nm = modeNow();
        if (client_._lastMode() == *nm) {
            // Only the framework's own delegate moves the word at each change of its answers.
            if (typeid(*bound) == typeid(_LcDelegate))
                client_._NoteModeQuiet(word);
            return std::nullopt;
        }
    }
    if (!IsMonitoringModeChange(self_, client_, bKeepsMonitoring_))
        return std::nullopt;
    if (!nm)
        nm = modeNow();
    if (client_._lastMode() == *nm)
        return std::nullopt;
    client_._SetLastMode(*nm);
    return nm;
}

}  // namespace

nb::object _PyLcModeUpdate(h self_) {
    const std::optional<_ELcOperationModeID> nm = ModeChangeOf(self_, *ClientOf(self_));
    return nm ? self_.attr("_HMPKME")(*nm) : nb::cast(_EExecutionCmdID::eContinueOrOK);
}

// Runs once per received message: no host object is made while the mode stays.
_EExecutionCmdID _PyLcModeUpdateCmd(h self_) {
    return _PyLcModeUpdateCmd(self_, *ClientOf(self_));
}

_EExecutionCmdID _PyLcModeUpdateCmd(h self_, _LcDelegateClient& client_, std::optional<bool> bKeepsMonitoring_) {
    const std::optional<_ELcOperationModeID> nm = ModeChangeOf(self_, client_, bKeepsMonitoring_);
    return nm ? ExecCmdConvertFrom(self_.attr("_HMPKME")(*nm)) : _EExecutionCmdID::eContinueOrOK;
}

std::shared_ptr<_ProxyInfo> _ProxyInfoOfPy(nb::handle info_) {
    if (info_.is_none())
        return nullptr;
    nb::object ci = nb::getattr(info_, "curTaskInfo", nb::none());
    if (ci.is_none()) {
        (void)info_.attr("CleanUp")();  // an info without a task is of no use: released here
        return nullptr;
    }
    nb::object mi = nb::getattr(info_, "fwHubInfo", nb::none());
    nb::object curTask = TaskOfInfo(ci);
    nb::object hubTask = TaskOfInfo(mi);
    const std::shared_ptr<_AbsCoreTask> cur = _CoreTaskOfPy(curTask);
    // One task seen twice is one task to C++ callers too, who compare by identity.
    const std::shared_ptr<_AbsCoreTask> hub = hubTask.is(curTask) ? cur : _CoreTaskOfPy(hubTask);
    return std::make_shared<_PyProxyInfo>(info_, TaskInfoOf(ci, cur), TaskInfoOf(mi, hub));
}

// Asked after every hook, of a delegate that is nearly always the framework's own.
nb::object _LcDelegatePyObject(const std::shared_ptr<_ILcDelegate>& lcPxy_) {
    const auto* py = _CrossCast<const _PyLcDelegate>(lcPxy_.get());
    return py != nullptr ? nb::borrow(py->_py()) : nb::none();
}

std::shared_ptr<_ILcDelegate> _LcDelegateOfPy(nb::handle lcPxy_) {
    if (!IsPyDelegate(lcPxy_))
        return nullptr;
    return std::make_shared<_PyLcDelegate>(lcPxy_);
}

bool _PyLcClientAsks(nb::handle self_, const _LcDelegateClient& client_, _ELcClientQuery query_) {
    const LcBoolQuery& q = kLcBoolQueries[static_cast<std::size_t>(query_)];
    if (!_PyTakesHookBody(self_, q.name))
        return _PyTruth(self_.attr(q.name)());
    return _PyTruth(AnswerOf(client_, q));
}

void _BindLcDelegateClient(nb::module_& m_) {
    const nb::object f = nb::bool_(false);
    const nb::object none = nb::none();
    const auto required = [](const char* name_) { return nb::arg(name_).none(); };
    const auto optional = [](const char* name_) { return nb::arg(name_).none() = nb::none(); };
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod("__init__", [](h self) { _AttachFwObject(self, std::make_shared<_LcDelegateClient>()); })},
        {"_CleanUp", _PyMethod("_CleanUp", [](h self) { ClientOf(self)->_LcDelegateClient::_CleanUp(); })},
        {"_PcIsMonitoringLcModeChange", _PyMethod("_PcIsMonitoringLcModeChange", [](h) { return false; })},
        {"_PcClientName", _PyMethod("_PcClientName", [](h self) -> nb::object { return self.type().attr("__name__"); })},
        {"_PcSelfCheck", _PyMethod("_PcSelfCheck",
                                   [](h self) -> nb::object {
                                       const int v = static_cast<int>(ClientOf(self)->_PcSelfCheck());
                                       nb::object cls = nb::getattr(nb::module_::import_(kTaskKitModule),
                                                                    "_ETaskSelfCheckResultID", nb::none());
                                       return cls.is_none() ? nb::int_(v) : cls(v);
                                   })},
        {"_PcSetLcDelegate", _PyMethod("_PcSetLcDelegate", &SetDelegate, required("lcPxy_"),
                                       nb::arg("bForceUnset_").none() = false)},
        {"_HMPKME", _PyMethod("_HMPKME",
                              [](h, h) { return nb::module_::import_(kBaseKindsModule).attr("_EExecutionCmdID").attr("Stop")(); },
                              required("nm_"))},
        {"_PcHasLcCompAnyFailureState",
         _PyMethod("_PcHasLcCompAnyFailureState",
                   [f](h self, h lcCID, h atask) -> nb::object {
                       if (const std::shared_ptr<_ILcDelegate> d = FacelessDelegateOf(self)) {
                           const std::optional<_ELcCompID> cid = _LcWardenMemberOf<_ELcCompID>(lcCID);
                           return nb::bool_(cid && d->_PxyHasLcCompAnyFailureState(*cid, _LcWardenTaskArgOfPy(atask).task));
                       }
                       return Forward(self, "_PxyHasLcCompAnyFailureState", f, lcCID, atask);
                   },
                   required("lcCID_"), optional("atask_"))},
        Query("_PcGetCurProxyInfo", "_PxyGetCurProxyInfo", none),
        Query("_PcGetTaskDirector", "_PxyGetTaskDirector", none),
        Query("_PcGetTTaskDirector", "_PxyGetTTaskDirector", none),
        Query("_PcGetLcFrcPanel", "_PxyGetLcFrcPanel", none),
        // A hook body: the main service's cycle leaves its feasibility check out while the class keeps this.
        _PyHookAttr("_PcGetLcCompFrcView",
                    [none](h self, h lcCID, h atask) { return Forward(self, "_PxyGetLcCompFrcView", none, lcCID, atask); },
                    required("lcCID_"), optional("atask_")),
        {"_PcNotifyLcFailure",
         _PyMethod("_PcNotifyLcFailure",
                   [none](h self, h failedCompID, h frcError, h atask) {
                       if (const std::shared_ptr<_ILcDelegate> d = FacelessDelegateOf(self)) {
                           if (const std::optional<_ELcCompID> cid = _LcWardenMemberOf<_ELcCompID>(failedCompID))
                               d->_PxyNotifyLcFailure(*cid, _FwObjectOf<_FatalLog>(frcError), _LcWardenTaskArgOfPy(atask).task);
                           return;
                       }
                       (void)Forward(self, "_PxyNotifyLcFailure", none, failedCompID, frcError, atask);
                   },
                   required("failedCompID_"), required("frcError_"), optional("atask_"))},
        {"_PcSetLcOperationalState",
         _PyMethod("_PcSetLcOperationalState",
                   [f](h self, h lcCID, h flag, h atask) -> nb::object {
                       if (const std::shared_ptr<_ILcDelegate> d = FacelessDelegateOf(self)) {
                           const std::optional<_ELcCompID> cid = _LcWardenMemberOf<_ELcCompID>(lcCID);
                           const std::optional<bool> bFlag = _LcWardenExactBool(flag);
                           return nb::bool_(cid && bFlag &&
                                            d->_PxySetLcOperationalState(*cid, *bFlag, _LcWardenTaskArgOfPy(atask).task));
                       }
                       return Forward(self, "_PxySetLcOperationalState", f, lcCID, flag, atask);
                   },
                   required("lcCID_"), required("bStartStopFlag_"), required("atask_"))},
        {"_PcIsLcDelegateSet", _PyMethod("_PcIsLcDelegateSet", [](h self) { return ClientOf(self)->_PcGetLcDelegate() != nullptr; })},
        {"_PcGetLcDelegate", _PyMethod("_PcGetLcDelegate", [](h self) { return DelegateOf(self); })},
        _PyHookAttr("_HMPKMU", &_PyLcModeUpdate),
        _PyStaticAttr("_HMPKUSTZ", &PhaseUpdate, required("self_"), required("newState_"),
                      nb::arg("bSetOnly_").none() = false),
        _PyStaticAttr("_HMPKUSLF", [](h self_) { return _LcDelegateClient::_HMPKUSLF(TaskOrRaise(self_)); },
                      required("self_")),
        _PyStaticAttr("_HMPKBA", &HandleXcp, required("self_"), required("xcp_"),
                      nb::arg("bCaughtByApiXtor_").none() = true)};
    for (const LcBoolQuery& q : kLcBoolQueries)
        attrs.push_back(BoolQueryAttr(q));
    (void)clientClass.BindOnce(
        _MakePyClass(m_, {.name = "_LcDelegateClient", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
