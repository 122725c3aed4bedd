/*
 * Holds what a thread-kind task is built from: an application task's connection, a callable
 * target, or an existing host thread that may carry a connection too. Construction merges the
 * arguments into one attribute dictionary, checks the set as a whole, then lets a walk over a
 * handler list call the setters, which test every input before storing the first. A shorter path
 * calls one setter directly when only a connection and perhaps a thread are given. Freeze comes
 * last, on a valid profile, and adds the task id and name. The status set along the way decides
 * what later calls accept.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/corethreadprf.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifxtasks_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/profile_rules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptask_query.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/fetch_once.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/names.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;
using E = _EFwErrorCode;

// Class references shared by the whole process and filled on demand, so that loading this code
// imports none of those modules.
_PyProcessRef threadProfileClass;
_PyProcessRef ownThreadHandlers;  // the handler list this class made, once made
_PyProcessRef connClass;
_PyProcessRef agentClass;

// One reference belongs to one name: connClass goes with _IUTaskConn and agentClass with
// _IUTAgent. Mixing them would bind the wrong class for the rest of the process.
h TaskInterface(_PyProcessRef& ref_, const char* name_) {
    return ref_.GetOrBind([name_] { return nb::module_::import_(modpath::ifxtasks).attr(name_); });
}

// The class's own handler list, remembered so that a construction can tell that it is
// the one in force.
nb::list MakeOwnThreadHandlers() {
    const h cls = _CoreThreadProfileClass();
    const _ProfileAttrKeys& base = _AbsFwProfile::_AttrKeys();
    const _CoreThreadProfileKeys& own = _CoreThreadProfile::_ThreadKeys();
    nb::list handlers;
    // The keys in braces name the companion values a setter takes after its main one, in the order
    // of its parameters. Here the thread comes first, then connection, task name, rights and
    // auto-start, just as SetEnclosedPyThread declares them. A changed parameter order must be
    // changed here too.
    handlers.append(_ProfileHandler(cls, base.enclosedPyThread, "SetEnclosedPyThread",
                                    {&own.xtaskConn, &base.taskName, &base.taskRights, &base.autoStartEnclosedPyThread}));
    handlers.append(_ProfileHandler(cls, own.xtaskConn, "SetXTaskConn", {&base.taskName, &base.taskRights}));
    handlers.append(_ProfileHandler(cls, own.threadTarget, "SetThreadTarget", {&base.taskName, &base.taskRights}));
    handlers.append(_ProfileHandler(cls, base.args, "SetArgs"));
    handlers.append(_ProfileHandler(cls, base.kwargs, "SetKwargs"));
    (void)ownThreadHandlers.BindOnce(handlers);
    return handlers;
}

// The construction checks of the whole attribute set; false after their reports.
bool CheckConstructionAttrs(const nb::dict& attrs_) {
    const _ProfileAttrKeys& base = _AbsFwProfile::_AttrKeys();
    const _CoreThreadProfileKeys& own = _CoreThreadProfile::_ThreadKeys();
    // A missing mask passes, since the setters choose or check the default themselves; only a mask
    // that was given and is malformed stops the construction here.
    const nb::object trMask = _ValueOf(attrs_, base.taskRights);
    if (!trMask.is_none() && !_PyIsValidTaskRightMask(trMask)) {
        rlogapi::_LogOEC(true, E::FE_00329);
        return false;
    }
    const nb::object target = _ValueOf(attrs_, own.threadTarget);
    // Without a target there is no combination to refuse at this point: connection and thread may
    // stand together, and their setters examine them during the walk.
    if (target.is_none())
        return true;
    if (!_BaseKit::_IsInstance(target, _FwInvocableClass(), true) || !_AttrTruth(target, "isValid"))
        return false;
    // A target excludes both other sources of work. A target with a connection, or a target with
    // an enclosed thread, is refused before any setter runs, as the walk alone looks at one
    // handler's values at a time.
    if (!_ValueOf(attrs_, own.xtaskConn).is_none() || !_ValueOf(attrs_, base.enclosedPyThread).is_none()) {
        rlogapi::_LogOEC(true, E::FE_00330);
        return false;
    }
    return true;
}

// The agent's and its configuration's answers below go through the bodies their classes
// keep (judged once per class version), so our own objects answer in C++; an override or
// a double is asked through its face.
bool AgentAttached(h agent_) {
    static constinit const _PyHookName attached("isAttachedToFW");
    // The agent's body answers as its app task does, whose detachment query is the negation.
    if (attached.TakesBody(agent_))
        return !_PyTruth(_AtaQueryBody(agent_, _EXtQuery::eIsDetachedFromFW));
    return _AttrTruth(agent_, attached.text());
}

nb::object AgentConfig(h agent_) {
    static constinit const _PyHookName config("taskConfig");
    return config.TakesBody(agent_) ? _AtaQueryBody(agent_, _EXtQuery::eTaskConfig) : _AttrOrNone(agent_, config.text());
}

// hook_ and flag_ must stand for the same property: the member pointer answers when the class
// keeps its own body and the implementation is found, the hook's name is looked up on the object
// otherwise. A mismatched pair would give different answers for our own and for overriding
// configurations.
bool ConfigFlag(h config_, const _PyHookName& hook_, bool (_XTaskCfgBase::*flag_)() const noexcept) {
    if (hook_.TakesBody(config_)) {
        if (const std::shared_ptr<_XTaskSetupImpl> impl = _XTaskSetupImplOf(config_)) {
            const nb::ft_object_guard guard(config_);  // as the property reads it
            return (impl->_profile().get()->*flag_)();
        }
    }
    return _AttrTruth(config_, hook_.text());
}

// The fault of an application task's agent for driving a thread-kind task, if any.
std::optional<E> AgentFault(h agent_, bool bEnclosing_) {
    static constinit const _PyHookName externalQueue("isExternalQueueEnabled");
    static constinit const _PyHookName internalQueue("isInternalQueueEnabled");
    static constinit const _PyHookName syncTask("isSyncTask");
    if (agent_.is_none())
        return E::FE_00354;
    // The class is tested before anything is asked of the agent, because the queries below rely on
    // the interface's attributes. The first fault found is the one reported, so the order of the
    // checks decides the error code.
    if (!_IsInterfaceInstance(agent_, TaskInterface(agentClass, "_IUTAgent")))
        return E::FE_00356;
    if (!AgentAttached(agent_))
        return E::FE_00355;
    // A configuration that cannot be read counts as one this profile cannot serve.
    const nb::object config = AgentConfig(agent_);
    if (config.is_none() || ConfigFlag(config, externalQueue, &_XTaskCfgBase::_isExternalQueueEnabled) ||
        ConfigFlag(config, internalQueue, &_XTaskCfgBase::_isInternalQueueEnabled))
        return E::FE_00357;
    // An enclosed thread and a synchronous task go together. With bEnclosing_ true a configuration
    // answering isSyncTask false gives FE_00358, and so does a synchronous one without a thread;
    // true with true and false with false pass.
    if (ConfigFlag(config, syncTask, &_XTaskCfgBase::_isSyncTask) != bEnclosing_)
        return E::FE_00358;
    return std::nullopt;
}

}  // namespace

// Callers keep the addresses of these strings in handler and attribute lists, so the keys must
// live in static storage and not be returned by value. The literals are the fallback when the text
// database yields no text.
const _CoreThreadProfileKeys& _CoreThreadProfile::_ThreadKeys() {
    static _FetchOnce<_CoreThreadProfileKeys> keys;
    return keys.Get([] {
        using enum _EFwPhraseID;
        return _CoreThreadProfileKeys{.xtaskConn = _TextOr(&_FwTDbCore::GetText, eThrdP_AN_ATTR_KEY_UTASK_CONN, "xtaskConn"),
                                      .threadTarget =
                                          _TextOr(&_FwTDbCore::GetText, eThrdP_AN_ATTR_KEY_THREAD_TARGET, "threadTarget")};
    });
}

nb::object _CoreThreadProfile::_Create(const _CoreThreadProfileArgs& args_) {
    return _NewProfileFace<_CoreThreadProfile>(_CoreThreadProfileClass(), args_);
}

void _CoreThreadProfile::_Construct(h self_, const _CoreThreadProfileArgs& args_) {
    const _ProfileAttrKeys& base = _AttrKeys();
    const _CoreThreadProfileKeys& own = _ThreadKeys();
    (void)_ProfileHandlersInForce(self_, &MakeOwnThreadHandlers);
    std::optional<nb::dict> attrs = _AssembleProfileAttrs({{&own.xtaskConn, args_.utaskConn},
                                                           {&base.taskName, args_.taskName},
                                                           {&base.enclosedPyThread, args_.enclHThrd},
                                                           {&base.autoStartEnclosedPyThread, args_.bASEnclHThrd},
                                                           {&own.threadTarget, args_.thrdTgtCIF},
                                                           {&base.args, args_.args},
                                                           {&base.kwargs, args_.kwargs}},
                                                          args_.tpAttrs.is_valid() ? args_.tpAttrs : h(Py_None), E::FE_00328);
    // A refused attribute set still goes through _Init, with None in place of the attributes, so
    // that the object has its type. The invalid status is set after that call so that it is the
    // final word.
    if (!attrs || !CheckConstructionAttrs(*attrs)) {
        _Init(self_, _EProfileType::eThread, nb::none());
        _SetStatus(_EValidationStatus::eInvalid);
        return;
    }
    _Init(self_, _EProfileType::eThread, *attrs);
    // The merged dictionary is only a carrier. It is emptied once the walk is over, so that it no
    // longer holds references to the thread, connection or arguments.
    attrs->clear();
    if (!isValid())
        rlogapi::_LogErrorEC(E::UE_00098, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_ThreadProfile_TID_004));
}

nb::object _CoreThreadProfile::_CreateForXTask(h utaskConn_, h enclHThrd_) {
    const h cls = _CoreThreadProfileClass();
    // The instance is made through __new__ alone, so no __init__ runs the general construction.
    // The C++ object must be attached before either construction below, since both work on the
    // pair.
    nb::object inst = cls.attr(_PyName("__new__"))(cls);
    auto profile = std::make_shared<_CoreThreadProfile>();
    _AttachFwObject(inst, profile);
    // False means that the short path does not apply, not that the profile is invalid: the general
    // construction then starts from an untouched object. A connection that was examined and
    // refused gives true and leaves an invalid profile, so it is not checked and reported twice.
    if (!profile->ConstructForXTask(inst, utaskConn_, enclHThrd_))
        profile->_Construct(inst, {.utaskConn = utaskConn_, .enclHThrd = enclHThrd_});
    return inst;
}

// With only the connection and the thread given, the construction checks pass and the
// validation walk reaches exactly one handler: the thread's (which takes the connection
// as an optional value) or, without a thread, the connection's. While the list in force
// is this class's own, those handlers are this class's setters, called here directly.
bool _CoreThreadProfile::ConstructForXTask(h self_, h utaskConn_, h enclHThrd_) {
    const nb::object inForce = _ProfileHandlersInForce(self_, &MakeOwnThreadHandlers);
    // The comparison is by identity, so a replaced list, even one with equal entries, leads to the
    // general path where its handlers get called.
    if (!inForce.is(ownThreadHandlers.Get()) || !_IsGiven(utaskConn_))
        return false;
    // _Init is not called on this path, so the type has to be set by hand before the setter runs.
    _SetProfileType(_EProfileType::eThread);
    // The None arguments mean "not given": the task name then comes from the thread, and
    // auto-start stays False.
    if (_IsGiven(enclHThrd_))
        (void)SetEnclosedPyThread(enclHThrd_, utaskConn_, nb::none(), nb::none(), nb::none());
    else
        (void)SetXTaskConn(utaskConn_, nb::none(), nb::none());
    if (!isValid())
        rlogapi::_LogErrorEC(E::UE_00098, _FwTDbCore::GetText(_EFwPhraseID::eLogMsg_ThreadProfile_TID_004));
    return true;
}

nb::object _CoreThreadProfile::Attr(const std::string& key_) const {
    return _ProfileAttr(*this, key_);
}

// Validity is part of the answer: an invalid profile encloses nothing, whatever thread was offered
// to it.
bool _CoreThreadProfile::isEnclosingPyThread() const {
    return isValid() && !enclosedPyThread().is_none();
}

bool _CoreThreadProfile::isEnclosingStartupThread() const {
    return isEnclosingPyThread() && _PyIsStartupThread(enclosedPyThread());
}

nb::object _CoreThreadProfile::isAutoStartEnclHThrdEnabled() const { return Attr(_AttrKeys().autoStartEnclosedPyThread); }
nb::object _CoreThreadProfile::dtaskUID() const { return Attr(_AttrKeys().taskID); }
nb::object _CoreThreadProfile::dtaskName() const { return Attr(_AttrKeys().taskName); }
nb::object _CoreThreadProfile::taskRightsMask() const { return Attr(_AttrKeys().taskRights); }
nb::object _CoreThreadProfile::threadTarget() const { return Attr(_ThreadKeys().threadTarget); }
nb::object _CoreThreadProfile::utConn() const { return Attr(_ThreadKeys().xtaskConn); }
nb::object _CoreThreadProfile::enclosedPyThread() const { return Attr(_AttrKeys().enclosedPyThread); }
nb::object _CoreThreadProfile::args() const { return Attr(_AttrKeys().args); }
nb::object _CoreThreadProfile::kwargs() const { return Attr(_AttrKeys().kwargs); }

// Freezing works once and only on a valid profile. Both refusals leave the status as it is, unlike
// the check of the combination below.
bool _CoreThreadProfile::Freeze(h thrdID_, h thrdName_) {
    if (isFrozen()) {
        rlogapi::_LogOEC(true, E::FE_00331);
        return false;
    }
    if (!isValid()) {
        rlogapi::_LogOEC(true, E::FE_00332);
        return false;
    }
    const nb::object conn = utConn();
    // A connection without an agent counts as no connection. The agent is read again here because
    // it may have gone since the setter accepted the connection.
    const bool bAgent = !conn.is_none() && !_AppTaskConnAgent(conn).is_none();
    const bool bTarget = !threadTarget().is_none();
    const bool bThread = !enclosedPyThread().is_none();
    // What passes is a thread, an agent, a thread with an agent, or a target alone. For example,
    // agent true with thread and target false makes all three clauses false and goes on; agent and
    // target both true trips the last one.
    if ((!bThread && !bAgent && !bTarget) || (bThread && bTarget) || (bAgent && bTarget)) {
        _SetStatus(_EValidationStatus::eInvalid);
        rlogapi::_LogOEC(true, E::FE_00333);
        return false;
    }
    return _FinishNamedFreeze(*this, {_EFwPhraseID::eLogMsg_ThreadProfile_TID_008, E::FE_00334, E::FE_00715}, thrdID_, thrdName_);
}

// A null handle means "leave this key alone", while None is a value and gets stored. Callers must
// therefore finish all their checks first: nothing here can refuse, and the status becomes valid
// at the end.
bool _CoreThreadProfile::Accept(std::initializer_list<std::pair<const std::string*, h>> attrs_) {
    for (const auto& [key, value] : attrs_) {
        if (value.is_valid())
            _StoreProfileAttr(*this, *key, value);
    }
    _SetStatus(_EValidationStatus::eValid);
    return isValid();
}

bool _CoreThreadProfile::SetXTaskConn(h utaskConn_, h taskName_, h trMask_) {
    // The optional carries the answer for a profile that cannot be configured now; an empty one
    // means go on. The same guard opens the other two setters below.
    if (const std::optional<bool> refused = _RefuseConfiguredProfile(*this, E::FE_00335, E::FE_00336, E::FE_00337))
        return *refused;
    std::optional<nb::object> name;
    std::optional<nb::object> mask;
    // The connection is checked with no thread, so the agent of a synchronous task is refused
    // here. The chain stops at the first failure, which may leave mask empty; it is dereferenced
    // only after bOK has been tested.
    const bool bOK = _ValidateUTaskConn(nb::none(), utaskConn_) &&
                     (!_IsGiven(taskName_) || (name = _CheckedTaskName(taskName_)).has_value()) &&
                     (mask = _CheckedRightsMask(trMask_, true, E::FE_00338)).has_value();
    if (!bOK) {
        _SetStatus(_EValidationStatus::eInvalid);
        return false;
    }
    const _ProfileAttrKeys& base = _AttrKeys();
    return Accept({{&_ThreadKeys().xtaskConn, utaskConn_}, {&base.taskName, name ? h(*name) : h()}, {&base.taskRights, *mask}});
}

bool _CoreThreadProfile::SetThreadTarget(h thrdTgtCIF_, h taskName_, h trMask_) {
    if (const std::optional<bool> refused = _RefuseConfiguredProfile(*this, E::FE_00339, E::FE_00340, E::FE_00341))
        return *refused;
    std::optional<nb::object> name;
    bool bOK = _BaseKit::_IsInstance(thrdTgtCIF_, _FwInvocableClass(), true) && _AttrTruth(thrdTgtCIF_, "isValid") &&
               (!_IsGiven(taskName_) || (name = _CheckedTaskName(taskName_)).has_value());
    // Unless a mask is given, a target runs with the application task right, and that default is
    // stored like a given one.
    nb::object mask = _PyTaskRightMask(_ETaskRightFlag::eAppTask);
    if (bOK && _IsGiven(trMask_)) {
        bOK = _PyIsValidTaskRightMask(trMask_);
        if (bOK && !_PyIsValidAppTaskRightMask(trMask_)) {  // a framework-task mask is refused
            rlogapi::_LogOEC(true, E::FE_00342);
            bOK = false;
        }
        mask = nb::borrow(trMask_);
    }
    if (!bOK) {
        _SetStatus(_EValidationStatus::eInvalid);
        return false;
    }
    const _ProfileAttrKeys& base = _AttrKeys();
    return Accept({{&_ThreadKeys().threadTarget, thrdTgtCIF_}, {&base.taskName, name ? h(*name) : h()}, {&base.taskRights, mask}});
}

bool _CoreThreadProfile::SetEnclosedPyThread(h enclHThrd_, h utaskConn_, h taskName_, h trMask_, h bASEnclHThrd_) {
    if (const std::optional<bool> refused = _RefuseConfiguredProfile(*this, E::FE_00343, E::FE_00344, E::FE_00345))
        return *refused;
    const h thread = enclHThrd_.is_valid() ? enclHThrd_ : h(Py_None);
    const h conn = utaskConn_.is_valid() ? utaskConn_ : h(Py_None);
    // No thread at all is refused as a thread of the wrong class: there is no name to take.
    bool bOK = (!thread.is_none() || _BaseKit::_IsInstance(thread, _HostThreadClass(), true)) && _ValidateUTaskConn(thread, conn);
    std::optional<nb::object> name;
    // Without a given name the task takes the host thread's own. The attribute is read only after
    // the class check, as another object need not have it.
    if (bOK)
        name = _IsGiven(taskName_) ? _CheckedTaskName(taskName_) : std::optional<nb::object>(thread.attr("name"));
    std::optional<nb::object> mask;
    bOK = bOK && name && (mask = _CheckedRightsMask(trMask_, !conn.is_none(), E::FE_00346)).has_value();
    nb::object autoStart = nb::bool_(false);
    if (bOK && _IsGiven(bASEnclHThrd_)) {
        bOK = _BaseKit::_IsInstance(bASEnclHThrd_, reinterpret_cast<PyObject*>(&PyBool_Type), true);
        autoStart = nb::borrow(bASEnclHThrd_);
    }
    if (!bOK) {
        _SetStatus(_EValidationStatus::eInvalid);
        return false;
    }
    const _ProfileAttrKeys& base = _AttrKeys();
    // The connection is optional beside a thread: None is turned into a null handle so that Accept
    // stores no entry for it.
    return Accept({{&_ThreadKeys().xtaskConn, conn.is_none() ? h() : conn},
                   {&base.enclosedPyThread, thread},
                   {&base.autoStartEnclosedPyThread, autoStart},
                   {&base.taskRights, *mask},
                   {&base.taskName, *name}});
}

bool _CoreThreadProfile::SetArgs(h args_) {
    return _SetProfileArgs(*this, _AttrKeys().args, args_, &PyList_Type, {E::FE_00347, E::FE_00348, E::FE_00349});
}

bool _CoreThreadProfile::SetKwargs(h kwargs_) {
    return _SetProfileArgs(*this, _AttrKeys().kwargs, kwargs_, &PyDict_Type, {E::FE_00350, E::FE_00351, E::FE_00352});
}

// When both keys are present the connection's handler is skipped, as the thread's takes the
// connection along. Called on its own, SetXTaskConn would judge the connection as if there were no
// thread and refuse the synchronous task that an enclosed thread requires.
void _CoreThreadProfile::_Validate(h self_, h dictAttrs_) {
    _WalkProfileHandlers(*this, self_, dictAttrs_,
                         {.noListCode = E::FE_00353,
                          .againCode = E::FE_00716,
                          .skippedKey = _ThreadKeys().xtaskConn,
                          .overridingKey = _AttrKeys().enclosedPyThread});
}

bool _CoreThreadProfile::_ValidateUTaskConn(h enclHThrd_, h utConn_) {
    const bool bThread = _IsGiven(enclHThrd_);
    if (bThread && !_BaseKit::_IsInstance(enclHThrd_, _HostThreadClass(), true))
        return false;
    // An absent connection passes, because a thread may be enclosed without one; the thread's
    // class has been checked by then.
    if (!_IsGiven(utConn_))
        return true;
    if (!_BaseKit::_IsInstance(utConn_, TaskInterface(connClass, "_IUTaskConn"), true))
        return false;
    const std::optional<E> fault = AgentFault(_AppTaskConnAgent(utConn_), bThread);
    if (!fault)
        return true;
    rlogapi::_LogOEC(true, *fault);
    return false;
}

void _CoreThreadProfile::_CleanUp() {
    _ReleaseProfileContainer(*this, _AttrKeys().args);
    _ReleaseProfileContainer(*this, _AttrKeys().kwargs);
    _AbsFwProfile::_CleanUp();
}

// The result can be null, so callers test it before use, as the creation of the driving thread
// does.
std::shared_ptr<_CoreThreadProfile> _CoreThreadProfileOf(h prf_) noexcept {
    return _FwObjectOf<_CoreThreadProfile>(prf_);
}

// The class is either bound beforehand by _SetCoreThreadProfileClass or found by importing its
// module on first demand.
nb::handle _CoreThreadProfileClass() {
    return threadProfileClass.GetOrImport(modpath::corethreadprf);
}

void _SetCoreThreadProfileClass(h cls_) {
    (void)threadProfileClass.BindOnce(cls_);
}

}  // namespace velmor
