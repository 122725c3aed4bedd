/*
 * Classifies a Python callable, stores it with its source object and a name for messages, and
 * calls it until clean-up. The constructor settles the kind and the name, which outlast clean-up,
 * while the callable and its source sit behind one atomic shared pointer. Methods that need them
 * load a copy of that pointer first, so a call under way keeps its callable alive when _CleanUp
 * empties the pointer. A null pointer is what makes an invocable invalid.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/fwinvocable.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/assys/ifs/ifroutebroker.hpp"

#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {

namespace {

// A built-in function bound to a module (print) counts as a function; one bound to
// another object ([].append) as that object's method.
bool FwinvIsModuleBound(PyObject* self_) {
    return self_ == nullptr || PyModule_Check(self_);
}

_EFwInvocableSpec FwinvSpecOf(nb::handle callable_, nb::object& source_) {
    PyObject* c = callable_.ptr();
    // The callable counts as its own source unless a method branch below puts the bound object in
    // its place.
    source_ = nb::borrow(callable_);
    if (PyFunction_Check(c))
        return _EFwInvocableSpec::eFunction;
    if (PyMethod_Check(c)) {
        source_ = nb::borrow(PyMethod_GET_SELF(c));
        return _EFwInvocableSpec::eInstanceMethod;
    }
    if (PyCFunction_Check(c)) {
        PyObject* self = PyCFunction_GET_SELF(c);
        if (FwinvIsModuleBound(self))
            return _EFwInvocableSpec::eFunction;
        source_ = nb::borrow(self);
        return _EFwInvocableSpec::eInstanceMethod;
    }
    // Classes are callable too; without this test they would pass for callable instances.
    if (PyType_Check(c))
        return _EFwInvocableSpec::eUnsupported;
    return _EFwInvocableSpec::eCallableInstance;
}

std::string FwinvNameOf(nb::handle callable_, _EFwInvocableSpec spec_) {
    if (spec_ == _EFwInvocableSpec::eCallableInstance)
        return "__call__";
    nb::object name = nb::steal(PyObject_GetAttrString(callable_.ptr(), "__qualname__"));
    if (!name.is_valid()) {
        // The failed lookup leaves an error set, which must go before further Python calls. The
        // name of the callable's type then serves instead.
        PyErr_Clear();
        name = nb::str(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(callable_.ptr()))).attr("__qualname__"));
    }
    const std::optional<std::string_view> text = _PyUtf8Of(name);
    return text ? std::string(*text) : std::string();
}

}  // namespace

_FwInvocable::_FwInvocable(nb::handle callable_) {
    // None ends here as well, since it is not callable. A class passes: it is held and valid
    // although its kind is eUnsupported.
    if (!callable_.is_valid() || PyCallable_Check(callable_.ptr()) != 1)
        return;
    nb::object source;
    spec_ = FwinvSpecOf(callable_, source);
    name_ = FwinvNameOf(callable_, spec_);
    c_.store(std::make_shared<const Held>(Held{nb::borrow(callable_), std::move(source)}));
}

nb::object _FwInvocable::Call(nb::handle args_, nb::handle kwargs_) const {
    const std::shared_ptr<const Held> held = c_.load();
    if (!held)
        return nb::none();
    // PyObject_Call takes a null pointer for "no keywords", so the default empty handle is
    // translated.
    return _PyChecked(PyObject_Call(held->callable.ptr(), args_.ptr(), kwargs_.is_valid() ? kwargs_.ptr() : nullptr));
}

nb::object _FwInvocable::_callbackFunction() const {
    const std::shared_ptr<const Held> held = c_.load();
    return held ? held->callable : nb::none();
}

nb::object _FwInvocable::ifsoruce() const {
    const std::shared_ptr<const Held> held = c_.load();
    return held ? held->source : nb::none();
}

std::shared_ptr<_FwInvocable> _FwInvocable::CreateInstance(nb::handle obj_, std::optional<std::string_view> methodName_) {
    if (!methodName_)
        return CreateInstance(obj_);
    if (!obj_.is_valid() || obj_.is_none())
        return nullptr;
    const nb::str name(methodName_->data(), methodName_->size());
    // For a method the lookup gives a bound method, so the new invocable's source is the object it
    // is bound to, normally obj_.
    nb::object method = nb::steal(PyObject_GetAttr(obj_.ptr(), name.ptr()));
    if (!method.is_valid()) {
        // A lookup that fails as an interrupt is no missing method.
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || PyErr_ExceptionMatches(PyExc_SystemExit))
            throw nb::python_error();
        PyErr_Clear();
        return nullptr;
    }
    return CreateInstance(method);
}

void _FwInvocable::_CleanUp() {
    // Drops only this object's share; a Call that has already loaded the pointer finishes with the
    // callable intact.
    c_.store(nullptr);
    _DispAgentEnds::Note();  // a callback target that calls it is no longer valid
}

}  // namespace velmor
