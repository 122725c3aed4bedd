/*
 * Puts the release operations of an owner-protected C++ object onto the Python face that carries
 * it. The bound operations reach that object through Carried, and a pass given by Python goes
 * through _PyOwnerPass before it can get to CleanUpByOwnerRequest.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/config_py.hpp"

#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>

#include "velmorrte/support/pykit/checked.hpp"

namespace nb = nanobind;

namespace velmor {

std::optional<long long> _PyOwnerPass(nb::handle ppass_) {
    if (!PyLong_Check(ppass_.ptr()))
        return std::nullopt;
    int overflow = 0;
    // Overflow is flagged rather than raised, so 2**63 ends as nullopt with no Python error
    // pending.
    const long long value = PyLong_AsLongLongAndOverflow(ppass_.ptr(), &overflow);
    if (overflow != 0)
        return std::nullopt;
    // -1 is both a legal pass and the failure value; only a pending Python error tells the two
    // apart.
    if (value == -1 && PyErr_Occurred() != nullptr)
        throw nb::python_error();
    return value;
}

void _RefuseOwnerPass(_ProtAbsSlotsObject& obj_) {
    obj_._DropOwnerPass();
    _AOCommon::CleanUp(obj_);
    vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00486);
}

namespace {

std::shared_ptr<_ProtAbsSlotsObject> Carried(nb::handle self_) {
    return _FwObjectOrRaise<_ProtAbsSlotsObject>(self_, nb::cast<std::string>(nb::type_name(self_.type())).c_str());
}

}  // namespace

_PyAttrs _ProtCarrierAttrs() {
    using h = nb::handle;
    return {_CarriedCleanedUpFlag(),
            {"CleanUp", _PyMethod("CleanUp", [](h self) { Carried(self)->CleanUp(); }, _PyLockSelf)},
            {"CleanUpByOwnerRequest", _PyMethod(
                                          "CleanUpByOwnerRequest",
                                          [](h self, h ppass) {
                                              // The binding lets None through; like a string it
                                              // yields no pass, and the call returns without
                                              // looking up the carried object.
                                              const std::optional<long long> pass = _PyOwnerPass(ppass);
                                              if (pass)  // no other object can be the pass
                                                  Carried(self)->CleanUpByOwnerRequest(pass);
                                          },
                                          nb::arg("ppass_").none(), _PyLockSelf)},
            {"_isCUB", _PyProperty([](h self) { return Carried(self)->_isCUB(); })},
            {"_myPPass", _PyProperty([](h self) { return Carried(self)->_myPPass(); })}};
}

std::string _FaceClassName(nb::handle self_) {
    return nb::cast<std::string>(self_.type().attr("__name__"));
}

}  // namespace velmor
