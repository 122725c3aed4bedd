// The object bases, the owner-protected bases and _AOCommon as Python classes.
#include <nanobind/nanobind.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

_PyProcessRef absObjectClass;
_PyProcessRef absSlotsObjectClass;

const _AONames& Names() {
    return _AOCommon::_Names();
}

// The flag and the standard hooks under names made once: each clean-up reads the flag and
// looks its hook up, and a name made per access costs more than the access.
const _PySlotName& FlagName() {
    static const _PySlotName flag(Names().cleanedUp.c_str());
    return flag;
}

const _PySlotName* StandardHookNamed(std::string_view hookName_) {
    static const _PySlotName hooks[] = {_PySlotName(Names().cleanUp.c_str()), _PySlotName(Names().cleanUpByOwnerRequest.c_str()),
                                        _PySlotName(Names().toString.c_str())};
    for (const _PySlotName& hook : hooks)
        if (hookName_ == hook.text())
            return &hook;
    return nullptr;
}

// ---- The object bases.

void InitObjectBase(nb::handle self_) {
    _PyAOSubject subject(self_);
    if (subject._GetCleanedUpFlag())
        return;  // a second path through a class diamond, or a cleaned object: unchanged
    subject._SetCleanedUpFlag(false);
}

nb::object BuiltinStr(nb::handle self_) {
    return self_.attr("ToString")();
}

void BuiltinDel(nb::handle self_) {
    // The carried object counts itself when it is destroyed; a face may carry it under
    // an interface of its own (a manager's face carries its manager interface). Asked
    // before the subject is made: a carrier of either kind is in the slot,
    // and every face of a message goes this way without taking its object's count.
    if (_CarriesCpp(self_))
        return;
    _PyAOSubject subject(self_);
    _AOCommon::BuiltinDel(subject);
}

nb::object ToString(nb::handle self_, nb::args args_, nb::kwargs kwargs_) {
    _PyAOSubject subject(self_, args_, kwargs_);
    return _AOCommon::ToString(subject);
}

void CleanUp(nb::handle self_, std::optional<std::string> cleanupMethodName_) {
    _PyAOSubject subject(self_);
    _AOCommon::CleanUp(subject, cleanupMethodName_ ? std::optional<std::string_view>(*cleanupMethodName_) : std::nullopt);
}

void ResetCleanupFlag(nb::handle self_) {
    _PyAOSubject subject(self_);
    _AOCommon::ResetCleanupFlag(subject);
}

nb::object DepInjection(nb::handle cls_, nb::args args_, nb::kwargs kwargs_) {
    return _PyChecked(PyObject_Call(cls_.attr("_ClsDepInjection").ptr(), args_.ptr(), kwargs_.ptr()));
}

_PyAttr DeleteAttr() {
    return _PyStaticAttr("Delete", &_AODelete, nb::arg("anobject_").none(), nb::arg("posFromOrKey_").none() = nb::none(),
                         nb::arg("posTo_").none() = nb::none());
}

// The operations of both object bases, in their order.
_PyAttrs ObjectBaseAttrs() {
    return {{"__init__", _PyMethod("__init__", &InitObjectBase, _PyLockSelf)},
            {"__str__", _PyMethod("__str__", &BuiltinStr)},
            _PyFinalizerAttr(&BuiltinDel, /*bNothingForCarriers_=*/true),
            {"_DepInjection", _PyClassMethod("_DepInjection", &DepInjection)},
            DeleteAttr(),
            {"ToString", _PyMethod("ToString", &ToString)},
            {"CleanUp", _PyMethod("CleanUp", [](nb::handle self) { CleanUp(self, std::nullopt); }, _PyLockSelf)},
            {"ResetCleanupFlag", _PyMethod("ResetCleanupFlag", &ResetCleanupFlag, _PyLockSelf)}};
}

// ---- The owner-protected bases: the same operations over pass and ban, stored under
// the class-qualified names of their private fields.

struct _ProtClass {
    const char* name;
    const char* passAttr;
    const char* banAttr;
    _EFwErrorCode refusedPassCode;
    _PyProcessRef cls;
};

_ProtClass protAbsObject{"_ProtAbsObject", "_ProtAbsObject__p", "_ProtAbsObject__bBC", _EFwErrorCode::VFE_00485, {}};
_ProtClass protAbsSlotsObject{"_ProtAbsSlotsObject", "_ProtAbsSlotsObject__p", "_ProtAbsSlotsObject__bBC",
                              _EFwErrorCode::VFE_00486, {}};

class _PyProtSubject : public _PyAOSubject {
public:
    _PyProtSubject(nb::handle self_, const _ProtClass& cls_) : _PyAOSubject(self_), cls_(cls_) {}

    [[nodiscard]] nb::object _Pass() const { return nb::getattr(self_, cls_.passAttr, nb::none()); }
    [[nodiscard]] nb::object _Ban() const { return nb::getattr(self_, cls_.banAttr, nb::none()); }
    void _Store(nb::handle ppass_, nb::handle bBanCleanup_) {
        nb::setattr(self_, cls_.passAttr, ppass_);
        nb::setattr(self_, cls_.banAttr, bBanCleanup_);
    }

    [[nodiscard]] bool _IsCleanupBanned() const { return _PyTruth(_Ban()); }
    [[nodiscard]] bool _HasOwnerPass() const { return !_Pass().is_none(); }
    [[nodiscard]] bool _IsOwnerPass(nb::handle ppass_) const { return !ppass_.is_none() && !ppass_.not_equal(_Pass()); }
    void _DropOwnerPass() { _Store(nb::none(), nb::none()); }

private:
    const _ProtClass& cls_;
};

void InitProtected(const _ProtClass& cls_, nb::handle self_, nb::handle ppass_, nb::handle bBanCleanup_) {
    _PyProtSubject subject(self_, cls_);
    if (subject._GetCleanedUpFlag())
        return;
    subject._DropOwnerPass();
    _PySuper(cls_.cls.Get(), self_).attr("__init__")();
    if (!PyLong_Check(ppass_.ptr())) {
        // The base's own clean-up, not the protected one: a refused object is released at once.
        _PyAOSubject released(self_);
        _AOCommon::CleanUp(released);
        vlogapi::_LogOEC(true, cls_.refusedPassCode);
        return;
    }
    subject._Store(ppass_, bBanCleanup_);
}

_PyAttrs ProtectedAttrs(const _ProtClass& cls_) {
    return {{"__init__", _PyMethod(
                             "__init__",
                             [&cls_](nb::handle self, nb::handle ppass, nb::handle bBanCleanup) {
                                 InitProtected(cls_, self, ppass, bBanCleanup);
                             },
                             nb::arg("ppass_").none(), nb::arg("bBanCleanup_").none() = true, _PyLockSelf)},
            {"CleanUp", _PyMethod("CleanUp",
                                  [&cls_](nb::handle self) {
                                      _PyProtSubject subject(self, cls_);
                                      _AOProtection::CleanUp(subject);
                                  },
                                  _PyLockSelf)},
            {"CleanUpByOwnerRequest", _PyMethod(
                                          "CleanUpByOwnerRequest",
                                          [&cls_](nb::handle self, nb::handle ppass) {
                                              _PyProtSubject subject(self, cls_);
                                              _AOProtection::CleanUpByOwnerRequest(subject, ppass);
                                          },
                                          nb::arg("ppass_").none(), _PyLockSelf)},
            {"_isCUB", _PyProperty([&cls_](nb::handle self) { return _PyProtSubject(self, cls_)._Ban(); })},
            {"_myPPass", _PyProperty([&cls_](nb::handle self) { return _PyProtSubject(self, cls_)._Pass(); })}};
}

// ---- _AOCommon: static operations only; the count of missing clean-ups is a property
// of its metaclass, so the class attribute always reads the live count.

nb::object AOCommonMetaclass() {
    nb::dict ns;
    ns["__module__"] = kBaseKinds2Module;
    ns["_AOCommon__totalNumMissingManagedCleanup"] =
        _PyProperty([](nb::handle) { return _AOCommon::_GetTotalNumMissingManagedCleanup(); });
    nb::handle type = reinterpret_cast<PyObject*>(&PyType_Type);
    return type("_AOCommonMeta", nb::make_tuple(type), ns);
}

void BindAOCommon(nb::module_& m_) {
    (void)_MakePyClass(
        m_, {.name = "_AOCommon",
             .bases = nb::tuple(),
             .attrs = {{"_CLEANUP_METHOD_PROTECTED", nb::str(Names().cleanUpByOwnerRequest.c_str())},
                       {"_CLEANUP_METHOD_STD", nb::str(Names().cleanUp.c_str())},
                       {"_AOCommon__TOSTRING_METHOD_STD", nb::str(Names().toString.c_str())},
                       _PyStaticAttr("BuiltinStr", &BuiltinStr, nb::arg("self_").none()),
                       _PyStaticAttr("BuiltinDel", &BuiltinDel, nb::arg("self_").none()),
                       DeleteAttr(),
                       _PyStaticAttr("ResetCleanupFlag", &ResetCleanupFlag, nb::arg("self_").none()),
                       _PyStaticAttr("ToString", &ToString),
                       _PyStaticAttr("CleanUp", &CleanUp, nb::arg("self_").none(),
                                     nb::arg("cleanupMethodName_").none() = nb::none())},
             .slots = nb::tuple(),
             .metaclass = AOCommonMetaclass()});
}

}  // namespace

_PyAOSubject::_PyAOSubject(nb::handle self_, nb::handle args_, nb::handle kwargs_)
    : self_(self_), cpp_(_CppOf<_AbsSlotsObject>(self_)), args_(args_), kwargs_(kwargs_) {}

std::optional<bool> _PyAOSubject::_GetCleanedUpFlag() const {
    if (cpp_)
        return cpp_->_GetCleanedUpFlag();
    nb::object flag = FlagName().Get(self_);
    if (!flag.is_valid() || flag.is_none())
        return std::nullopt;
    return _PyTruth(flag);
}

std::optional<bool> _PyAOSubject::_MarkCleanedUp() {
    if (cpp_)
        return cpp_->_MarkCleanedUp();
    const std::optional<bool> flag = _GetCleanedUpFlag();
    if (flag && !*flag)
        _SetCleanedUpFlag(true);
    return flag;
}

void _PyAOSubject::_SetCleanedUpFlag(bool bCleanedUp_) {
    if (cpp_) {
        cpp_->_SetCleanedUpFlag(bCleanedUp_);
        return;
    }
    FlagName().Set(self_, nb::bool_(bCleanedUp_));
}

bool _PyAOSubject::_HasHookNamed(std::string_view hookName_) const {
    const _PySlotName* standard = StandardHookNamed(hookName_);
    nb::object hook = standard ? standard->Get(self_) : _OptionalAttr(self_, std::string(hookName_).c_str());
    return hook.is_valid() && !hook.is_none();
}

void _PyAOSubject::_CallHook(_EAOHook hook_) {
    (void)_PyCallNamed(self_, hook_ == _EAOHook::eCleanUpByOwnerRequest ? "_CleanUpByOwnerRequest" : "_CleanUp");
}

std::optional<nb::object> _PyAOSubject::_CallToStringHook() {
    nb::object hook = self_.attr("_ToString");
    nb::object text = _PyChecked(args_.is_valid() ? PyObject_Call(hook.ptr(), args_.ptr(), kwargs_.ptr())
                                                  : PyObject_CallNoArgs(hook.ptr()));
    if (!PyUnicode_Check(text.ptr()))
        return std::nullopt;
    return text;
}

nb::object _OptionalAttr(nb::handle obj_, const char* name_) {
    PyObject* value = nullptr;
    if (PyObject_GetOptionalAttrString(obj_.ptr(), name_, &value) < 0)
        throw nb::python_error();
    return nb::steal(value);
}

_PyAttr _CarriedCleanedUpFlag() {
    const auto carried = [](nb::handle self) {
        std::shared_ptr<_AbsSlotsObject> obj = _CppOf<_AbsSlotsObject>(self);
        if (!obj)
            throw nb::attribute_error(Names().cleanedUp.c_str());
        return obj;
    };
    return {Names().cleanedUp.c_str(),
            _PySettableProperty([carried](nb::handle self) { return carried(self)->_isCleanedUp(); },
                                [carried](nb::handle self, nb::handle bCleanedUp) {
                                    carried(self)->_SetCleanedUpFlag(_PyTruth(bCleanedUp));
                                })};
}

nb::handle _AbsObjectClass() {
    return absObjectClass.GetOrImport(kBaseKinds2Module);
}

nb::handle _AbsSlotsObjectClass() {
    return absSlotsObjectClass.GetOrImport(kBaseKinds2Module);
}

bool _IsFwObject(nb::handle obj_) {
    for (nb::handle cls : {_AbsObjectClass(), _AbsSlotsObjectClass()}) {
        const int found = PyObject_IsInstance(obj_.ptr(), cls.ptr());
        if (found < 0)
            throw nb::python_error();
        if (found == 1)
            return true;
    }
    return false;
}

void _BindObjectBases(nb::module_& m_) {
    _PyAttrs absObjectAttrs = ObjectBaseAttrs();
    absObjectAttrs.insert(absObjectAttrs.begin(), {"_AO_INIT_MEMBEER_VAR", nb::str(Names().cleanedUp.c_str())});
    (void)absObjectClass.BindOnce(_MakePyClass(
        m_, {.name = "_AbsObject", .bases = nb::tuple(), .attrs = std::move(absObjectAttrs), .slots = nb::none()}));
    (void)absSlotsObjectClass.BindOnce(_MakePyClass(m_, {.name = "_AbsSlotsObject",
                                                         .bases = nb::tuple(),
                                                         .attrs = ObjectBaseAttrs(),
                                                         .slots = nb::make_tuple(Names().cleanedUp.c_str())}));
    (void)protAbsObject.cls.BindOnce(_MakePyClass(m_, {.name = protAbsObject.name,
                                                       .bases = nb::make_tuple(absObjectClass.Get()),
                                                       .attrs = ProtectedAttrs(protAbsObject),
                                                       .slots = nb::none()}));
    (void)protAbsSlotsObject.cls.BindOnce(_MakePyClass(m_, {.name = protAbsSlotsObject.name,
                                                            .bases = nb::make_tuple(absSlotsObjectClass.Get()),
                                                            .attrs = ProtectedAttrs(protAbsSlotsObject),
                                                            .slots = nb::make_tuple("__p", "__bBC")}));
    BindAOCommon(m_);
}

}  // namespace velmor
