// The Python classes of sigprobe: _EPredefinedCallableID on the host's IntEnum, and
// _CallableSignature on the host's inspect.Signature, whose objects carry their kind.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/sigprobe_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_imports.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

// These refs start empty and are filled once by _BindSigProbe; the rest of the file reads them
// through the getters near its end. Fill hostSignature before the signature class is built, since
// its base, its constructor default and its text all come from there.
_PyProcessRef hostIsFunction;
_PyProcessRef hostIsMethod;
_PyProcessRef hostParameter;
_PyProcessRef hostSignature;
_PyProcessRef callableSignatureClass;

using h = nb::handle;

_PyAttrs CallableKindAttrs() {
    // The property slices the member's name from index 1 to the end, so it drops just the first
    // character: a member named eSample would give Sample.
    _PyAttrs attrs{{"compactName", _PyProperty([](h self) -> nb::object {
                        return self.attr("name")[nb::slice(nb::int_(1), nb::none(), nb::none())];
                    })}};
    // Each row of the kind table adds one boolean property under the name in isProperty, so a new
    // row brings its own property with no change here. The id is captured by value because the
    // property outlives the loop.
    for (const _CallableKindInfo& kind : _callableKinds)
        attrs.push_back({kind.isProperty, _PyProperty([id = kind.id](h self) {
                             // Both sides are compared as integers, which works because the
                             // members derive from IntEnum.
                             return nb::cast<long long>(nb::int_(self)) == static_cast<long long>(id);
                         })});
    return attrs;
}

// The base is read from the module's own IntEnum attribute, so _BindKitImports must have put it
// there before this runs.
void BindCallableKinds(nb::module_& m_) {
    (void)_BindPyEnum<_EPredefinedCallableID>(m_, {.name = "_EPredefinedCallableID",
                                                   .base = m_.attr("IntEnum"),
                                                   .members = _EnumTable<_EPredefinedCallableID>::entries,
                                                   .attrs = CallableKindAttrs(),
                                                   .unique = true});
}

// The constructor keeps the base's parameters: the host builds objects of this class
// through it (from_callable, and replace() for a bound method).
nb::object Constructor() {
    // The default of return_annotation is read here, while the class is being built, and not at
    // each call. It is the host's empty marker and not None, because None is itself a valid return
    // annotation. The two last parameters are keyword-only, as in the base.
    return _PyMethod(
        "__init__",
        [](h self, h parameters, h returnAnnotation, h validate) {
            (void)_PySignature().attr("__init__")(self, parameters, nb::arg("return_annotation") = returnAnnotation,
                                                  nb::arg("__validate_parameters__") = validate);
        },
        nb::arg("parameters").none() = nb::none(), nb::kw_only(),
        nb::arg("return_annotation").none() = _PySignature().attr("empty"),
        nb::arg("__validate_parameters__").none() = true);
}

// An object whose kind is unset (built outside _CreateInstance) gives the base's
// text: a None here would make the host's repr() and format() of it raise.
nb::object TextOf(h self) {
    // The base's __str__ is called by name on the base class. Taking str() of self instead would
    // come back to this method and never end.
    const nb::object baseText = _PySignature().attr("__str__")(self);
    const std::optional<_EPredefinedCallableID> callableID = _CallableSignature::_CallableIDOf(self);
    if (!callableID)
        return baseText;
    // The phrase takes the compact name of the kind first and the base's text second. The string
    // is handed over with its size, so its length does not depend on a terminating zero.
    const std::string text = _KitText(_EFwPhraseID::eCallableSignature_ToString_01, _CompactName(*callableID), baseText);
    return nb::str(text.c_str(), text.size());
}

// The check is a template argument, so the lambda captures nothing and each wrapped check gets a
// function of its own. The log flag arrives as a plain object and goes through _PyTruth, which
// lets a caller pass None or another object where a bool is meant.
template <bool (*Check)(h, bool)>
_PyAttr KindCheck(const char* name_) {
    return _PyStaticAttr(name_, [](h c, h log) { return Check(c, _PyTruth(log)); }, nb::arg("callable_").none(),
                         nb::arg("bDoLogOnError_").none() = true);
}

// Builds the class on the host's Signature and keeps it in callableSignatureClass for
// _CallableSignatureClass. Every callable_ argument admits None, so None reaches the C++ check
// instead of being refused as a TypeError during argument conversion. CheckSignature takes its
// kind through the enum caster, so _EPredefinedCallableID has to be bound before it can be called.
void BindCallableSignature(nb::module_& m_) {
    using S = _CallableSignature;
    (void)callableSignatureClass.BindOnce(_MakePyClass(
        m_, {.name = "_CallableSignature",
             .bases = nb::make_tuple(_PySignature()),
             .attrs = {
                 {"__init__", Constructor()},
                 {"__str__", _PyMethod("__str__", &TextOf)},
                 _PyStaticAttr("IsCallback", [](h c, h flag) { return S::IsCallback(c, _PyTruth(flag)); },
                               nb::arg("callable_").none(), nb::arg("bCheckOnMethodOrFunc_").none() = true),
                 _PyStaticAttr("IsFunction", &S::IsFunction, nb::arg("callable_").none()),
                 _PyStaticAttr("IsInstanceMethod", &S::IsInstanceMethod, nb::arg("callable_").none()),
                 KindCheck<&S::IsSignatureMatchingRunExecutableCallback>("IsSignatureMatchingRunExecutableCallback"),
                 KindCheck<&S::IsSignatureMatchingSetupExecutableCallback>("IsSignatureMatchingSetupExecutableCallback"),
                 KindCheck<&S::IsSignatureMatchingTearDownExecutableCallback>(
                     "IsSignatureMatchingTearDownExecutableCallback"),
                 KindCheck<&S::IsSignatureMatchingProcessExternalMessageCallback>(
                     "IsSignatureMatchingProcessExternalMessageCallback"),
                 KindCheck<&S::IsSignatureMatchingProcessInternalMessageCallback>(
                     "IsSignatureMatchingProcessInternalMessageCallback"),
                 KindCheck<&S::IsSignatureMatchingXProcessTargetCallback>("IsSignatureMatchingXProcessTargetCallback"),
                 _PyStaticAttr("CheckSignature",
                               [](_EPredefinedCallableID id, h c, h log) { return S::CheckSignature(id, c, _PyTruth(log)); },
                               nb::arg("callableID_"), nb::arg("callable_").none(),
                               nb::arg("bDoLogOnError_").none() = true),
                 _PyStaticAttr("CheckSignatureParamsCount",
                               [](h c, long long count, h tail, h log) {
                                   // Only the count is converted to a number by the binding; both
                                   // flags go through _PyTruth. Logging is off by default here,
                                   // while the checks above that take a log flag have it on.
                                   return S::CheckSignatureParamsCount(c, count, _PyTruth(tail), _PyTruth(log));
                               },
                               nb::arg("callable_").none(), nb::arg("minPosParamsCount_"),
                               nb::arg("bIgnoreTail_").none(), nb::arg("bDoLogOnError_").none() = false),
                 {"callableID", _PyProperty([](h self) -> nb::object {
                      // An object whose kind was never set answers None here, the same case in
                      // which TextOf falls back to the base's text.
                      const std::optional<_EPredefinedCallableID> callableID = S::_CallableIDOf(self);
                      return callableID ? nb::cast(*callableID) : nb::none();
                  })},
             }}));
}

}  // namespace

// The getters return handles, which hold no reference of their own; a caller that keeps the object
// longer must take one. While sigprobe is still loading, a getter is only of use once its ref has
// been bound, as its fallback is to import this same module.
nb::handle _PyIsFunction() { return hostIsFunction.GetOrImport(kSigProbeModule); }
nb::handle _PyIsMethod() { return hostIsMethod.GetOrImport(kSigProbeModule); }
nb::handle _PyParameter() { return hostParameter.GetOrImport(kSigProbeModule); }
nb::handle _PySignature() { return hostSignature.GetOrImport(kSigProbeModule); }
nb::handle _CallableSignatureClass() { return callableSignatureClass.GetOrImport(kSigProbeModule); }

// The steps build on each other: the imports put the host's names on the module, the refs pick
// them up from there, and the two classes then use both. Moving a class ahead of the refs would
// make _PySignature() ask for a module that is still loading.
void _BindSigProbe(nb::module_& m_) {
    // Each entry gives the name on this module, then the host module, then the name inside that
    // module.
    _BindKitImports(m_, {{"auto", "enum", "auto"},
                         {"unique", "enum", "unique"},
                         {"IntEnum", "enum", "IntEnum"},
                         {"_PyIsFunction", "inspect", "isfunction"},
                         {"_PyIsMethod", "inspect", "ismethod"},
                         {"_PyParameter", "inspect", "Parameter"},
                         {"_PySignature", "inspect", "Signature"}});
    (void)hostIsFunction.BindOnce(m_.attr("_PyIsFunction"));
    (void)hostIsMethod.BindOnce(m_.attr("_PyIsMethod"));
    (void)hostParameter.BindOnce(m_.attr("_PyParameter"));
    (void)hostSignature.BindOnce(m_.attr("_PySignature"));
    // The enum reads IntEnum from the module, and the signature class reads the bound
    // hostSignature, so both follow the imports.
    BindCallableKinds(m_);
    BindCallableSignature(m_);
}

}  // namespace velmor
