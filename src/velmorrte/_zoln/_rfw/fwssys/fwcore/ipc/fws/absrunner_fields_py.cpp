#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

#define VELMOR_RBL_FIELD_SLOT_(n) "__" #n,
#define VELMOR_RBL_FIELD_ATTR_(n) "_AbsRunnable__" #n,
constexpr const char* kRblFieldSlots[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_SLOT_)};
constexpr const char* kRblFieldAttrs[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_ATTR_)};
#undef VELMOR_RBL_FIELD_SLOT_
#undef VELMOR_RBL_FIELD_ATTR_

}  // namespace

const char* _RblFieldSlot(_ERblField field_) noexcept { return kRblFieldSlots[static_cast<int>(field_)]; }
const char* _RblFieldAttr(_ERblField field_) noexcept { return kRblFieldAttrs[static_cast<int>(field_)]; }

nb::object _GetField(nb::handle self_, _ERblField field_) {
    nb::object value = _OptionalAttr(self_, _RblFieldAttr(field_));
    return value.is_valid() ? value : nb::none();
}

void _SetField(nb::handle self_, _ERblField field_, nb::handle value_) {
    nb::setattr(self_, _RblFieldAttr(field_), value_);
}

}  // namespace velmor
