#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/kit_text.hpp"
#include "velmorrte/support/detach_scope.hpp"
#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/text.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

_PyProcessRef currentThreadQuery;

// The value of an integer of the host (or of a subclass) within 64 bits; none otherwise.
std::optional<long long> HostInteger(nb::handle obj_) {
    if (!PyLong_Check(obj_.ptr()))
        return std::nullopt;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(obj_.ptr(), &overflow);
    if (overflow == 0 && !(value == -1 && PyErr_Occurred() != nullptr))
        return value;
    PyErr_Clear();
    return std::nullopt;
}

// A host object kept by a log record. The record may die on any thread, so the
// reference is given back attached; with the interpreter gone it is left as it is.
class _PyLogValue final : public _ForeignLogValue {
public:
    explicit _PyLogValue(nb::handle obj_) : obj_(obj_.ptr()), integer_(HostInteger(obj_)) { obj_.inc_ref(); }
    ~_PyLogValue() override {
        _AttachScope attached;
        if (attached.canRun())
            Py_DECREF(obj_);
    }
    _PyLogValue(const _PyLogValue&) = delete;
    _PyLogValue& operator=(const _PyLogValue&) = delete;

    [[nodiscard]] nb::handle object() const noexcept { return obj_; }

    [[nodiscard]] std::string _Formatted() const override {
        _AttachScope attached;
        return attached.canRun() ? _PyFormatted(obj_) : std::string();
    }

    [[nodiscard]] bool _IsInteger() const override { return PyLong_Check(obj_) != 0; }
    [[nodiscard]] std::optional<long long> _Integer() const override { return integer_; }

    [[nodiscard]] bool _Equals(const _LogValue& other_) const override {
        _AttachScope attached;
        if (!attached.canRun())
            return false;
        const nb::object other = _PyObjectOf(other_);
        return _PyCheckedStatus(PyObject_RichCompareBool(obj_, other.ptr(), Py_EQ)) == 1;
    }

private:
    PyObject* obj_;  // owned
    const std::optional<long long> integer_;  // read once: an integer of the host never changes
};

}  // namespace

_LogValue _LogValueOf(nb::handle obj_) {
    if (obj_.is_none())
        return {};
    // A text is valid UTF-8 from here on: every sink and reader takes it as it is.
    if (std::optional<std::string> text = _PyTextOf(obj_))
        return std::move(*text);
    if (PyLong_CheckExact(obj_.ptr())) {
        if (const std::optional<long long> value = HostInteger(obj_))
            return *value;
    }
    return _ForeignLogValueOf(obj_);
}

std::shared_ptr<const _ForeignLogValue> _ForeignLogValueOf(nb::handle obj_) {
    return std::make_shared<const _PyLogValue>(obj_);
}

nb::object _PyObjectOf(const _LogValue& value_) {
    if (const std::string* text = value_.text())
        return _PyStr(*text);
    if (const long long* i = value_.integer())
        return nb::int_(*i);
    if (const auto* foreign = dynamic_cast<const _PyLogValue*>(value_.foreign()))
        return nb::borrow(foreign->object());
    return nb::none();
}

_LogValue _CurrentThreadName() {
    if (PyThreadState_GetUnchecked() == nullptr)
        return {};  // a thread that never ran Python has no name of the host
    const nb::handle query =
        currentThreadQuery.GetOrBind([] { return nb::module_::import_("threading").attr("current_thread"); });
    return _LogValueOf(_PyChecked(PyObject_CallNoArgs(query.ptr())).attr("name"));
}

}  // namespace velmor
