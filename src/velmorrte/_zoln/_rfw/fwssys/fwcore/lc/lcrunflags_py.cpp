// The Python classes of the run state and of its query interface.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcrunflags_py.hpp"

#include <nanobind/stl/optional.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines_py.hpp"
#include "velmorrte/module_paths.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/enums.hpp"
#include "velmorrte/support/pykit/objects.hpp"

VELMOR_PY_ENUM_CASTER(velmor::_HCLZK)

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr _ModuleImport kIfBoundNames[] = {
    {"_ELcSDRequest", modpath::lcdelegatedefines, "_ELcSDRequest"},
};

constexpr _ModuleImport kLcrunflagsBoundNames[] = {
    {"IntFlag", "enum", "IntFlag"},
    {"unique", "enum", "unique"},
    {"_PyRLock", "threading", "RLock"},
    {"_CommonDefines", modpath::basekinds, "_CommonDefines"},
    {"_EBitMask", modpath::basekinds2, "_EBitMask"},
    {"_HCSLZ", modpath::iflcrunflags, "_HCSLZ"},
    {"_ELcSDRequest", modpath::lcdelegatedefines, "_ELcSDRequest"},
};

// The Python face of the registered run state; kept for the process, as the object is.
_PyProcessRef sgltnFace;
_PyProcessRef hclzClass;

constexpr const char* kBoolQueries[] = {"_HMLZAA", "_HMLZAB", "_HMLZAC", "_HMLZAD", "_HMLZAE",
                                        "_HMLZAF", "_HMLZAG", "_HMLZAH", "_HMLZAJ"};

std::shared_ptr<_HCLZ> RunStateOrRaise(h self_) {
    std::shared_ptr<_HCLZ> rs = _RunStateOf(self_);
    if (!rs)
        throw nb::type_error("_HCLZ: the object was never initialised");
    return rs;
}

_PyAttr Query(const char* name_, bool (_HCLZ::*query_)() const) {
    return {name_, _PyMethod(name_, [query_](h self) { return ((*RunStateOrRaise(self)).*query_)(); })};
}

// The face of the registered C++ object: the instance that registered it or, when C++
// registered it first, a new instance carrying it.
nb::object RegisteredFace() {
    const std::shared_ptr<_HCLZ> rs = _HCLZ::_HMLZBA();
    h face = sgltnFace.Get();
    if (!face.is_valid()) {
        nb::object fresh = hclzClass.Get().attr("__new__")(hclzClass.Get());
        _AttachCpp<_HCLZ>(fresh, rs);
        face = sgltnFace.BindOnce(fresh);
    }
    return nb::borrow(face);
}

}  // namespace

nb::object _RunStateFace(const std::shared_ptr<_HCLZ>& rs_) {
    if (!rs_)
        return nb::none();
    (void)nb::module_::import_(kLcRunFlagsModule);  // binds the class
    if (rs_ == _HCLZ::_HMLZBA())
        return RegisteredFace();
    nb::object face = hclzClass.Get().attr("__new__")(hclzClass.Get());
    _AttachCpp<_HCLZ>(face, rs_);
    return face;
}

std::shared_ptr<_HCLZ> _RunStateOf(nb::handle obj_) noexcept {
    return obj_.is_valid() ? _CppOf<_HCLZ>(obj_) : nullptr;
}

void _BindIfLcRunFlags(nb::module_& m_) {
    _BindModuleImports(m_, kIfBoundNames);
    _PyAttrs attrs = {{"__init__", _PyMethod("__init__", [](h) {})}};
    for (const char* name : kBoolQueries)
        attrs.push_back({name, _PyMethod(name, [](h) { return false; })});
    attrs.push_back({"_HMLZAK", _PyMethod("_HMLZAK", [](h) { return nb::none(); })});
    (void)_MakePyClass(m_, {.name = "_HCSLZ", .bases = nb::tuple(), .attrs = std::move(attrs), .slots = nb::tuple()});
}

void _BindLcRunFlags(nb::module_& m_) {
    _BindModuleImports(m_, kLcrunflagsBoundNames);
    const auto flag = [](const char* name_) { return nb::arg(name_).none() = nb::bool_(false); };
    nb::handle cls = hclzClass.BindOnce(_MakePyClass(
        m_, {.name = "_HCLZ",
             .bases = nb::make_tuple(m_.attr("_HCSLZ")),
             .attrs = {{"__init__", _PyMethod("__init__",
                                              [](h self) {
                                                  std::shared_ptr<_HCLZ> rs = _HCLZ::_Create();
                                                  const bool registered = _HCLZ::_HMLZBA() == rs;
                                                  _AttachCpp<_HCLZ>(self, std::move(rs));
                                                  if (registered)
                                                      (void)sgltnFace.BindOnce(self);
                                              })},
                       {"__str__", _PyMethod("__str__", [](h) { return nb::str(""); })},
                       Query("_HMLZAA", &_HCLZ::_HMLZAA),
                       Query("_HMLZAB", &_HCLZ::_HMLZAB),
                       Query("_HMLZAC", &_HCLZ::_HMLZAC),
                       Query("_HMLZAD", &_HCLZ::_HMLZAD),
                       Query("_HMLZAE", &_HCLZ::_HMLZAE),
                       Query("_HMLZAF", &_HCLZ::_HMLZAF),
                       Query("_HMLZAG", &_HCLZ::_HMLZAG),
                       Query("_HMLZAH", &_HCLZ::_HMLZAH),
                       Query("_HMLZAJ", &_HCLZ::_HMLZAJ),
                       {"_HMLZAK", _PyMethod("_HMLZAK", [](h self) { return RunStateOrRaise(self)->_HMLZAK(); })},
                       Query("_HMLZBB", &_HCLZ::_HMLZBB),
                       _PyStaticAttr("_HMLZBA", [] { return RegisteredFace(); }),
                       {"_HMLZBC", _PyMethod(
                                       "_HMLZBC",
                                       [](h self, h bFailure, h bFwssmEnabled, h bFwssmExpired, h bCsdsEnabled,
                                          h bCsdsStopped, h sdPhase, h bSDByMR) {
                                           _HCLZWrite w{.bFailure_ = _PyTruth(bFailure),
                                                        .bFwssmEnabled_ = _PyTruth(bFwssmEnabled),
                                                        .bFwssmExpired_ = _PyTruth(bFwssmExpired),
                                                        .bCsdsEnabled_ = _PyTruth(bCsdsEnabled),
                                                        .bCsdsStopped_ = _PyTruth(bCsdsStopped),
                                                        .bSDByMR = _PyTruth(bSDByMR)};
                                           // Only a shutdown request can be a phase: anything else keeps the phase.
                                           _ELcSDRequest phase{};
                                           if (!sdPhase.is_none() && nb::try_cast(sdPhase, phase, false))
                                               w.sdPhase_ = phase;
                                           RunStateOrRaise(self)->_HMLZBC(w);
                                       },
                                       flag("bFailure_"), flag("bFwssmEnabled_"), flag("bFwssmExpired_"),
                                       flag("bCsdsEnabled_"), flag("bCsdsStopped_"), nb::arg("sdPhase_").none() = nb::none(),
                                       nb::arg("bSDByMR").none() = nb::bool_(true))}},
             .slots = {}}));
    nb::object flags = _BindPyEnum<_HCLZK>(m_, {.name = "_HCLZK",
                                                .base = m_.attr("IntFlag"),
                                                .members = _EnumTable<_HCLZK>::entries,
                                                .unique = true,
                                                .qualname = "_HCLZ._HCLZK"});
    nb::setattr(cls, "_HCLZK", flags);
}

}  // namespace velmor
