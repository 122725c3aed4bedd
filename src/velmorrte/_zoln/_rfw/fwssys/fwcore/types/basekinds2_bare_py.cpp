#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bare_py.hpp"

#include "velmorrte/support/pykit/checked.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kBareName = "velmorrte.barefwobject";

struct BareHeld {
    std::shared_ptr<_AbsSlotsObject> obj;
    _FwFaceMaker face;
};

// The holder is the capsule's context as well as its pointer: read without the name's
// text compare that reading the pointer makes.
void BareFree(PyObject* capsule_) {
    delete static_cast<BareHeld*>(PyCapsule_GetContext(capsule_));
}

const BareHeld* BareHeldIn(nb::handle h_) noexcept {
    if (!h_.is_valid() || !PyCapsule_CheckExact(h_.ptr()) || PyCapsule_GetName(h_.ptr()) != kBareName)
        return nullptr;
    return static_cast<const BareHeld*>(PyCapsule_GetContext(h_.ptr()));
}

}  // namespace

nb::object _BareFwObject(std::shared_ptr<_AbsSlotsObject> obj_, _FwFaceMaker face_) {
    auto held = std::make_unique<BareHeld>(BareHeld{std::move(obj_), face_});
    nb::object capsule = _PyChecked(PyCapsule_New(held.get(), kBareName, &BareFree));
    (void)PyCapsule_SetContext(capsule.ptr(), held.release());  // cannot fail: valid capsule; it owns the holder now
    return capsule;
}

const std::shared_ptr<_AbsSlotsObject>* _BareFwObjectIn(nb::handle h_) noexcept {
    const BareHeld* held = BareHeldIn(h_);
    return held != nullptr ? &held->obj : nullptr;
}

nb::object _FwObjectForPython(nb::object elem_) {
    if (const BareHeld* held = BareHeldIn(elem_))
        return held->face(held->obj);
    return elem_;
}

}  // namespace velmor
