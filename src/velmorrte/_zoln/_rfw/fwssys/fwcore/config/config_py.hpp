#pragma once
// The Python faces of the owner-protected configuration objects: classes derived from
// the Python _ProtAbsSlotsObject whose instances carry the C++ object, which alone
// holds the owner pass, the ban and the cleaned-up flag, so C++ and Python callers
// release one and the same object. Everything here needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"

#include <memory>
#include <optional>

namespace velmor {

// The owner pass an object of the host stands for: an integer (a Boolean included)
// that fits; nothing for any other object and for an integer beyond 64 bits.
[[nodiscard]] std::optional<long long> _PyOwnerPass(nanobind::handle ppass_);

// What the object base does with a pass that is no integer: releases obj_ at once,
// through its standard clean-up, and reports VFE_00486.
void _RefuseOwnerPass(_ProtAbsSlotsObject& obj_);

// The attributes that put the protected base's operations over the carried object:
// the cleaned-up flag, CleanUp, CleanUpByOwnerRequest(ppass_), _isCUB and _myPPass.
[[nodiscard]] _PyAttrs _ProtCarrierAttrs();

// The carried object of a configuration's face, as T; a TypeError named after
// className_ when the instance carries none (it never ran its class's __init__).
template <class T>
[[nodiscard]] std::shared_ptr<T> _ConfigOf(nanobind::handle self_, const char* className_) {
    return _FwObjectOrRaise<T>(self_, className_);
}


// The class name a face's text form shows: that of the instance's own class.
[[nodiscard]] std::string _FaceClassName(nanobind::handle self_);

}  // namespace velmor
