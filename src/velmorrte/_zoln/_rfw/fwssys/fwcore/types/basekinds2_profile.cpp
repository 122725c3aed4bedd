/*
 * Builds profiles whose Python instance carries a C++ object holding the attribute table, type and
 * status, and binds their Python class. Construction attaches that object, records the type and
 * calls _Validate by name, so a subclass may replace the step; the base _Validate finds the
 * handler list registered under the class's name and calls the handlers whose attributes were
 * given. The list must therefore be registered before the first instance is built, or the profile
 * becomes invalid. _Validate itself never marks a profile valid: that status has to be set by a
 * handler or another caller. Status then decides whether attributes can be read and whether Freeze
 * succeeds.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_profile.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/_zoln/_rfwaux/rlogapi.hpp"
#include "velmorrte/support/fetch_once.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/checked.hpp"

// Both casters stand ahead of the first nb::cast or nb::try_cast on these enumerations, because a
// template specialisation must be declared before the code that uses it.
VELMOR_PY_ENUM_CASTER(velmor::_EProfileType)
VELMOR_PY_ENUM_CASTER(velmor::_EValidationStatus)

namespace nb = nanobind;

namespace velmor {

namespace {

// The registry of handler lists: class name to list, one dictionary for the process.
_PyProcessRef profileHandlers;

// Borrows the shared dictionary that _BindAbsFwProfile puts in place; the class attribute
// _AbsFwProfile__dictProfileHandlersList shows the same object, so a change made from Python is
// seen here too.
nb::dict Registry() {
    return nb::borrow<nb::dict>(profileHandlers.GetOrImport(kBaseKinds2Module));
}

nb::object StatusMember(_EValidationStatus status_) {
    return nb::cast(status_);
}

// The bare name of the instance's own class, without module or outer class: two classes of the
// same name share one registry entry, and a subclass with a new name does not inherit its base's
// entry.
nb::object ClassNameOf(nb::handle self_) {
    return self_.type().attr("__name__");
}

}  // namespace

// Takes the look-up as a function, so the texts can come from another source than the one
// _AttrKeys passes.
_ProfileAttrKeys _ProfileAttrKeys::Fetch(const std::function<std::string(_EFwPhraseID)>& fetch_) {
    using enum _EFwPhraseID;
    // Designated initialisers must follow the order in which the struct declares its members; a
    // key added here has to take the same place as in the declaration.
    return {.args = _TextOr(fetch_, eAbsFwP_AN_ATTR_KEY_ARGS, "args"),
            .autoStartEnclosedPyThread =
                _TextOr(fetch_, eAbsFwP_AN_ATTR_KEY_AUTO_START_ENCLOSED_PYTHREAD, "autoStartEnclosedPyThread"),
            .enclosedPyThread = _TextOr(fetch_, eAbsFwP_AN_ATTR_KEY_ENCLOSED_PYTHREAD, "enclosedPyThread"),
            .kwargs = _TextOr(fetch_, eAbsFwP_AN_ATTR_KEY_KWARGS, "kwargs"),
            .taskName = _TextOr(fetch_, eAbsFwP_AN_ATTR_KEY_TASK_NAME, "taskName"),
            .taskRights = _TextOr(fetch_, eAbsFwP_AN_ATTR_KEY_TASK_RIGHTS, "taskRights"),
            .taskID = _TextOr(fetch_, eAbsFwP_AN_ATTR_KEY_TASK_ID, "taskID")};
}

// Answers a reference into a function-local static, so it stays valid for the rest of the process
// and callers may keep it.
const _ProfileAttrKeys& _AbsFwProfile::_AttrKeys() {
    static _FetchOnce<_ProfileAttrKeys> keys;
    return keys.Get([] { return _ProfileAttrKeys::Fetch(&_FwTDbCore::GetText); });
}

// Starts with an empty table and the status eNone, the one status from which _Validate goes on to
// the handlers. The type stays unset until _Init accepts one. Creating the dictionary needs an
// attached thread.
_AbsFwProfile::_AbsFwProfile() : aa_(nb::dict()) {
    _SetStatus(_EValidationStatus::eNone);
}

// A type that is not a member of the enumeration is reported, not raised: the instance still
// exists, but without a type, with the status eNone, and with _Validate never called, so isValid
// is false.
void _AbsFwProfile::_Init(nb::handle self_, nb::handle ptype_, nb::handle profileAttrs_) {
    _EProfileType ptype{};
    if (!nb::try_cast(ptype_, ptype, false)) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00416);
        return;
    }
    // Stored before _Validate runs, so that the handlers and any override already see the type.
    pt_ = ptype;
    (void)self_.attr("_Validate")(profileAttrs_);
}

// For callers that hold the C++ value: it becomes the Python member and takes the same path as a
// construction from Python.
void _AbsFwProfile::_Init(nb::handle self_, _EProfileType ptype_, nb::handle profileAttrs_) {
    _Init(self_, nb::cast(ptype_), profileAttrs_);
}

// The status is kept twice: ps_ is the Python object handed out, st_ the value compared in C++.
// They must change together. The cast comes first, so if it throws both keep their old value.
void _AbsFwProfile::_SetStatus(_EValidationStatus status_) {
    ps_ = StatusMember(status_);
    st_ = status_;
}

void _AbsFwProfile::SetProfileStatus(nb::handle status_) {
    // Read once as it is set, so that the checks of a start compare in C++.
    _EValidationStatus status{};
    // The object is kept as given even when it is no status, so a reader gets back what was set.
    ps_ = nb::borrow(status_);
    // None or a value of another kind leaves st_ empty. isValid and isFrozen then both answer
    // false, and _Validate treats the profile as already past its first run.
    st_ = !ps_.is_none() && nb::try_cast(ps_, status, false) ? std::optional(status) : std::nullopt;
}

// Relies on the order of the enumeration: each status ranked at or above eValid counts as valid. A
// member added there must be placed with this comparison in mind. An empty status is not valid.
bool _AbsFwProfile::isValid() const {
    const std::optional<_EValidationStatus> status = _status();
    return status && *status >= _EValidationStatus::eValid;
}

// An empty optional never equals a value, so a profile without a readable status is not frozen.
bool _AbsFwProfile::isFrozen() const {
    return _status() == _EValidationStatus::eFrozen;
}

// Only a valid profile can be frozen; otherwise the refusal is reported, the answer is false and
// the status stays as it was.
bool _AbsFwProfile::Freeze() {
    if (!isValid()) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00417);
        return false;
    }
    // A status that is already eFrozen is left alone, so repeated calls do not write it again.
    if (!isFrozen())
        _SetStatus(_EValidationStatus::eFrozen);
    return true;
}

// Answers true only when this call stored the list. A value that is not a list, or a name already
// taken, gives false, and the list registered earlier stays in force.
bool _AbsFwProfile::_SetProfileHandlersList(nb::handle className_, nb::handle profileHandlersList_) {
    if (!_BaseKit::_IsInstance(profileHandlersList_, reinterpret_cast<PyObject*>(&PyList_Type)))
        return false;
    // One step that stores only when the name is new: two first constructions of one
    // class on two threads register one list, and the later one is told so.
    PyObject* registered = nullptr;
    // Answers 0 when the name was new and the list was stored, 1 when the name was present, and -1
    // on an error such as an unhashable name.
    const int found =
        PyDict_SetDefaultRef(Registry().ptr(), className_.ptr(), profileHandlersList_.ptr(), &registered);
    // The call hands out a new reference to the list in force, which is not needed here. It is
    // released before the error check so that no way out leaks it; after an error it is null,
    // which Py_XDECREF accepts.
    Py_XDECREF(registered);
    if (found < 0)
        throw nb::python_error();
    if (found == 1) {
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00826);
        return false;
    }
    return true;
}

// Unlike _SetProfileHandlersList, a name already present is no misuse: nothing is reported, and
// the caller gets the list in force, which may not be the one it passed. It must go on with the
// returned list. The argument's type is not checked.
nb::object _AbsFwProfile::_RegisterProfileHandlersListOnce(nb::handle className_, nb::handle profileHandlersList_) {
    PyObject* inForce = nullptr;
    if (PyDict_SetDefaultRef(Registry().ptr(), className_.ptr(), profileHandlersList_.ptr(), &inForce) < 0)
        throw nb::python_error();
    // The reference is already owned, so it is taken over with steal; borrow would leak one count
    // for each call.
    return nb::steal(inForce);
}

// A name that was never registered gives None, which _Validate takes as a reason to mark the
// profile invalid; only a real look-up error raises.
nb::object _AbsFwProfile::_GetProfileHandlersListOf(nb::handle className_) {
    PyObject* registered = nullptr;
    if (PyDict_GetItemRef(Registry().ptr(), className_.ptr(), &registered) < 0)
        throw nb::python_error();
    return registered != nullptr ? nb::steal(registered) : nb::none();
}

nb::object _AbsFwProfile::_GetProfileHandlersList(nb::handle self_) {
    return _GetProfileHandlersListOf(ClassNameOf(self_));
}

// True when at most one of the exclusive names is present. With the names a and b, a table holding
// a and c counts 1 and passes, while one holding both counts 2, is reported and gives false. A
// missing or empty argument passes. A name listed twice is counted twice.
bool _AbsFwProfile::_CheckMutuallyExclusiveAttrs(nb::handle dictAttrs_, nb::handle mutuallyExclusiveAttrs_) {
    if (!_PyTruth(dictAttrs_) || !_PyTruth(mutuallyExclusiveAttrs_))
        return true;
    int present = 0;
    for (nb::handle key : mutuallyExclusiveAttrs_)
        present += PySequence_Contains(dictAttrs_.ptr(), key.ptr()) == 1 ? 1 : 0;
    // A failed look-up has counted as absent, so a pending error is raised before the count is
    // used.
    _PyThrowIfErrorSet();
    if (present < 2)
        return true;
    rlogapi::_LogOEC(true, _EFwErrorCode::FE_00418);
    return false;
}

// None can mean a profile that is not valid, a table that is no longer a dictionary (as after
// _CleanUp), a missing key or a stored None; a caller that must tell them apart has to check
// separately. bIgnoreStatus_ lifts only the status check, which lets attributes be read while
// validation is still under way.
nb::object _AbsFwProfile::_GetProfileAttr(nb::handle attrName_, bool bIgnoreStatus_) const {
    if ((!bIgnoreStatus_ && !isValid()) || !PyDict_Check(aa_.ptr()))
        return nb::none();
    PyObject* value = nullptr;
    if (PyDict_GetItemRef(aa_.ptr(), attrName_.ptr(), &value) < 0)
        throw nb::python_error();
    return value != nullptr ? nb::steal(value) : nb::none();
}

// Hooks are reached through self_, so a subclass can supply its handler list by overriding
// _GetProfileHandlersList. The list is checked first: a class without one is invalid even when no
// attributes were given.
void _AbsFwProfile::_Validate(nb::handle self_, nb::handle dictAttrs_) {
    if (self_.attr("_GetProfileHandlersList")().is_none()) {
        _SetStatus(_EValidationStatus::eInvalid);
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00419);
        return;
    }
    if (_status() != _EValidationStatus::eNone) {  // validated once: a second run leaves it invalid
        _SetStatus(_EValidationStatus::eInvalid);
        rlogapi::_LogOEC(true, _EFwErrorCode::FE_00827);
        return;
    }
    // Without attributes no handler runs and the status stays eNone: the profile is neither valid
    // nor refused, and a later call may still validate it.
    if (dictAttrs_.is_none() || nb::len(dictAttrs_) == 0)
        return;
    // Handlers run in list order, and one that marks the profile invalid does not stop those after
    // it. An exception ends the loop and reaches the caller, leaving earlier handlers' changes in
    // place.
    for (nb::handle handler : self_.attr("_GetProfileHandlersList")()) {
        nb::object attrName = handler.attr("attrName");
        if (PySequence_Contains(dictAttrs_.ptr(), attrName.ptr()) != 1) {
            // The answer was 0 or -1: an error is raised here, while a plain absence skips the
            // handler.
            _PyThrowIfErrorSet();
            continue;
        }
        // The handler gets the profile, its attribute's value, then one value for each optional
        // name, with None for a name not given. For the attribute a with the optional names b and
        // c, the attributes a=1 and b=2 lead to handler(self, 1, 2, None), so the number of
        // arguments depends on the record, not on the input.
        nb::list args;
        args.append(self_);
        args.append(dictAttrs_[attrName]);
        nb::object optNames = handler.attr("optAttrsNames");
        if (!optNames.is_none()) {
            for (nb::handle key : optNames)
                args.append(dictAttrs_.attr("get")(key));
        }
        (void)handler.attr("handler")(*nb::tuple(args));  // its answer plays no part
    }
}

// A table of None marks the work as done, so a second call returns at once. The dictionary itself
// is emptied before it is let go, so another holder of the same dictionary finds it empty too.
void _AbsFwProfile::_CleanUp() {
    if (aa_.is_none())
        return;
    (void)aa_.attr("clear")();
    aa_ = nb::none();
    ps_ = nb::none();
    // With the status empty the profile is neither valid nor frozen, so Freeze is refused and a
    // later _Validate cannot revive it.
    st_.reset();
    pt_.reset();
}

namespace {

std::shared_ptr<_AbsFwProfile> ProfileOf(nb::handle self_) { return _FwObjectOrRaise<_AbsFwProfile>(self_, "_AbsFwProfile"); }

// The profile's table, status and type change after construction: every method and
// property that reaches the carried profile runs locked on the instance.

// A read-only property answered by the carried profile.
template <class F>
_PyAttr ProfileProperty(const char* name_, F&& f_) {
    // The shared pointer from ProfileOf lives until the whole expression ends, which keeps the
    // profile alive while f reads it.
    return {name_, _PyProperty([f = std::forward<F>(f_)](nb::handle self) { return f(*ProfileOf(self)); }, _PyLockSelf)};
}

// A property whose value lives on the carried profile and whose setter checks nothing.
template <class Get, class Set>
_PyAttr ProfileSettable(const char* name_, Get&& get_, Set&& set_) {
    return {name_, _PySettableProperty(
                       [get = std::forward<Get>(get_)](nb::handle self) { return get(*ProfileOf(self)); },
                       [set = std::forward<Set>(set_)](nb::handle self, nb::handle value) { set(*ProfileOf(self), value); },
                       _PyLockSelf)};
}

// Builds the record class that _Validate reads: an attribute's name, its handler and the names of
// the optional attributes passed along.
nb::object HandlerRecordClass(nb::module_& m_) {
    using h = nb::handle;
    return _MakePyClass(
        m_, {.name = "_ProfileAttributeHandler",
             .bases = nb::tuple(),
             .attrs = {{"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h attrName, h handler, h optAttrsNames) {
                                            // Python mangles a slot named __h in this class to
                                            // _ProfileAttributeHandler__h. C++ code gets no
                                            // mangling, so the full names are spelt out here and
                                            // in the properties; renaming the class means changing
                                            // all of them. The values are not checked: a handler
                                            // that cannot be called fails only when _Validate
                                            // calls it.
                                            nb::setattr(self, "_ProfileAttributeHandler__h", handler);
                                            nb::setattr(self, "_ProfileAttributeHandler__n", attrName);
                                            nb::setattr(self, "_ProfileAttributeHandler__an", optAttrsNames);
                                        },
                                        nb::arg("attrName_").none(), nb::arg("handler_").none(),
                                        nb::arg("optionaAttrsNames_").none() = nb::none())},
                       {"handler", _PyProperty([](h self) -> nb::object { return self.attr("_ProfileAttributeHandler__h"); })},
                       {"attrName", _PyProperty([](h self) -> nb::object { return self.attr("_ProfileAttributeHandler__n"); })},
                       {"optAttrsNames",
                        _PyProperty([](h self) -> nb::object { return self.attr("_ProfileAttributeHandler__an"); })}},
             .qualname = "_AbsFwProfile._ProfileAttributeHandler",
             .slots = nb::make_tuple("__h", "__n", "__an")});
}

}  // namespace

// The order matters: both enumerations and the registry dictionary must exist before the class is
// made, because its attribute table refers to them.
void _BindAbsFwProfile(nb::module_& m_) {
    using P = _AbsFwProfile;
    using h = nb::handle;
    nb::object profileType = _BindPyEnum<_EProfileType>(m_, {.name = "_EProfileType",
                                                             .base = _FwIntEnumClass(),
                                                             .members = _EnumTable<_EProfileType>::entries,
                                                             .unique = true,
                                                             .qualname = "_AbsFwProfile._EProfileType"});
    nb::object validationStatus =
        _BindPyEnum<_EValidationStatus>(m_, {.name = "_EValidationStatus",
                                             .base = _FwIntEnumClass(),
                                             .members = _EnumTable<_EValidationStatus>::entries,
                                             .unique = true,
                                             .qualname = "_AbsFwProfile._EValidationStatus"});
    (void)profileHandlers.BindOnce(nb::dict());
    // The key texts are copied into class attributes once, at binding.
    const _ProfileAttrKeys& keys = P::_AttrKeys();
    const auto key = [](const std::string& text_) { return nb::str(text_.c_str()); };
    // Both queue properties answer None unless a subclass overrides them.
    const auto none = [](h) { return nb::none(); };
    (void)_MakePyClass(
        m_,
        {.name = "_AbsFwProfile",
         .bases = nb::make_tuple(_AbsSlotsObjectClass()),
         .attrs = {{"_EProfileType", profileType},
                   {"_EValidationStatus", validationStatus},
                   {"_ProfileAttributeHandler", HandlerRecordClass(m_)},
                   {"_AbsFwProfile__dictProfileHandlersList", nb::borrow(profileHandlers.Get())},
                   {"_ATTR_KEY_ARGS", key(keys.args)},
                   {"_ATTR_KEY_AUTO_START_ENCLOSED_PYTHREAD", key(keys.autoStartEnclosedPyThread)},
                   {"_ATTR_KEY_ENCLOSED_PYTHREAD", key(keys.enclosedPyThread)},
                   {"_ATTR_KEY_KWARGS", key(keys.kwargs)},
                   {"_ATTR_KEY_TASK_NAME", key(keys.taskName)},
                   {"_ATTR_KEY_TASK_RIGHTS", key(keys.taskRights)},
                   {"_ATTR_KEY_TASK_ID", key(keys.taskID)},
                   _CarriedCleanedUpFlag(),
                   {"__init__", _PyMethod(
                                    "__init__",
                                    [](h self, h ptype, h profileAttrs) {
                                        // The profile is attached before _Init runs, because _Init
                                        // calls _Validate on the instance and the base _Validate
                                        // looks up the carried object: in the reverse order it
                                        // would raise a TypeError for an instance never
                                        // initialised.
                                        auto profile = std::make_shared<P>();
                                        _AttachFwObject(self, profile);
                                        profile->_Init(self, ptype, profileAttrs);
                                    },
                                    nb::arg("ptype_").none(), nb::arg("profileAttrs_").none() = nb::none(), _PyLockSelf)},
                   ProfileProperty("isValid", [](const P& p) { return p.isValid(); }),
                   ProfileProperty("isFrozen", [](const P& p) { return p.isFrozen(); }),
                   ProfileProperty("isTimerProfile", [](const P& p) { return p.isTimerProfile(); }),
                   ProfileProperty("isTaskProfile", [](const P& p) { return p.isTaskProfile(); }),
                   ProfileProperty("isThreadProfile", [](const P& p) { return p.isThreadProfile(); }),
                   _PyHookProperty("isDrivingXTaskTaskProfile",
                                   [](h self) -> nb::object { return self.attr("_isDrivingXTaskTaskProfile"); }),
                   ProfileSettable(
                       "profileStatus", [](const P& p) { return p.profileStatus(); },
                       [](P& p, h value) { p.SetProfileStatus(value); }),
                   ProfileSettable(
                       "profileAttributes", [](const P& p) { return p.profileAttributes(); },
                       [](P& p, h value) { p.SetProfileAttributes(value); }),
                   {"internalQueue", _PyProperty(none)},
                   {"externalQueue", _PyProperty(none)},
                   {"Freeze", _PyMethod(
                                  "Freeze", [](h self, nb::args, nb::kwargs) { return ProfileOf(self)->Freeze(); }, _PyLockSelf)},
                   _PyStaticAttr("_IsAutoGeneratedTaskNameEnabled", &P::_IsAutoGeneratedTaskNameEnabled),
                   _PyStaticAttr("_SetProfileHandlersList", &P::_SetProfileHandlersList, nb::arg("className_").none(),
                                 nb::arg("profileHandlersList_").none()),
                   _PyStaticAttr("_CheckMutuallyExclusiveAttrs", &P::_CheckMutuallyExclusiveAttrs,
                                 nb::arg("dictAttrs_").none(), nb::arg("mutuallyExclusiveAttrs_").none()),
                   {"_isDrivingXTaskTaskProfile", _PyProperty([](h) { return false; })},
                   _PyHookAttr("_ToString", [](h self) -> nb::object { return self.type().attr("__name__"); }),
                   _PyHookAttr("_CleanUp", [](h self) { ProfileOf(self)->_CleanUp(); }, _PyLockSelf),
                   {"_GetProfileHandlersList", _PyMethod("_GetProfileHandlersList", &P::_GetProfileHandlersList)},
                   {"_GetProfileAttr", _PyMethod(
                                           "_GetProfileAttr",
                                           [](h self, h attrName, h bIgnoreStatus) {
                                               // The flag is read by Python truth, so None or 0
                                               // also leaves the status check on.
                                               return ProfileOf(self)->_GetProfileAttr(attrName, _PyTruth(bIgnoreStatus));
                                           },
                                           nb::arg("attrName_").none(), nb::arg("bIgnoreStatus_").none() = false,
                                           _PyLockSelf)},
                   {"_Validate", _PyMethod(
                                     "_Validate",
                                     [](h self, h dictAttrs) { ProfileOf(self)->_Validate(self, dictAttrs); },
                                     nb::arg("dictAttrs_").none(), _PyLockSelf)},
                   _PyStaticAttr("_AbsFwProfile__GetProfileHandlersList", &P::_GetProfileHandlersListOf,
                                 nb::arg("className_").none())}});
}

}  // namespace velmor
