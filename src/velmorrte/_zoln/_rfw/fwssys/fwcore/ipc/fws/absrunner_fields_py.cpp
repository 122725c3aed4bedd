#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"

#include <iterator>

namespace nb = nanobind;

namespace velmor {
namespace {

#define VELMOR_RBL_FIELD_SLOT_(n) "__" #n,
constexpr const char* kRblFieldSlots[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_SLOT_)};
#undef VELMOR_RBL_FIELD_SLOT_

}  // namespace

// The slots as the class mangles them; every query reads a field, each reached
// through the member its class resolves.
#define VELMOR_RBL_FIELD_ATTR_(n) _PySlotName("_AbsRunnable__" #n),
constinit const _PySlotName _rblFieldAttrs[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_ATTR_)};
#undef VELMOR_RBL_FIELD_ATTR_

const char* _RblFieldSlot(_ERblField field_) noexcept { return kRblFieldSlots[static_cast<int>(field_)]; }
const char* _RblFieldAttr(_ERblField field_) noexcept { return _rblFieldAttrs[static_cast<int>(field_)].text(); }

void _SetField(nb::handle self_, _ERblField field_, nb::handle value_) {
    _rblFieldAttrs[static_cast<int>(field_)].Set(self_, value_);
}

}  // namespace velmor
