#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"

#include "velmorrte/support/pykit/checked.hpp"

namespace nb = nanobind;

namespace velmor {

_FwInvocable::_FwInvocable(nb::handle callable_) {
    if (callable_.is_valid() && PyCallable_Check(callable_.ptr()) == 1)
        c_.store(std::make_shared<const nb::object>(nb::borrow(callable_)));
}

nb::object _FwInvocable::Call(nb::handle args_, nb::handle kwargs_) const {
    const std::shared_ptr<const nb::object> callable = c_.load();
    if (!callable)
        return nb::none();
    return _PyChecked(PyObject_Call(callable->ptr(), args_.ptr(), kwargs_.is_valid() ? kwargs_.ptr() : nullptr));
}

}  // namespace velmor
