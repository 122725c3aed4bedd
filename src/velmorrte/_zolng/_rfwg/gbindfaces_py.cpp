#include "velmorrte/_zolng/_rfwg/gbindfaces_py.hpp"

#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/names.hpp"

namespace nb = nanobind;

namespace velmor {

nb::object _GbindApiClass(const char* name_) {
    return nb::module_::import_("velmorrte.api").attr(name_);
}

nb::handle _GbindApiClassIn(_PyProcessRef& ref_, const char* name_) {
    return ref_.GetOrBind([name_] { return _GbindApiClass(name_); });
}

nb::object _GbindOverride(nb::handle fn_) {
    return _GbindApiClass("override")(fn_);
}

nb::object _GbindPropOf(nb::handle iface_, const char* name_, nb::handle fget_) {
    const nb::handle propertyType(reinterpret_cast<PyObject*>(&PyProperty_Type));
    const nb::object inherited = nb::getattr(iface_, name_, nb::none());
    if (nb::isinstance(inherited, propertyType))
        return inherited.attr("getter")(fget_);
    return propertyType(fget_);
}

nb::object _GbindSlot(nb::handle self_, const char* slot_) {
    PyObject* value = nullptr;
    if (_PyCheckedStatus(PyObject_GetOptionalAttr(self_.ptr(), _PyName(slot_).ptr(), &value)) == 0)
        return nb::none();
    return nb::steal(value);
}

void _GbindSetSlot(nb::handle self_, const char* slot_, nb::handle value_) {
    _PyCheckedStatus(PyObject_SetAttr(self_.ptr(), _PyName(slot_).ptr(), value_.ptr()));
}

namespace {

template <class Slot>
nb::object TakeSlot(nb::handle self_, const Slot& slot_) {
    nb::object held = _GbindSlot(self_, slot_);
    _GbindSetSlot(self_, slot_, nb::none());
    return held;
}

}  // namespace

nb::object _GbindTakeSlot(nb::handle self_, const char* slot_) { return TakeSlot(self_, slot_); }

nb::object _GbindSlot(nb::handle self_, const _PySlotName& slot_) { return slot_.GetOrNone(self_); }

void _GbindSetSlot(nb::handle self_, const _PySlotName& slot_, nb::handle value_) { slot_.Set(self_, value_); }

nb::object _GbindTakeSlot(nb::handle self_, const _PySlotName& slot_) { return TakeSlot(self_, slot_); }

}  // namespace velmor
