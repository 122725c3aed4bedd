// The lifecycle manager's read-only API queries: error state, failure, running tasks and
// the API task objects of task ids or of the calling thread. The app-task parts of a
// task (connection, agent, configuration) are the host's objects: walked by attribute,
// each step none-safe.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdirector.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/fwsscommon.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/iftdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/acoretask_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/coretask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/curhosttask.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskdirectorimpl.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskemblem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegate.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcfailure.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcreclock.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcwarden.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcxphase_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwctrl/fwapidirap.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/lcfrcpanel.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgreceiver.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskagent.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/cross_cast.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"
#include "velmorrte/support/text_format.hpp"
#include "velmorrte/support/thread_record.hpp"

#include <cassert>
#include <climits>
#include <cstdint>
#include <optional>
#include <typeinfo>
#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

// The task UID an id argument names: an integer of the host (an integer enumeration
// member included) within 64 bits; none for anything else, which no task has.
std::optional<long long> LcdirTaskUID(h xtUID_) {
    if (!PyLong_Check(xtUID_.ptr()) || PyBool_Check(xtUID_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long uid = _PyLongAsLongLongAndOverflow(xtUID_, overflow);
    return overflow != 0 ? std::nullopt : std::optional<long long>(uid);
}

// obj_.name_, None when obj_ is None or has no such attribute.
nb::object LcdirAttr(h obj_, const char* name_) {
    return obj_.is_none() ? nb::none() : nb::getattr(obj_, name_, nb::none());
}

// The host's connection object of a framework task; None without one.
nb::object LcdirConnOf(const std::shared_ptr<_AbsCoreTask>& task_) {
    return task_ ? _PyOfAppTaskConn(task_->_utConn()) : nb::none();
}

// The connection (its face and C++ object) and the agent through which LcdirXtInstOf
// found a task object in C++ alone, their classes keeping the runtime's properties.
struct LcdirPlainChain {
    nb::object conn;
    nb::object agent;
    _XtConnKnown known;  // conn's face (borrowed from conn) and C++ object

    // What the task object's view may take from the chain; null without one.
    [[nodiscard]] const _XtConnKnown* Known() const noexcept { return known.conn ? &known : nullptr; }
};

// The application's task object of a framework task (connection, agent, task object),
// None where the chain breaks. Every send asks it twice: through the C++ connection and
// the agent's slot while their classes keep the runtime's properties; else by name, as
// a double or an override answers. plain_ gets the chain when it was the C++ one.
nb::object LcdirXtInstOf(const std::shared_ptr<_AbsCoreTask>& task_, LcdirPlainChain* plain_ = nullptr) {
    static constinit const _PyHookName utAgent("_utAgent");
    static constinit const _PyHookName xtInst("_xtInst");
    const std::shared_ptr<_IUTaskConn> cpp = task_ ? task_->_utConn() : nullptr;
    const nb::object conn = _PyOfAppTaskConn(cpp);
    if (conn.is_none())
        return nb::none();
    // The face carries the task's own connection: reached here without asking the face.
    if (_AppTaskConn* const c = utAgent.TakesBody(conn) ? _CrossCast<_AppTaskConn>(cpp.get()) : nullptr) {
        // The configuration in the same hold: the send asks the receiver for it next.
        nb::object config;
        nb::object agent = c->_utAgentPy(plain_ != nullptr ? &config : nullptr);
        if (agent.is_none())
            return nb::none();
        if (!xtInst.TakesBody(agent))
            return LcdirAttr(agent, "_xtInst");
        nb::object xt = _AppTaskAgentXtInst(agent);
        if (plain_ != nullptr)
            *plain_ = {conn, std::move(agent), {conn, std::shared_ptr<_AppTaskConn>(cpp, c), std::move(config)}};
        return xt;
    }
    return LcdirAttr(LcdirAttr(conn, "_utAgent"), "_xtInst");
}

// The view of the task object that conn_ serves, reached from it up: the one the
// connection holds while it is current, else walked up anew and given to the connection
// to hold (a pinned copy, where the chain can be pinned). The view lives as long as the
// calling operation's view scope, or spare_. Null where the walk finds the chain not the
// runtime's own.
const _XtView* LcdirWalkUpView(const std::shared_ptr<_AppTaskConn>& conn_, _XtViewRoom& spare_);

inline const _XtView* LcdirUpView(const std::shared_ptr<_AppTaskConn>& conn_, _XtViewRoom& spare_) {
    if (std::shared_ptr<const _XtView> held = conn_->_upView(); held && held->IsCurrent())
        return &_XtViewScope::Adopt(std::move(held), spare_);
    return LcdirWalkUpView(conn_, spare_);
}

// The same for a caller that holds the connection's current view itself (in held_) for
// its operation rather than giving it to the operation's view scope.
inline const _XtView* LcdirHeldUpView(const std::shared_ptr<_AppTaskConn>& conn_, _XtViewRoom& spare_,
                                      std::shared_ptr<const _XtView>& held_) {
    if (std::shared_ptr<const _XtView> held = conn_->_upView(); held && held->IsCurrent()) {
        held_ = std::move(held);
        return held_.get();
    }
    return LcdirWalkUpView(conn_, spare_);
}

// LcdirUpView's walk, where the connection holds no current view.
const _XtView* LcdirWalkUpView(const std::shared_ptr<_AppTaskConn>& conn_, _XtViewRoom& spare_) {
    _XtViewRoom walked;
    if (!_XtView::UpFrom(conn_, walked))
        return nullptr;
    std::unique_ptr<_XtView> pinned = walked->Pinned(true);
    if (!pinned)
        return &spare_.emplace(std::move(*walked));
    const std::shared_ptr<const _XtView> kept(std::move(pinned));
    conn_->_HoldUpView(kept);
    return &_XtViewScope::Adopt(kept, spare_);
}

// The connection of a framework task, where it is the runtime's own; null otherwise. The
// class is final: the exact type answers what the general cast would, without its walk,
// by its identity (one within the core library; a mismatch only takes the layered path).
// Whether the send's view of a task object finds it detached, as IsDetached answers. A
// view up from a connection (every view the send's look-ups hold) reads it off that
// connection, here in line: the connection's class is final.
inline bool LcdirViewDetached(const _XtView& view_) {
    const _AppTaskConn* const up = view_.UpConn();
    return up != nullptr ? !up->_isUTConnected() : view_.IsDetached();
}

inline std::shared_ptr<_AppTaskConn> LcdirAppConnOf(_AbsCoreTask& task_) {
    std::shared_ptr<_IUTaskConn> cpp = task_._utConn();
    if (!cpp || &typeid(*cpp) != &typeid(_AppTaskConn))
        return nullptr;
    _AppTaskConn* const c = static_cast<_AppTaskConn*>(cpp.get());
    return std::shared_ptr<_AppTaskConn>(std::move(cpp), c);
}

// The calling host thread's own task and the view its connection held when the run's
// look-up found it, for the run's later sends: it holds while the same task runs on the
// thread and the view is current (the connection's detachment shows in the state the
// view reads). Written and read by its own thread only; the view given back when the run
// ends (the thread entry's hook), attached: owned through a raw pointer, so that a
// thread's end drops none. Not replaced while a send borrows it (lent): a look-up of
// Python code inside that send leaves it for a later one.
struct LcdirOwnView {
    const _AbsCoreTask* task = nullptr;
    std::shared_ptr<const _XtView>* view = nullptr;  // owned; null: none
    int lent = 0;  // the sends on the thread reading view without a count (_XMsgOwnViewLend)

    void Forget() noexcept {
        delete std::exchange(view, nullptr);
        task = nullptr;
    }
};
thread_local constinit _ThreadRecord<LcdirOwnView> lcdirOwn;

void LcdirForgetOwn() noexcept {
    if (LcdirOwnView* own = lcdirOwn.IfMade()) {
        assert(own->lent == 0);  // the run has ended: no send of it is under way
        own->Forget();
    }
}
[[maybe_unused]] const bool lcdirOwnForgotten = (_SetHostRunEndHook(&LcdirForgetOwn), true);

// A task the manager found, with its emblem as read then.
struct LcdirFoundTask {
    std::shared_ptr<_AbsCoreTask> task;
    std::shared_ptr<_TaskEmblem> emblem;
};

// The task with the UID, when it drives an application task; nothing otherwise.
LcdirFoundTask LcdirXTaskOf(_ITMgrImpl* tasks_, long long uid_) {
    if (tasks_ == nullptr)
        return {};
    LcdirFoundTask found;
    found.task = tasks_->_GetTask(uid_, false);
    found.emblem = found.task ? found.task->taskEmblem() : nullptr;
    if (!found.emblem || !found.emblem->isDrivingXTask())
        return {};
    return found;
}

// The emblem of task_ for one send that holds the task while it keeps the answer. A task of
// the runtime's own final class gives it from its field without a count: the field keeps
// every emblem it held for the task's life, so the answer owns nothing and must not outlive
// the send's hold on the task. Any other class answers as it does.
inline std::shared_ptr<_TaskEmblem> LcdirSendEmblemOf(_AbsCoreTask& task_) {
    if (&typeid(task_) == &typeid(_CoreTask))
        return std::shared_ptr<_TaskEmblem>(std::shared_ptr<void>(), task_._tskBadgePtr());
    return task_.taskEmblem();
}

// The id of task_ as dtaskUID answers it, for a send whose look-up found emblem_ by
// LcdirSendEmblemOf; bOffEmblem_ tells whether the id is emblem_'s own. The runtime's own
// final class answers from that very emblem, in line; any other class as it does, the id
// emblem_'s where the task's field still holds emblem_.
inline std::optional<long long> LcdirSendUIDOf(_AbsCoreTask& task_, const _TaskEmblem& emblem_, bool& bOffEmblem_) {
    std::optional<long long> uid;
    if (&typeid(task_) == &typeid(_CoreTask)) {
        uid = static_cast<_CoreTask&>(task_)._CoreTask::_isInvalid() ? std::nullopt : emblem_.dtaskUIDValue();
        bOffEmblem_ = uid.has_value();
    } else {
        uid = task_.dtaskUID();
        bOffEmblem_ = uid && &emblem_ == task_._tskBadgePtr();
    }
    return uid;
}

LcdirFoundTask LcdirXTaskOf(const std::shared_ptr<_ITTMgr>& tmgr_, h xtUID_) {
    const std::optional<long long> uid = LcdirTaskUID(xtUID_);
    return uid ? LcdirXTaskOf(_CrossCast<_ITMgrImpl>(tmgr_.get()), *uid) : LcdirFoundTask{};
}

void LcdirWarnOfID(_EFwPhraseID text_, h xtUID_) {
    logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(text_), _PyText(nb::str(xtUID_))));
}

bool LcdirIsMainTaskId(h xtUID_) {
    const nb::object ids = nb::module_::import_("velmorrte.api").attr("EXmsgPredefinedID");
    return _PyIsInstance(xtUID_, ids) && _PyEquals(xtUID_, ids.attr("MainTask"));
}

}  // namespace

bool _LcManager::_IsLcErrorFreeNow() {
    if (hpDivBD_())
        return _LcFailure::IsLcErrorFree();
    _LcRecLockHold hold(_la());
    return _IsLcErrorFreeUnlocked();
}

bool _LcManager::_IsLcErrorFreeUnlocked() const {
    const bool res = _LcFailure::IsLcErrorFree();
    if (!res || hpDivBD_())
        return res;
    const _LcWarden* gi = gi_.get();
    return gi == nullptr || !gi->_hasLcAnyFailureStateNow();
}

nb::object _LcManager::_IsLcErrorFree() { return nb::bool_(_IsLcErrorFreeNow()); }

// Inline, as every caller is in this file: a send reads it within _ReadForSend.
inline bool _LcManager::LookupAllowed_(const std::shared_ptr<_ITTMgr>& tmgr_, bool bStrict_) const {
    if (bStrict_ ? hpDivBC_() : rs_->_HMLZAG())
        return false;
    _LcDelegate* const pi = pi_.get();
    return tmgr_ && pi != nullptr && pi->_PxyIsLcDelegateModeNormal();
}

nb::object _LcManager::_IsXTaskRunning(h xtUID_) {
    if (hpDivBD_())
        return nb::bool_(false);
    if (LcdirIsMainTaskId(xtUID_)) {
        const nb::object mainXT = _PyObjectOf(GetMainXTask_());
        return nb::bool_(!mainXT.is_none() && _PyTruth(mainXT.attr("isRunning")));
    }
    _LcRecLockHold hold(_la());
    const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
    if (!LookupAllowed_(tmgr, true))
        return nb::bool_(false);
    const std::shared_ptr<_AbsCoreTask> task = LcdirXTaskOf(tmgr, xtUID_).task;
    return nb::bool_(task && _PyTruth(LcdirAttr(LcdirConnOf(task), "_isRunning")));
}

nb::object _LcManager::_GetLcFailure() {
    if (hpDivBD_())
        return _LcFailureObject();
    _LcRecLockHold hold(_la());
    nb::object res = _LcFailureObject();
    if (!res.is_none())
        return res;
    const std::shared_ptr<_LcWarden> gi = _gi();
    const std::shared_ptr<_LcFrcPanel> panel = gi ? gi->lcFrcPanel() : nullptr;
    if (!panel)
        return res;
    const std::optional<std::string> text = panel->ToString();
    const nb::object cls = nb::module_::import_(modpath::lcxphase).attr("_LcFailureIFImpl");
    return cls(text ? nb::object(nb::str(text->data(), text->size())) : nb::object(nb::none()),
               _PyObjectOf(panel->errorMessage()), _PyObjectOf(panel->errorCode()));
}

nb::object _LcManager::_GetXTask(h xtUID_, std::shared_ptr<_TaskEmblem>* emblem_) {
    const std::optional<_ELcScope> ts = _ts();
    if (!ts || !IsIPC(*ts) || hpDivBD_())
        return nb::none();
    if (_FwApiIsCurrentTaskUID(xtUID_))
        return _GetCurXTaskOnly(emblem_);
    _LcRecLockHold hold(_la());
    const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
    if (!LookupAllowed_(tmgr, false)) {
        LcdirWarnOfID(_EFwPhraseID::eLogMsg_LcManager_TID_045, xtUID_);
        return nb::none();
    }
    return FoundXTask_(tmgr, xtUID_, emblem_);
}

bool _LcManager::_ReadForSend(_LcLookupGates& gates_) const {
    gates_.bRead = true;
    if (!_LcFailure::IsLcErrorFree())
        return false;
    if (hpDivBD_())
        return true;
    if (const _LcWarden* gi = gi_.get(); gi != nullptr && gi->_hasLcAnyFailureStateNow())
        return false;
    ReadGates_(gates_);
    return true;
}

const _LcLookupGates& _LcManager::LookupGates_(_LcLookupGates* gates_, _LcLookupGates& own_) const {
    _LcLookupGates& g = gates_ != nullptr ? *gates_ : own_;
    if (g.bRead)
        return g;
    g.bRead = true;
    if (!hpDivBD_())
        ReadGates_(g);
    return g;
}

inline void _LcManager::ReadGates_(_LcLookupGates& g_) const {
    // The gates as _GetXTask and CurXTask_ test them under the lock.
    std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
    g_.bOpen = LookupAllowed_(tmgr, false);
    if (!g_.bOpen)
        return;
    g_.tmgr = std::move(tmgr);
    // The runtime's own task manager, by its exact type's identity (its class is final);
    // the gates of any other leave the look-up by id to _GetXTaskUnlocked.
    _ITTMgr* const tm = g_.tmgr.get();
    g_.tasks = &typeid(*tm) == &typeid(_TaskDirectorImpl) ? static_cast<_TaskDirectorImpl*>(tm) : nullptr;
    const std::optional<_ELcScope> ts = _ts();
    g_.bIPC = ts && IsIPC(*ts);
}

const _LcLookupGates* _LcManager::UnlockedLookupGates_(_LcLookupGates* gates_, _LcLookupGates& own_) const {
    // A send racing a change of the gates is one that ran just before it.
    const _LcLookupGates& g = LookupGates_(gates_, own_);
    return g.bOpen && g.bIPC ? &g : nullptr;
}

std::optional<nb::object> _LcManager::_GetXTaskUnlocked(h xtUID_, std::shared_ptr<_TaskEmblem>* emblem_,
                                                        _LcLookupGates* gates_) const {
    _LcLookupGates own;
    const _LcLookupGates* open = UnlockedLookupGates_(gates_, own);
    if (open == nullptr)
        return std::nullopt;
    return FoundXTask_(open->tmgr, xtUID_, emblem_);
}

const _XtView* _LcManager::_ReceiverView(long long uid_, _XtViewRoom& spare_, _XMsgReceiverFound& found_,
                                         const _LcLookupGates& gates_) const {
    // _GetXTaskUnlocked's gates, as the send read them.
    if (uid_ == 0 || !gates_.bOpen || !gates_.bIPC || gates_.tasks == nullptr)
        return nullptr;
    std::shared_ptr<_AbsCoreTask> task = gates_.tasks->_GetTask(uid_, false);
    std::shared_ptr<_TaskEmblem> emblem = task ? LcdirSendEmblemOf(*task) : nullptr;
    if (!emblem || !emblem->isDrivingXTask())
        return nullptr;
    std::shared_ptr<_AppTaskConn> conn = LcdirAppConnOf(*task);
    // The view its connection holds is held by found_ for the send: no later step of the
    // send asks the scope for the receiver's view.
    const _XtView* const view = conn ? LcdirHeldUpView(conn, spare_, found_.view) : nullptr;
    // A detached task object is none, as FoundXTask_ finds it; its warning is the
    // caller's look-up's to give.
    if (view == nullptr || LcdirViewDetached(*view)) {
        found_.view.reset();
        return nullptr;
    }
    found_.task = std::move(task);
    found_.emblem = std::move(emblem);
    found_.uid = uid_;
    return view;
}

nb::object _LcManager::FoundXTask_(const std::shared_ptr<_ITTMgr>& tmgr_, h xtUID_, std::shared_ptr<_TaskEmblem>* emblem_) {
    LcdirFoundTask found = LcdirXTaskOf(tmgr_, xtUID_);
    LcdirPlainChain chain;
    nb::object res = LcdirXtInstOf(found.task, &chain);
    if (res.is_none() || _PyTruth(_XtQuery(res, _EXtQuery::eIsDetachedFromFW, chain.Known()))) {
        LcdirWarnOfID(_EFwPhraseID::eLogMsg_LcManager_TID_046, xtUID_);
        return nb::none();
    }
    if (emblem_ != nullptr)
        *emblem_ = std::move(found.emblem);
    return res;
}

nb::object _LcManager::CurXTask_(bool bRcTask_, nb::object* rc_, std::shared_ptr<_TaskEmblem>* emblem_) {
    if (hpDivBD_())
        return nb::none();
    _LcRecLockHold hold(_la());
    const std::shared_ptr<_ITTMgr> tmgr = _TTaskDirector();
    if (!LookupAllowed_(tmgr, false)) {
        logapi::_LogWarning(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_LcManager_TID_001));
        return nb::none();
    }
    const std::shared_ptr<_AbsCoreTask> task = tmgr->_GetCurTask(true);
    const std::shared_ptr<_TaskEmblem> emblem = task ? task->taskEmblem() : nullptr;
    nb::object xt = nb::none();
    LcdirPlainChain chain;
    if (emblem && emblem->isDrivingXTask() && (!bRcTask_ || emblem->HasMiscInfo(_ETaskEmblemMiscInfo::ebfRcTask))) {
        xt = LcdirXtInstOf(task, bRcTask_ ? nullptr : &chain);
        if (!xt.is_none() && rc_ != nullptr)
            *rc_ = LcdirAttr(LcdirAttr(LcdirConnOf(task), "_taskConfig"), "_rcTaskInst");
    }
    if (!xt.is_none() && _PyTruth(_XtQuery(xt, _EXtQuery::eIsDetachedFromFW, chain.Known())))
        xt = nb::none();
    if (xt.is_none())
        return xt;
    // The calling thread's own task: the view its connection holds up serves the run's
    // later sends (_SenderView).
    if (const _CurHostTask* own = _CurHostTaskOfThread(); !bRcTask_ && own != nullptr && own->task == task.get() && chain.Known())
        if (const std::shared_ptr<_AppTaskConn> conn = LcdirAppConnOf(*task)) {
            _XtViewRoom spare;
            if (LcdirUpView(conn, spare) != nullptr)
                if (std::shared_ptr<const _XtView> held = conn->_upView(); held && held->IsOf(xt)) {
                    LcdirOwnView& kept = lcdirOwn.Get();
                    if (kept.lent == 0) {
                        kept.Forget();
                        kept.task = task.get();
                        kept.view = new std::shared_ptr<const _XtView>(std::move(held));
                    }
                }
        }
    if (emblem_ != nullptr)
        *emblem_ = emblem;
    return xt;
}

const _XtView* _LcManager::_SenderView(_XMsgSenderFound& found_, _LcLookupGates* gates_) const {
    const _CurHostTask* own = _CurHostTaskOfThread();
    LcdirOwnView* kept = lcdirOwn.IfMade();
    if (own == nullptr || kept == nullptr || kept->task != own->task || kept->view == nullptr)
        return nullptr;
    // The look-up's gates as CurXTask_ tests them, read without the lock; a send's, read
    // already (_ReadForSend), as they stand.
    const bool bOpen = gates_ != nullptr && gates_->bRead ? gates_->bOpen : [&] {
        _LcLookupGates ownGates;
        return LookupGates_(gates_, ownGates).bOpen;
    }();
    if (!bOpen)
        return nullptr;
    // The thread's own task is the one the manager's look-up finds for it; what CurXTask_
    // asks of it next is its emblem and the view up from its connection.
    std::shared_ptr<_TaskEmblem> emblem = LcdirSendEmblemOf(*own->task);
    if (!emblem || !emblem->isDrivingXTask() || !(*kept->view)->IsCurrent())
        return nullptr;
    // Borrowed from the record by found_ rather than given to the operation's view scope:
    // the send hands it on itself, and the record keeps it while found_ stands.
    found_.lent = _XMsgOwnViewLend(kept->lent);
    const _XtView& view = **kept->view;
    // The task object's id is the task's: its mirror took it from this task when the
    // connection bound it, and keeps it. Read off the very emblem found, the header's
    // checks need not read it again.
    bool bOffEmblem = false;
    const std::optional<long long> uid = LcdirViewDetached(view) ? std::nullopt : LcdirSendUIDOf(*own->task, *emblem, bOffEmblem);
    found_.bEmblemHoldsUID = bOffEmblem;
    found_.task = uid ? own->task : nullptr;
    found_.emblem = std::move(emblem);
    found_.uid = uid.value_or(0);
    found_.view = &view;
    found_.conn = view.UpConn();
    return &view;
}

nb::object _LcManager::_GetCurXTaskAs(bool bRcTask_) {
    nb::object rc = nb::none();
    nb::object xt = CurXTask_(bRcTask_, &rc);
    return nb::make_tuple(xt, rc);
}

nb::object _LcManager::_GetCurXTaskOnly(std::shared_ptr<_TaskEmblem>* emblem_) { return CurXTask_(false, nullptr, emblem_); }

nb::object _LcManager::_GetCurRcTask() { return _GetCurXTaskAs(true)[1]; }

_LogValue _LcManager::GetMainXTask_() {
    return _LogValueOf(nb::steal(_FwSSCommon::_GetMainXTask()));
}

}  // namespace velmor
