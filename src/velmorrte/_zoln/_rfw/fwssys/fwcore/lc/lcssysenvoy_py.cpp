// The Python face of _LcSSysEnvoy. The carried deputy alone holds the owner pass, the
// state and the fields. A deputy made from the host hands each command to the face's
// own _ProcDeputyCmd when a subclass replaces it, passing the configuration as the
// caller gave it, and the request answers the override's answer unchanged.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logconsts_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/enum_table.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

constexpr const char* kEnvoyName = "_LcSSysEnvoy";

constexpr _ModuleImport kEnvoyBoundNames[] = {
    {"_FwIntEnum", modpath::basekinds, "_FwIntEnum"},
    {"_ProtAbsSlotsObject", modpath::basekinds2, "_ProtAbsSlotsObject"},
};

_PyProcessRef envoyClass;

class _PyLcSSysEnvoy final : public _LcSSysEnvoy {
public:
    using _LcSSysEnvoy::_LcSSysEnvoy;

    // For the request that runs on the face now: the configuration as the caller gave it.
    void _Hand(h subsysCfg_) {
        cfg_ = nb::borrow(subsysCfg_);
        answer_ = nb::object();
    }
    // The override's answer of that request (null when none was asked); forgets both.
    [[nodiscard]] nb::object _Take() {
        cfg_ = nb::object();
        return std::exchange(answer_, nb::object());
    }

    bool _ProcDeputyCmd(std::optional<_ELcScope> tgtScope_, std::optional<_EDepInjCmd> dinjCmd_,
                        const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_) override {
        if (!_PyHasOverride(_PyFaceLink(), "_ProcDeputyCmd"))
            return _LcSSysEnvoy::_ProcDeputyCmd(tgtScope_, dinjCmd_, subsysCfg_);
        PyObject* face = _PyFaceLink().AcquireRef();
        if (face == nullptr)
            return _LcSSysEnvoy::_ProcDeputyCmd(tgtScope_, dinjCmd_, subsysCfg_);
        const nb::object self = nb::steal(face);
        const nb::object cfg = cfg_.is_valid() ? cfg_ : nb::object(nb::none());
        answer_ = self.attr("_ProcDeputyCmd")(tgtScope_, dinjCmd_, cfg);
        return _PyTruth(answer_);
    }

private:
    // Set only for the length of one request on the face, which runs in a critical
    // section on the face; empty otherwise, so the deputy drops no reference itself.
    nb::object cfg_;
    nb::object answer_;
};

std::shared_ptr<_LcSSysEnvoy> EnvoyOf(h self_) {
    return _ConfigOf<_LcSSysEnvoy>(self_, kEnvoyName);
}

// Hands the request to the carried deputy: the answer of a replaced _ProcDeputyCmd
// comes back as it was given, every other answer as a Boolean.
nb::object ProcRequest(h self_, h tgtScope_, h srcScope_, h subsysCfg_, h bForceReinject_, h bFinalize_) {
    const std::shared_ptr<_LcSSysEnvoy> envoy = EnvoyOf(self_);
    auto* own = dynamic_cast<_PyLcSSysEnvoy*>(envoy.get());
    struct _Handed {
        _PyLcSSysEnvoy* own;
        ~_Handed() {
            if (own != nullptr)
                (void)own->_Take();
        }
    } handed{own};
    if (own != nullptr)
        own->_Hand(subsysCfg_);
    const bool result = envoy->ProcLcScopeUpdateRequest(_MemberOf<_ELcScope>(tgtScope_), _MemberOf<_ELcScope>(srcScope_),
                                                        _FwObjectOf<_FwSSysConfigBase>(subsysCfg_), _PyTruth(bForceReinject_),
                                                        _PyTruth(bFinalize_));
    nb::object answer = own != nullptr ? own->_Take() : nb::object();
    return answer.is_valid() ? answer : nb::bool_(result);
}

template <class F>
_PyAttr EnvoyProperty(const char* name_, F&& f_) {
    return {name_, _PyProperty([f = std::forward<F>(f_)](h self) { return f(*EnvoyOf(self)); })};
}

template <void (_LcSSysEnvoy::*Set)()>
_PyAttr StateSetter(const char* name_) {
    return {name_, _PyMethod(name_, [](h self) { ((*EnvoyOf(self)).*Set)(); }, _PyLockSelf)};
}

void BindEnvoy(nb::module_& m_) {
    _PyAttrs attrs = _ProtCarrierAttrs();
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    const _PyAttrs own = {
        {"__init__", _PyMethod(
                         "__init__",
                         [](h self, h ppass, h eSSysID, h highestScope) {
                             const std::optional<long long> pass = _PyOwnerPass(ppass);
                             _InitLcSSysEnvoyFace(self, pass, _NewPyLcSSysEnvoy(pass.value_or(0)),
                                                  _MemberOf<_ESubSysID>(eSSysID), _MemberOf<_ELcScope>(highestScope));
                         },
                         any("ppass_"), any("eSSysID_"), any("highestScope_"), _PyLockSelf)},
        EnvoyProperty("isDeputyIdle", [](const _LcSSysEnvoy& e) { return e.isDeputyIdle(); }),
        EnvoyProperty("isDeputyFailed", [](const _LcSSysEnvoy& e) { return e.isDeputyFailed(); }),
        EnvoyProperty("deputyID", [](const _LcSSysEnvoy& e) { return e.deputyID(); }),
        EnvoyProperty("highestScope", [](const _LcSSysEnvoy& e) { return e.highestScope(); }),
        {"ProcLcScopeUpdateRequest",
         _PyMethod("ProcLcScopeUpdateRequest", &ProcRequest, any("tgtScope_"), any("srcScope_"), any("subsysCfg_"),
                   nb::arg("bForceReinject_").none() = false, nb::arg("bFinalize_").none() = false, _PyLockSelf)},
        EnvoyProperty("_deputyState", [](const _LcSSysEnvoy& e) { return e._deputyState(); }),
        _PyHookAttr("_ToString", [](h self) { return EnvoyOf(self)->_LcSSysEnvoy::_ToString(); }),
        _PyHookAttr("_CleanUpByOwnerRequest", [](h self) { EnvoyOf(self)->_LcSSysEnvoy::_CleanUpByOwnerRequest(); }),
        _PyHookAttr("_ProcDeputyCmd", [](h, h, h, h) { return true; }, any("tgtScope_"), any("dinjCmd_"),
                    any("subsysCfg_")),
        StateSetter<&_LcSSysEnvoy::_SetInjected>("_SetInjected"),
        StateSetter<&_LcSSysEnvoy::_SetReInjected>("_SetReInjected"),
        StateSetter<&_LcSSysEnvoy::_SetDeInjected>("_SetDeInjected"),
        StateSetter<&_LcSSysEnvoy::_SetFailed>("_SetFailed")};
    attrs.insert(attrs.end(), own.begin(), own.end());
    const h cls = envoyClass.BindOnce(
        _MakePyClass(m_, {.name = kEnvoyName, .bases = nb::make_tuple(m_.attr("_ProtAbsSlotsObject")), .attrs = std::move(attrs)}));
    const auto state = [](const char* name_, _ELcSSysEnvoyState member_) {
        return _PyAttr{name_, _PyProperty([member_](_ELcSSysEnvoyState self) { return self == member_; })};
    };
    nb::setattr(cls, "_ELcSSysEnvoyState", _BindPyEnum<_ELcSSysEnvoyState>(
        m_, {.name = "_ELcSSysEnvoyState",
             .base = _FwIntEnumClass(),
             .members = _EnumTable<_ELcSSysEnvoyState>::entries,
             .attrs = {state("isIdle", _ELcSSysEnvoyState::eIdle), state("isSSysDFailed", _ELcSSysEnvoyState::eSSysDFailed)},
             .unique = true,
             .qualname = "_LcSSysEnvoy._ELcSSysEnvoyState"}));
}

}  // namespace

nb::handle _LcSSysEnvoyClass() {
    return envoyClass.GetOrImport(kLcSSysEnvoyModule);
}

std::shared_ptr<_LcSSysEnvoy> _NewPyLcSSysEnvoy(long long ppass_) {
    return std::make_shared<_PyLcSSysEnvoy>(ppass_);
}

void _InitLcSSysEnvoyFace(nb::handle self_, std::optional<long long> ppass_, const std::shared_ptr<_LcSSysEnvoy>& envoy_,
                          std::optional<_ESubSysID> eSSysID_, std::optional<_ELcScope> highestScope_) {
    _AttachFwObject(self_, envoy_);
    if (!ppass_) {
        _RefuseOwnerPass(*envoy_);
        return;
    }
    envoy_->_Construct(eSSysID_, highestScope_);
}

void _BindLcSSysEnvoy(nb::module_& m_) {
    _BindModuleImports(m_, kEnvoyBoundNames);
    BindEnvoy(m_);
}

}  // namespace velmor
