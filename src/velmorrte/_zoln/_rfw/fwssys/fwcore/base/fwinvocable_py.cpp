// The Python class _FwInvocable over the C++ invocable.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable_py.hpp"

#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

using h = nb::handle;

_PyProcessRef invocableClass;

std::shared_ptr<_FwInvocable> InvocableOf(h self_) {
    return _FwObjectOrRaise<_FwInvocable>(self_, "_FwInvocable");
}

// The three ways a callable can be given, each a truth of its kind and of the invocable.
struct FwinvSpecQuery {
    const char* name;
    _EFwInvocableSpec spec;
};
constexpr FwinvSpecQuery kFwinvSpecQueries[] = {
    {"isSpecifiedByFunction", _EFwInvocableSpec::eFunction},
    {"isSpecifiedByCallableInstance", _EFwInvocableSpec::eCallableInstance},
    {"isSpecifiedByInstanceMethod", _EFwInvocableSpec::eInstanceMethod},
};

nb::object BindFwinvSpec(nb::module_& m_) {
    _PyAttrs attrs;
    for (const FwinvSpecQuery& q : kFwinvSpecQueries)
        attrs.push_back({q.name, _PyProperty([spec = q.spec](_EFwInvocableSpec self) { return self == spec; })});
    return _BindFwIntEnum<_EFwInvocableSpec>(m_, "_EFwInvocableSpec", std::move(attrs));
}

// A method name given as anything but a string names no method.
nb::object FwinvCreate(h spec_, h methodName_) {
    if (methodName_.is_none())
        return _FaceOf(_FwInvocable::CreateInstance(spec_), _FwInvocableClass());
    const std::optional<std::string_view> name = _PyUtf8Of(methodName_);
    if (!name)
        return nb::none();
    return _FaceOf(_FwInvocable::CreateInstance(spec_, name), _FwInvocableClass());
}

}  // namespace

nb::handle _FwInvocableClass() {
    return invocableClass.GetOrImport(kFwInvocableModule);
}

std::shared_ptr<_FwInvocable> _FwInvocableOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_FwInvocable>(obj_);
}

bool _FwInvocable::IsValidCallableSpec(nb::handle spec_) {
    if (!spec_.is_valid() || spec_.is_none())
        return false;
    if (const std::shared_ptr<_FwInvocable> invocable = _FwInvocableOf(spec_))
        return invocable->isValid();
    return PyCallable_Check(spec_.ptr()) == 1;
}

std::shared_ptr<_FwInvocable> _FwInvocable::CreateInstance(nb::handle spec_) {
    auto invocable = std::make_shared<_FwInvocable>(spec_);
    if (invocable->isValid())
        return invocable;
    invocable->CleanUp();  // holds nothing; marked so that it is not counted as forgotten
    return nullptr;
}

void _BindFwInvocable(nb::module_& m_) {
    (void)BindFwinvSpec(m_);
    _PyAttrs attrs = {
        _CarriedCleanedUpFlag(),
        {"__init__", _PyMethod(
                         "__init__", [](h self, h callable) { _AttachFwObject(self, std::make_shared<_FwInvocable>(callable)); },
                         nb::arg("callable_").none())},
        {"isValid", _PyProperty([](h self) { return InvocableOf(self)->isValid(); })},
        {"__call__", _PyMethod("__call__", [](h self, nb::args args, nb::kwargs kwargs) {
             return InvocableOf(self)->Call(args, kwargs);
         })},
        _PyStaticAttr("IsValidCallableSpec", &_FwInvocable::IsValidCallableSpec, nb::arg("spec_").none()),
        // bWarn_ is taken for the callers' sake; a refusal is answered by None alone.
        _PyStaticAttr(
            "CreateInstance", [](h spec, h methodName, h) { return FwinvCreate(spec, methodName); },
            nb::arg("spec_").none(), nb::arg("methodName_").none() = nb::none(), nb::arg("bWarn_").none() = false),
        {"callbackName", _PyProperty([](h self) { return InvocableOf(self)->callbackName(); })},
        {"_callbackFunction", _PyProperty([](h self) { return InvocableOf(self)->_callbackFunction(); })},
        {"ifsoruce", _PyProperty([](h self) { return InvocableOf(self)->ifsoruce(); })},
        {"ifSpecType", _PyProperty([](h self) { return InvocableOf(self)->ifSpecType(); })},
        _PyHookAttr("_CleanUp", [](h self) { InvocableOf(self)->_CleanUp(); })};
    for (const FwinvSpecQuery& q : kFwinvSpecQueries)
        attrs.push_back({q.name, _PyProperty([spec = q.spec](h self) { return InvocableOf(self)->ifSpecType() == spec; })});
    (void)invocableClass.BindOnce(_MakePyClass(
        m_, {.name = "_FwInvocable", .bases = nb::make_tuple(_AbsSlotsObjectClass()), .attrs = std::move(attrs)}));
}

}  // namespace velmor
