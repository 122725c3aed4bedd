/*
 * Builds the Python attributes of the task profile and the task configuration from two shared
 * tables, and lets C++ code read configurations that arrive as host objects. A configuration of
 * ours is read straight from its profile, and another implementation of _ITaskConfig through its
 * Python properties. A bare profile gets a Python instance on demand, and the same one is handed
 * out while it lives. The queue flags have a shortcut that skips the Python property as long as
 * the class still has the registered one.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/xtasksetupimpl_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bitmask.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/hook_name.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// Set when the module xtasksetupimpl creates the class; a lookup before that imports the module.
_PyProcessRef xtcfgBaseClass;
_PyProcessRef xtcfgInterfaceClass;

// The interface's public names, by query.
constexpr const char* kXtsiQueryNames[] = {
    "isValid",
    "isFrozen",
    "isSyncTask",
    "isPrivilegedTask",
    "isRunPhaseEnabled",
    "isSetupPhaseEnabled",
    "isTeardownPhaseEnabled",
    "isExternalQueueEnabled",
    "isExternalQueueBlocking",
    "aliasName",
    "runPhaseFrequencyMS",
    "runPhaseMaxProcessingTimeMS",
};
// Read indexes the table with the value of the query, so the names must stand in the order of
// _ETaskCfgQuery. The check covers the count only: with 12 names the last query must be 11, but
// two swapped names would still compile and answer each other's query.
static_assert(std::size(kXtsiQueryNames) == static_cast<std::size_t>(_ETaskCfgQuery::eRunPhaseMaxProcessingTimeMS) + 1);

// Another implementation of the interface (the API's own configuration object).
class XtsiForeignSource final : public _TaskCfgSource {
public:
    // Takes a reference of its own, so the object lives as long as the source.
    explicit XtsiForeignSource(nb::handle cfg_) : cfg_(nb::borrow(cfg_)) {}
    [[nodiscard]] nb::object Read(_ETaskCfgQuery query_) const override {
        // An ordinary attribute lookup: it runs whatever Python code the property has, and an
        // error raised there leaves Read as an exception.
        return cfg_.attr(kXtsiQueryNames[static_cast<std::size_t>(query_)]);
    }

private:
    nb::object cfg_;
};

// One of ours, kept alive while it is read.
class XtsiOwnedProfileSource final : public _TaskCfgSource {
public:
    explicit XtsiOwnedProfileSource(std::shared_ptr<_XTaskCfgBase> prf_) : prf_(std::move(prf_)) {}
    // Reads the profile at the time of each call and keeps no copy of the values, so the caller's
    // critical section has to span the whole assignment for the settings to belong together.
    [[nodiscard]] nb::object Read(_ETaskCfgQuery query_) const override { return _ProfileCfgSource(*prf_).Read(query_); }

private:
    std::shared_ptr<_XTaskCfgBase> prf_;
};

// The Boolean settings and queries, once for both classes: the profile's protected
// name, the configuration's public one, and whether the configuration publishes the
// setter (the run phase serves the queue settings only).
struct XtsiFlagRow {
    const char* prfName;
    const char* cfgName;
    bool (_XTaskCfgBase::*get)() const;
    // Null for a flag that is read-only in both classes, such as isValid.
    void (_XTaskCfgBase::*set)(bool);
    // Has an effect only where set is not null and the public names are asked for.
    bool bCfgSettable;
    const char* doc;
};
// One row serves both classes, so a row added or changed here alters the face of the profile and
// of the configuration alike.
const XtsiFlagRow kXtsiFlagRows[] = {
    {"_isValid", "isValid", &_XTaskCfgBase::_isValid, nullptr, false, "Whether the configuration can make a task."},
    {"_isFrozen", "isFrozen", &_XTaskCfgBase::_isFrozen, nullptr, false, "Whether a task took the configuration, which then refuses changes."},
    {"_isMainTask", "isMainTask", &_XTaskCfgBase::_isMainTask, nullptr, false, "Whether the configuration is the main task's."},
    {"_isPrivilegedTask", "isPrivilegedTask", &_XTaskCfgBase::_isPrivilegedTask, &_XTaskCfgBase::_SetPrivilegedTask, true, "Whether the task gets the privileged rights."},
    {"_isSyncTask", "isSyncTask", &_XTaskCfgBase::_isSyncTask, &_XTaskCfgBase::_SetSyncTask, true, "Whether Start() runs the task on the caller's thread, to its end."},
    {"_isRunPhaseEnabled", "isRunPhaseEnabled", &_XTaskCfgBase::_isRunPhaseEnabled, &_XTaskCfgBase::_SetRunPhaseEnabled, false, "Whether the task has a run phase of its own (not message-driven)."},
    {"_isSetupPhaseEnabled", "isSetupPhaseEnabled", &_XTaskCfgBase::_isSetupPhaseEnabled, &_XTaskCfgBase::_SetSetupPhaseEnabled, true, "Whether SetUpXTask runs once first, with the arguments of Start()."},
    {"_isTeardownPhaseEnabled", "isTeardownPhaseEnabled", &_XTaskCfgBase::_isTeardownPhaseEnabled, &_XTaskCfgBase::_SetTeardownPhaseEnabled, true, "Whether TearDownXTask runs once last."},
    {"_isInternalQueueEnabled", "isInternalQueueEnabled", &_XTaskCfgBase::_isInternalQueueEnabled, nullptr, false, "Whether the task has a queue for messages to itself."},
    {"_isExternalQueueEnabled", "isExternalQueueEnabled", &_XTaskCfgBase::_isExternalQueueEnabled, &_XTaskCfgBase::_SetExternalQueueEnabled, true, "Whether other tasks can send the task messages."},
    {"_isExternalQueueBlocking", "isExternalQueueBlocking", &_XTaskCfgBase::_isExternalQueueBlocking, &_XTaskCfgBase::_SetExternalQueueBlocking,
     true, "Whether the task is message-driven: it waits for messages instead of cycling."},
    {"_isSingleCycleRunPhase", "isSingleCycleRunPhase", &_XTaskCfgBase::_isSingleCycleRunPhase, nullptr, false, "Whether the run phase runs one cycle only."},
};

// The host-valued settings, alike in both classes.
struct XtsiValueRow {
    const char* prfName;
    const char* cfgName;
    const char* kind;  // of the value read back
    const char* doc;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    nb::object (*get)(const _XTaskCfgBase&);
    // Takes the host object as the caller passed it; this layer neither converts it nor checks its
    // range, and leaves both to the profile.
    void (_XTaskCfgBase::*set)(nb::handle);
};
const XtsiValueRow kXtsiValueRows[] = {
    {"_aliasName", "aliasName", "str | None",
     "A name for the task; one ending in '_' gets the task's number appended. None: a made-up one.",
     [](const _XTaskCfgBase& b) { return b._aliasName() ? nb::object(nb::str(b._aliasName()->c_str())) : nb::none(); },
     &_XTaskCfgBase::_SetAliasName},
    {"_runPhaseFrequencyMS", "runPhaseFrequencyMS", "int | float",
     "The pause in ms after each RunXTask of a cyclic task (0: one cycle).", [](const _XTaskCfgBase& b) { return b._runPhaseFrequencyMS(); },
     &_XTaskCfgBase::_SetRunPhaseFrequencyMS},
    {"_runPhaseMaxProcessingTimeMS", "runPhaseMaxProcessingTimeMS", "int | float",
     "A cycle's longest time in ms, kept with the configuration only: nothing holds a cycle to it.",
     [](const _XTaskCfgBase& b) { return b._runPhaseMaxProcessingTimeMS(); }, &_XTaskCfgBase::_SetRunPhaseMaxProcessingTimeMS},
};

// The interface class is imported at the first call and then kept, so loading this code does not
// yet need that module.
nb::handle XtsiInterfaceClass() {
    return xtcfgInterfaceClass.GetOrBind(
        [] { return nb::module_::import_(modpath::ifxtasks).attr("_ITaskConfig"); });
}

}  // namespace

std::shared_ptr<_XTaskSetupImpl> _XTaskSetupImplOf(nb::handle cfg_) noexcept {
    return _CppOf<_XTaskSetupImpl>(cfg_);
}

std::unique_ptr<_TaskCfgSource> _TaskCfgSourceOf(nb::handle cfg_) {
    // PyObject_IsInstance answers -1 when the test itself fails, so the status is checked before
    // it is compared with 0. None and other objects that are not task configurations end here with
    // a null source.
    if (_PyCheckedStatus(PyObject_IsInstance(cfg_.ptr(), XtsiInterfaceClass().ptr())) == 0)
        return nullptr;
    // Ours are tested before the general case, since they are instances of the interface too.
    // Reading the profile directly means that a Python subclass overriding a property does not
    // change what is copied from it.
    if (std::shared_ptr<_XTaskSetupImpl> ours = _XTaskSetupImplOf(cfg_))
        return std::make_unique<XtsiOwnedProfileSource>(ours->_profile());
    return std::make_unique<XtsiForeignSource>(cfg_);
}

nb::object _XTaskCfgBaseFace(const std::shared_ptr<_XTaskCfgBase>& prf_) {
    // AcquireRef hands over a reference that belongs to the caller, hence steal; a borrow would
    // leak one at each call.
    if (PyObject* face = prf_->_PyFaceLink().AcquireRef())
        return nb::steal(face);
    const nb::handle cls = xtcfgBaseClass.GetOrImport(modpath::xtasksetupimpl);
    // Only __new__ is called, because __init__ would attach a newly made profile instead of prf_.
    // The instance is usable only after the attach that follows.
    nb::object inst = cls.attr("__new__")(cls);
    _AttachCpp(inst, prf_);
    return inst;
}

std::shared_ptr<_XTaskSetupImpl> _XTaskSetupImplOrRaise(nb::handle self_) {
    std::shared_ptr<_XTaskSetupImpl> impl = _XTaskSetupImplOf(self_);
    // The message names the type of the instance itself, so an error on a subclass shows the name
    // of that subclass.
    if (!impl)
        throw nb::type_error((std::string(nb::type_name(self_.type()).c_str()) + ": the object was never initialised").c_str());
    return impl;
}


_PyAttrs _TaskSettingAttrs(bool bPublic_, _TaskProfileOfFn profileOf_) {
    _PyAttrs attrs;
    for (const XtsiFlagRow& row : kXtsiFlagRows) {
        // The row is captured by value because the property outlives the loop. The member pointer
        // needs a raw pointer, as shared_ptr has no such operator; the temporary shared pointer
        // lives until the full expression ends and so covers the call.
        const auto get = [row, profileOf_](nb::handle self) { return (profileOf_(self).get()->*row.get)(); };
        const char* name = bPublic_ ? row.cfgName : row.prfName;
        const std::string sig = _PyGetterSig(name, "bool");
        // Three outcomes, by example: isValid has no setter and is read-only in both classes;
        // isRunPhaseEnabled has one but is settable only under the profile's name; isSyncTask is
        // settable in both.
        if (row.set != nullptr && (!bPublic_ || row.bCfgSettable))
            attrs.push_back({name, _PySettableProperty(
                                       sig.c_str(), row.doc, get,
                                       [row, profileOf_](nb::handle self, nb::handle value) { (profileOf_(self).get()->*row.set)(_PyTruth(value)); },
                                       _PyLockSelf)});
        else
            attrs.push_back({name, _PyProperty(get, _PyLockSelf, nb::sig(sig.c_str()), row.doc)});
    }
    for (const XtsiValueRow& row : kXtsiValueRows) {
        const char* name = bPublic_ ? row.cfgName : row.prfName;
        // The value goes to the profile unchanged, unlike the flags above, whose setters first
        // reduce it to its truth value.
        attrs.push_back({name, _PySettableProperty(_PyGetterSig(name, row.kind).c_str(), row.doc,
                                                   [row, profileOf_](nb::handle self) { return row.get(*profileOf_(self)); },
                                                   [row, profileOf_](nb::handle self, nb::handle value) { (profileOf_(self).get()->*row.set)(value); },
                                                   _PyLockSelf)});
    }
    return attrs;
}

_PyAttrs _TaskSetupPublicAttrs() {
    using h = nb::handle;
    using B = _XTaskCfgBase;
    // Must stay without captures, since _TaskSettingAttrs takes a plain function pointer. It
    // returns a copy of the shared pointer, which keeps the profile alive after the temporary
    // configuration pointer is gone.
    const auto profileOf = [](h self) { return _XTaskSetupImplOrRaise(self)->_profile(); };
    // isCyclicRunPhase has no row in the flag table because it is the negation of
    // _isSingleCycleRunPhase, worked out at each read. __str__ goes through the instance, so a
    // replaced ToString shows in str() too.
    _PyAttrs attrs = {
        {"__init__", _PyMethod("__init__", [](h self) { _AttachCpp(self, std::make_shared<_XTaskSetupImpl>()); })},
        {"__str__", _PyMethod("__str__", [](h self) { return self.attr("ToString")(); })},
        {"isCyclicRunPhase", _PyProperty([profileOf](h self) { return !profileOf(self)->_isSingleCycleRunPhase(); }, _PyLockSelf)},
    };
    const _PyAttrs settings = _TaskSettingAttrs(true, profileOf);
    attrs.insert(attrs.end(), settings.begin(), settings.end());
    // Called through the class that defines them, these run its own body whatever the
    // instance (an extension replaces two of them).
    const _PyAttrs operations = {
        _PyStaticAttr("GetDefaultRunPhaseFrequencyMS", [] { return B::_GetDefaultRunPhaseFreqMS(); }),
        _PyStaticAttr("GetDefaultRunPhaseMaxProcessingTimeMS", [] { return B::_GetDefaultRunPhaseMaxProcTimeMS(); }),
        {"ToString", _PyMethod("ToString", [profileOf](h self) { return profileOf(self)->_ToString(); }, _PyLockSelf)},
        {"CloneProfile", _PyMethod(
                             "CloneProfile", [](h self) { return _XTaskCfgBaseFace(_XTaskSetupImplOrRaise(self)->_CloneBareProfile()); },
                             _PyLockSelf)},
        {"_AssignProfile", _PyMethod("_AssignProfile",
                                     [profileOf](h self, h rhs_) {
                                         // On success the caller receives the Python instance of
                                         // the profile, not the configuration it called; a refusal
                                         // gives None. The lambda may capture by reference because
                                         // the helper runs it before it returns.
                                         return _TaskCfgAssignLocked(self, rhs_, [&](const _TaskCfgSource* src) {
                                             const std::shared_ptr<B> prf = profileOf(self);
                                             return prf->_AssignProfile(src) ? _XTaskCfgBaseFace(prf) : nb::none();
                                         });
                                     },
                                     nb::arg("rhs_").none())},
    };
    attrs.insert(attrs.end(), operations.begin(), operations.end());
    // A C++ caller may skip the face for these while a class keeps them.
    for (const _PyAttr& attr : attrs) {
        // Compared as string_view, so the text counts and not the address of the name. The loop
        // runs once the list is complete, as three of these flags come from the settings and
        // _AssignProfile from the operations, and it registers the same objects that the list
        // hands on to the class.
        const std::string_view name = attr.name;
        if (name == "isFrozen" || name == "_AssignProfile" || name == "isExternalQueueEnabled" || name == "isInternalQueueEnabled" ||
            name == "isSyncTask")
            _RegisterPyHookBody(attr.value);
    }
    return attrs;
}

namespace {
// constinit makes the compiler reject a constructor that would have to run at start-up, so both
// names are ready before other static objects are built.
constinit const _PyHookName tcfgExternalEnabled("isExternalQueueEnabled");
constinit const _PyHookName tcfgInternalEnabled("isInternalQueueEnabled");

const _PyHookName& TcfgQueueHook(bool bExternal_) { return bExternal_ ? tcfgExternalEnabled : tcfgInternalEnabled; }
}  // namespace

std::optional<bool> _TaskCfgQueueEnabledBody(nb::handle cfg_, bool bExternal_, const _XTaskSetupImpl* impl_) {
    // Comes first: a class with a property of its own must be asked by name, even when the
    // configuration it carries could be read here.
    if (!TcfgQueueHook(bExternal_).TakesBody(cfg_))
        return std::nullopt;
    // Declared outside the condition because impl_ then points into it; it has to hold the
    // configuration until the flag has been read.
    std::shared_ptr<_XTaskSetupImpl> carried;
    if (impl_ == nullptr && (carried = _XTaskSetupImplOf(cfg_)))
        impl_ = carried.get();
    // Reached when the class keeps the property but the instance was never initialised.
    // _TaskCfgQueueEnabled then asks the face, whose property raises the TypeError.
    if (impl_ == nullptr)
        return std::nullopt;
    const nb::ft_object_guard guard(cfg_);  // as the property reads it
    const _XTaskCfgBase& prf = *impl_->_profile();
    return bExternal_ ? prf._isExternalQueueEnabled() : prf._isInternalQueueEnabled();
}

nb::object _TaskCfgQueueEnabled(nb::handle cfg_, bool bExternal_, const _XTaskSetupImpl* impl_) {
    // The condition tests whether there is an answer, not what it is: a flag that is off gives
    // False here and does not fall through to the lookup.
    if (const std::optional<bool> enabled = _TaskCfgQueueEnabledBody(cfg_, bExternal_, impl_))
        return nb::bool_(*enabled);
    // Whatever the property returns is passed on unconverted, so a replaced property can yield
    // something other than a bool, and an error raised in it goes to the caller.
    return _PyChecked(PyObject_GetAttr(cfg_.ptr(), _PyName(TcfgQueueHook(bExternal_).text()).ptr()));
}

_PyAttrs _TaskPrfFlagAttrs() {
    using h = nb::handle;
    // Lets None through the argument binding, so that the bit-mask helper and not the binding
    // decides about it.
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    // compactName drops the first two characters without looking at them, so bfX reads X. Member
    // names therefore need at least two characters, as substr throws on a shorter one.
    return {{"compactName", _PyProperty([](h self) -> nb::object {
                 const nb::object name = self.attr("name");  // None for an unnamed combination
                 return name.is_none() ? name : nb::str(nb::cast<std::string>(name).substr(2).c_str());
             })},
            _PyStaticAttr("AddTaskPrfFlag", [](h mask, h flag) { return _EBitMask::AddEnumBitFlag(mask, flag); },
                          any("tprfBM_"), any("tprfBF_")),
            _PyStaticAttr("RemoveTaskPrfFlag", [](h mask, h flag) { return _EBitMask::RemoveEnumBitFlag(mask, flag); },
                          any("tprfBM_"), any("tprfBF_")),
            _PyStaticAttr("IsTaskPrfFlagSet", [](h mask, h flag) { return _EBitMask::IsEnumBitFlagSet(mask, flag); },
                          any("tprfBM_"), any("tprfBF_"))};
}

// BindProfile calls this while the module loads, which is also how the import made by
// _XTaskCfgBaseFace ends up with the class.
void _SetXTaskCfgBaseClass(nb::handle cls_) {
    (void)xtcfgBaseClass.BindOnce(cls_);
}

}  // namespace velmor
