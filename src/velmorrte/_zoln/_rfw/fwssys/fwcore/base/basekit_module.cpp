// The module basekit: the class _BaseKit, a namespace of static operations.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/basekit.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_imports.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace {

// None for the null object by which C++ says "no result".
nb::object OrNone(nb::object obj_) { return obj_.is_valid() ? std::move(obj_) : nb::none(); }

}  // namespace

// Publishes the static operations of _BaseKit to Python on a class without bases. Flags arrive as
// plain handles and pass through _PyTruth, so a caller may give 1, "" or None where a bool is
// meant. Arguments are marked .none() so that None reaches the C++ checks, which answer or report
// it themselves, instead of being refused by nanobind with a TypeError. Operations that can give a
// null object go through OrNone, because a null result returned to nanobind would count as a
// failed call.
VELMOR_MODULE(basekit, m) {
    using namespace velmor;
    using K = _BaseKit;
    using h = nb::handle;
    // Builds the trailing flag that most operations share, with the default each one chooses. The
    // attribute, range and directory operations default to true, the string tests to false:
    // _ToBool(5) quietly answers False, while _CheckMinRange(None, 0) goes on to report its
    // operand. Changing a default here changes what callers see when they leave the flag out.
    const auto bThrowx = [](bool byDefault_) { return nb::arg("bThrowx_").none() = byDefault_; };
    // The first two entries give a bound name and a module; the third also names an attribute, so
    // datetime in this module is the class, as "from datetime import datetime" would bind it, and
    // not the module of the same name.
    _BindKitImports(m, {{"os", "os"}, {"inspect", "inspect"}, {"datetime", "datetime", "datetime"}});
    (void)_MakePyClass(
        m, {.name = "_BaseKit",
            .bases = nb::tuple(),
            .attrs = {
                _PyStaticAttr("_TypeName", &K::_TypeName, nb::arg("obj_").none()),
                _PyStaticAttr("_IsInstance", [](h o, h c, h t) { return K::_IsInstance(o, c, _PyTruth(t)); },
                              nb::arg("obj_").none(), nb::arg("class_").none(), bThrowx(true)),
                _PyStaticAttr("_GetAttribute",
                              [](h o, h n, h t) { return OrNone(K::_GetAttribute(o, n, _PyTruth(t))); },
                              nb::arg("obj_").none(), nb::arg("attrname_").none(), bThrowx(true)),
                _PyStaticAttr("_GetNumAttributes",
                              [](h o, h n, h t) { return K::_GetNumAttributes(o, n, _PyTruth(t)); },
                              nb::arg("obj_").none(), nb::arg("attrNames_").none(), bThrowx(true)),
                _PyStaticAttr("_CheckRange",
                              [](h v, h lo, h hi, h t) { return K::_CheckRange(v, lo, hi, _PyTruth(t)); },
                              nb::arg("value_").none(), nb::arg("minrange_").none(), nb::arg("maxrange_").none(),
                              bThrowx(true)),
                _PyStaticAttr("_CheckMinRange", [](h v, h lo, h t) { return K::_CheckMinRange(v, lo, _PyTruth(t)); },
                              nb::arg("value_").none(), nb::arg("minrange_").none(), bThrowx(true)),
                _PyStaticAttr("_CheckMaxRange", [](h v, h hi, h t) { return K::_CheckMaxRange(v, hi, _PyTruth(t)); },
                              nb::arg("value_").none(), nb::arg("maxrange_").none(), bThrowx(true)),
                _PyStaticAttr("_MkDir", [](h p, h i, h t) { return K::_MkDir(p, _PyTruth(i), _PyTruth(t)); },
                              nb::arg("dirPath_").none(), nb::arg("ignoreExists_").none() = true, bThrowx(true)),
                _PyStaticAttr("_GetLogFilePath", &K::_GetLogFilePath, nb::arg("filePath_").none() = nb::none()),
                _PyStaticAttr("_GetIndex", &K::_GetIndex, nb::arg("alist_").none(), nb::arg("item_").none()),
                _PyStaticAttr("_GetMaxLen", &K::_GetMaxLen, nb::arg("sequence_").none()),
                _PyStaticAttr("_IsNonEmptyString",
                              [](h o, h s, h t) { return K::_IsNonEmptyString(o, _PyTruth(s), _PyTruth(t)); },
                              nb::arg("obj_").none(), nb::arg("bStripBefore_").none() = true, bThrowx(false)),
                _PyStaticAttr("_IsIdentifier", [](h s, h t) { return K::_IsIdentifier(s, _PyTruth(t)); },
                              nb::arg("str_").none(), bThrowx(false)),
                _PyStaticAttr("_ToBool", [](h s, h t) { return K::_ToBool(s, _PyTruth(t)); },
                              nb::arg("str_").none(), bThrowx(false)),
                _PyStaticAttr("_DeCapialize", [](h s, h t) { return OrNone(K::_DeCapialize(s, _PyTruth(t))); },
                              nb::arg("str_").none(), bThrowx(false)),
                _PyStaticAttr("_ReplaceSubstring",
                              [](h a, h o, h n, h c) { return OrNone(K::_ReplaceSubstring(a, o, n, c)); },
                              nb::arg("astr_").none(), nb::arg("substrOld_").none(), nb::arg("substrNew_").none(),
                              nb::arg("count_").none() = 1),
            }});
}
