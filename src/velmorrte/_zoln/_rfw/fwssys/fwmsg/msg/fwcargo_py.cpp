// The Python class _FwCargo over the C++ container, with its byte form as its pickled state.
#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/msg/fwcargo_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <string>

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;
using C = _FwCargo;

_PyProcessRef cargoClass;

std::shared_ptr<C> CargoOf(h self_) {
    return _FwObjectOrRaise<C>(self_, "_FwCargo");
}

// (skip flag, byte form, extras or None); None for a container without contents.
nb::object StateOf(const C& cargo_) {
    const nb::object d = cargo_.ContentsToRead();
    if (d.is_none())
        return nb::none();
    std::string bytes;
    _FormExtras extras;
    _EncodeCargo(bytes, extras, d);
    return nb::make_tuple(cargo_.isSkippingSerDes(), nb::bytes(bytes.data(), bytes.size()), extras.list());
}

std::shared_ptr<C> CargoOfState(h state_) {
    if (!nb::isinstance<nb::tuple>(state_) || nb::len(state_) != 3 || !nb::isinstance<nb::bytes>(state_[1]))
        return nullptr;
    const nb::bytes raw = nb::borrow<nb::bytes>(state_[1]);
    std::size_t pos = 0;
    std::size_t extraPos = 0;
    nb::object d = _DecodeCargo(std::string_view(raw.c_str(), raw.size()), pos, state_[2], extraPos);
    if (!d.is_valid())
        return nullptr;
    return C::_Adopt(nb::borrow<nb::dict>(d), _PyTruth(state_[0]));
}

void SetState(h self_, h state_) {
    _AttachFwObject(self_, _FwCargoOfStateOrInvalid(state_));
}

template <class Read>
_PyAttr Query(const char* name_, Read read_) {
    return {name_, _PyProperty([read_](h self) { return read_(*CargoOf(self)); })};
}

}  // namespace

nb::object _FwCargoStateOf(const _FwCargo& cargo_) {
    return StateOf(cargo_);
}

std::shared_ptr<_FwCargo> _FwCargoOfStateOrInvalid(nb::handle state_) {
    std::shared_ptr<C> cargo = CargoOfState(state_);
    if (!cargo) {  // no contents, or a damaged form: an invalid container
        cargo = std::make_shared<C>(nb::none(), false);
        (void)cargo->DetachContainer();
    }
    return cargo;
}

nb::handle _FwCargoClass() {
    return cargoClass.GetOrImport(kFwCargoModule);
}

std::shared_ptr<_FwCargo> _FwCargoOf(nb::handle obj_) {
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    return _FwObjectOf<_FwCargo>(obj_);
}

nb::object _PyFwCargoOf(const std::shared_ptr<_FwCargo>& cargo_) {
    return _FaceOf(cargo_, _FwCargoClass());
}

void _BindFwCargo(nb::module_& m_) {
    const auto any = [](const char* name_) { return nb::arg(name_).none(); };
    (void)cargoClass.BindOnce(_MakePyClass(
        m_, {.name = "_FwCargo",
             .bases = nb::make_tuple(_AbsSlotsObjectClass()),
             .attrs = {_CarriedCleanedUpFlag(),
                       {"__init__", _PyMethod(
                                        "__init__",
                                        [](h self, h cont, h bSkip) {
                                            _AttachFwObject(self, std::make_shared<C>(cont, _PyTruth(bSkip)));
                                        },
                                        nb::arg("cont_").none() = nb::none(), nb::arg("bSkipSerDes_").none() = false)},
                       Query("isValidPayload", [](const C& c) { return c.isValidPayload(); }),
                       Query("isMarshalingRequired", [](const C& c) { return c.isMarshalingRequired(); }),
                       Query("isCustomMarshalingRequired", [](const C&) { return C::isCustomMarshalingRequired(); }),
                       Query("numParameters", [](const C& c) { return c.numParameters(); }),
                       Query("container", [](C& c) { return c.container(); }),
                       {"IsIncludingParameter",
                        _PyMethod(
                            "IsIncludingParameter", [](h self, h key) { return CargoOf(self)->IsIncludingParameter(key); },
                            any("paramKey_"))},
                       {"GetParameter", _PyMethod(
                                            "GetParameter", [](h self, h key) { return CargoOf(self)->GetParameter(key); },
                                            any("paramKey_"))},
                       {"AddParameter",
                        _PyMethod(
                            "AddParameter", [](h self, h key, h value) { return CargoOf(self)->AddParameter(key, value); },
                            any("paramKey_"), any("paramValue_"))},
                       {"UpdateContainer", _PyMethod(
                                               "UpdateContainer",
                                               [](h self, h params, h bShallow) {
                                                   return CargoOf(self)->UpdateContainer(params, _PyTruth(bShallow));
                                               },
                                               any("dictParams_"), nb::arg("bShallowCopy_").none() = true)},
                       {"DetachContainer", _PyMethod("DetachContainer", [](h self) { return CargoOf(self)->DetachContainer(); })},
                       _PyStaticAttr(
                           "SerializePayload",
                           [](h payload) -> nb::object {
                               const std::shared_ptr<C> cargo = _FwCargoOf(payload);
                               return cargo ? _PyChecked(PyObject_CallMethod(nb::module_::import_("pickle").ptr(), "dumps",
                                                                             "(Oi)", StateOf(*cargo).ptr(), -1))
                                            : nb::none();
                           },
                           any("payload_")),
                       _PyStaticAttr(
                           "DeserializePayload",
                           [](h dump) -> nb::object {
                               if (!nb::isinstance<nb::bytes>(dump))
                                   return nb::none();
                               nb::object state = nb::module_::import_("pickle").attr("loads")(dump);
                               return _PyFwCargoOf(CargoOfState(state));
                           },
                           any("dump_")),
                       {"__getstate__", _PyMethod("__getstate__", [](h self) { return StateOf(*CargoOf(self)); })},
                       {"__setstate__", _PyMethod("__setstate__", &SetState, nb::arg("state").none())},
                       _PyHookAttr("_CleanUp", [](h self) { CargoOf(self)->_CleanUp(); })}}));
}

}  // namespace velmor
