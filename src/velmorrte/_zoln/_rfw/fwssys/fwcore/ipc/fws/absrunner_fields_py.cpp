#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_fields_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_slots_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"

#include <iterator>

namespace nb = nanobind;

namespace velmor {
namespace {

#define VELMOR_RBL_FIELD_SLOT_(n) "__" #n,
#define VELMOR_RBL_FIELD_ATTR_(n) "_AbsRunnable__" #n,
constexpr const char* kRblFieldSlots[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_SLOT_)};
constexpr const char* kRblFieldAttrs[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_ATTR_)};
#undef VELMOR_RBL_FIELD_SLOT_
#undef VELMOR_RBL_FIELD_ATTR_

// Read at their place while the instance's class keeps the runnable's own slots: every
// query reads a field, the driving task's many times per message.
#define VELMOR_RBL_FIELD_SLOT_OBJ_(n) _RblDeclaredSlot{kRblFieldAttrs[static_cast<int>(_ERblField::n)], &_AbsRunnableClass},
_RblDeclaredSlot rblFieldSlots[] = {VELMOR_RBL_FIELDS_(VELMOR_RBL_FIELD_SLOT_OBJ_)};
#undef VELMOR_RBL_FIELD_SLOT_OBJ_
static_assert(std::size(rblFieldSlots) == std::size(kRblFieldAttrs));

}  // namespace

const char* _RblFieldSlot(_ERblField field_) noexcept { return kRblFieldSlots[static_cast<int>(field_)]; }
const char* _RblFieldAttr(_ERblField field_) noexcept { return kRblFieldAttrs[static_cast<int>(field_)]; }

nb::object _GetField(nb::handle self_, _ERblField field_) {
    return rblFieldSlots[static_cast<int>(field_)].Get(self_);
}

void _SetField(nb::handle self_, _ERblField field_, nb::handle value_) {
    rblFieldSlots[static_cast<int>(field_)].Set(self_, value_);
}

}  // namespace velmor
