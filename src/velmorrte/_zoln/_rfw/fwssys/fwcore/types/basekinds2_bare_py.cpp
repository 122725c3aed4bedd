/*
 * Packs a framework object and the function that makes its Python face into one capsule, and reads
 * it back either as the C++ object or as a newly made face.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_bare_py.hpp"

#include "velmorrte/support/pykit/record_capsule.hpp"

#include <utility>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kBareName = "velmorrte.barefwobject";

struct BareHeld {
    std::shared_ptr<_AbsSlotsObject> obj;
    _FwFaceMaker face;
};

const BareHeld* BareHeldIn(nb::handle h_) noexcept {
    return _PyRecordIn<BareHeld>(h_, kBareName);
}

}  // namespace

nb::object _BareFwObject(std::shared_ptr<_AbsSlotsObject> obj_, _FwFaceMaker face_) {
    return _PyRoomRecordCapsule<&BareHeld::obj>(BareHeld{std::move(obj_), face_}, kBareName);
}

// The answer points into the capsule's own record, so it is valid only while the caller keeps the
// capsule alive.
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
