#pragma once
// A framework object handed through a queue of Python references to a reader in C++: held
// by a bare capsule, without the instance and carrier of its Python face, which is made
// only when Python takes the object from the queue. Immutable once made; any thread,
// attached.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <memory>

namespace velmor {

// Makes the Python face of the object a bare capsule holds.
using _FwFaceMaker = nanobind::object (*)(const std::shared_ptr<_AbsSlotsObject>& obj_);

// A bare capsule holding obj_, whose face face_ makes.
[[nodiscard]] nanobind::object _BareFwObject(std::shared_ptr<_AbsSlotsObject> obj_, _FwFaceMaker face_);
// The object held when h_ is such a capsule, told by the very name pointer it was made
// with; null for anything else.
[[nodiscard]] const std::shared_ptr<_AbsSlotsObject>* _BareFwObjectIn(nanobind::handle h_) noexcept;
// What Python gets for an element taken from such a queue: the face of a bare capsule's
// object, made now; anything else as it is.
[[nodiscard]] nanobind::object _FwObjectForPython(nanobind::object elem_);

}  // namespace velmor
