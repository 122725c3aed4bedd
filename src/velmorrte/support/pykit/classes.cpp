#include "velmorrte/support/pykit/classes.hpp"

#include "velmorrte/support/pykit/names.hpp"
#include "velmorrte/support/pykit/objects.hpp"
#include "velmorrte/support/pykit/slots.hpp"
#include "velmorrte/support/pykit/type_cache.hpp"

#include <atomic>
#include <cstring>
#include <optional>

namespace nb = nanobind;

namespace velmor {

namespace detail {
// Every carrier class has the slot: a message's way alone reads it on some twenty.
constinit const _PyWideSlotName<64> cppSlot(kCppSlot);
}  // namespace detail

namespace {

// The one C++ finalizer body and the `__del__` function that names it; both set before
// any class names the function.
void (*finalizerBody)(nb::handle) = nullptr;
bool finalizerNothingForCarriers = false;
PyObject* finalizerFn = nullptr;

// Whether the dying self_ carries a C++ object, told by its known member alone: the host
// may finalize with an exception pending, which a general read must not meet, and a dying
// object is reached by no other thread. A message's path finalizes two carriers.
bool DyingCarrier(PyObject* self_) noexcept {
    const std::optional<PyObject*> carrier = detail::cppSlot.PeekUnshared(self_);
    return carrier && *carrier != nullptr && detail::_IsCarrier(*carrier);
}

void RunFinalizerBody(PyObject* self_) {
    if (finalizerNothingForCarriers && DyingCarrier(self_))
        return;
    PyObject* pending = PyErr_GetRaisedException();  // a finalizer leaves the current exception as it was
    try {
        finalizerBody(self_);
    } catch (nb::python_error& e) {
        e.restore();
        PyErr_WriteUnraisable(self_);
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        PyErr_WriteUnraisable(self_);
    }
    PyErr_SetRaisedException(pending);
}

// A new class whose `__del__` is the C++ body's gets the body as its finalizer: the host
// gives it back its own finalizer when the class or a base is given another `__del__`.
void TakeFinalizerBody(nb::handle cls_) {
    auto* type = reinterpret_cast<PyTypeObject*>(cls_.ptr());
    if (finalizerFn == nullptr || !PyType_Check(cls_.ptr()))
        return;
    PyObject* del = _PyType_LookupRef(type, _PyName("__del__").ptr());
    if (del == finalizerFn)
        type->tp_finalize = &RunFinalizerBody;
    Py_XDECREF(del);
}

}  // namespace

_PyAttr _PyFinalizerAttr(void (*body_)(nb::handle), bool bNothingForCarriers_) {
    if (finalizerFn != nullptr && body_ != finalizerBody)
        return {"__del__", _PyMethod("__del__", body_)};  // another body: called through the host
    // One function for every class that names the body, so that each is known by it.
    if (finalizerFn == nullptr) {
        finalizerBody = body_;
        finalizerNothingForCarriers = bNothingForCarriers_;
        finalizerFn = _PyMethod("__del__", body_).release().ptr();  // kept for the process
    }
    return {"__del__", nb::borrow(finalizerFn)};
}

nb::object _MakePyClass(nb::handle m_, const _PyClassSpec& spec_) {
    const char* qualname = spec_.qualname != nullptr ? spec_.qualname : spec_.name;
    return _PyCachedType(m_, qualname, [&] {
        nb::dict ns;
        ns["__module__"] = m_.attr("__name__");
        ns["__qualname__"] = qualname;
        if (!spec_.slots.is_valid())
            ns["__slots__"] = nb::make_tuple(detail::kCppSlot);
        else if (!spec_.slots.is_none())
            ns["__slots__"] = spec_.slots;
        if (spec_.doc != nullptr)
            ns["__doc__"] = spec_.doc;
        _FillNamespace(ns, spec_.attrs);
        // type() picks the most derived metaclass of the bases (ABCMeta for an ABC).
        nb::handle meta = spec_.metaclass.is_valid() ? spec_.metaclass : reinterpret_cast<PyObject*>(&PyType_Type);
        nb::object cls = meta(spec_.name, spec_.bases, ns);
        TakeFinalizerBody(cls);
        return cls;
    });
}

namespace detail {

namespace {

// A carrier: what it holds is read by its layout, without a call into the host, and
// none is made but by _StoreCarrier (the type refuses instantiation), so a box of the
// type always holds a live holder. Its fields are set once, before it is shared.
struct CarrierBox {
    PyObject_HEAD
    _CarrierHead* holder;
    const char* typeName;
    _CarrierGc gc;
};

CarrierBox* BoxOf(PyObject* carrier_) noexcept {
    return reinterpret_cast<CarrierBox*>(carrier_);
}

void DeallocCarrier(PyObject* self_) {
    PyTypeObject* type = Py_TYPE(self_);
    PyObject_GC_UnTrack(self_);
    _CarrierHead* holder = BoxOf(self_)->holder;
    holder->deleteHolder(holder);
    PyObject_GC_Del(self_);
    Py_DECREF(type);
}

int TraverseCarrier(PyObject* self_, visitproc visit, void* arg) {  // named as Py_VISIT reads them
    Py_VISIT(Py_TYPE(self_));
    const _CarrierGc& gc = BoxOf(self_)->gc;
    return gc.traverse != nullptr ? gc.traverse(self_, visit, arg) : 0;
}

int ClearCarrier(PyObject* self_) {
    const _CarrierGc& gc = BoxOf(self_)->gc;
    return gc.clear != nullptr ? gc.clear(self_) : 0;
}

// Made on first use and kept for the process; read on every carrier's read.
std::atomic<PyTypeObject*> carrierType{nullptr};

// The carrier type, or null with the error set. Two threads making it at once keep the
// first one published, before either makes a carrier of its own.
PyTypeObject* CarrierType() noexcept {
    if (PyTypeObject* known = carrierType.load(std::memory_order_acquire))
        return known;
    static PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&DeallocCarrier)},
                                  {Py_tp_traverse, reinterpret_cast<void*>(&TraverseCarrier)},
                                  {Py_tp_clear, reinterpret_cast<void*>(&ClearCarrier)},
                                  {0, nullptr}};
    static PyType_Spec spec = {"velmorrte._Carrier", sizeof(CarrierBox), 0,
                               Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION |
                                   Py_TPFLAGS_IMMUTABLETYPE,
                               slots};
    auto* made = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    if (made == nullptr)
        return nullptr;
    PyTypeObject* known = nullptr;
    if (carrierType.compare_exchange_strong(known, made, std::memory_order_acq_rel))
        return made;  // kept for the process
    Py_DECREF(made);
    return known;
}

// The carrier in the instance's slot, or a null object.
nb::object SlotCarrier(nb::handle self_) noexcept {
    nb::object carrier;
    try {
        carrier = cppSlot.Get(self_);
    } catch (const nb::python_error&) {
        return {};  // an unreadable slot carries nothing
    }
    if (!carrier.is_valid() || !_IsCarrier(carrier.ptr()))
        return {};
    return carrier;  // moved: the conditional's form would copy it, a count taken and dropped per read
}

}  // namespace

void _StoreCarrier(nb::handle self_, _CarrierHead* holder_, const char* typeName_, const _CarrierGc& gc_) {
    PyTypeObject* type = CarrierType();
    CarrierBox* box = type != nullptr ? PyObject_GC_New(CarrierBox, type) : nullptr;
    if (box == nullptr) {
        holder_->deleteHolder(holder_);
        throw nb::python_error();
    }
    box->holder = holder_;
    box->typeName = typeName_;
    box->gc = gc_;
    if (gc_.traverse != nullptr)
        PyObject_GC_Track(box);
    cppSlot.Set(self_, nb::steal(reinterpret_cast<PyObject*>(box)));
}

bool _IsCarrier(PyObject* obj_) noexcept {
    // No carrier exists before the type does, so a null type matches nothing.
    return Py_TYPE(obj_) == carrierType.load(std::memory_order_acquire);
}

_CarrierHead* _HolderIn(PyObject* carrier_) noexcept {
    return BoxOf(carrier_)->holder;
}

nb::object _LoadCarrier(nb::handle self_, const char* typeName_, _CarrierHead*& holder_) noexcept {
    nb::object carrier = SlotCarrier(self_);
    if (!carrier.is_valid())
        return {};
    const CarrierBox* box = BoxOf(carrier.ptr());
    // The same type's name is mostly the very same text; another library's copy compares equal.
    if (box->typeName != typeName_ && std::strcmp(box->typeName, typeName_) != 0)
        return {};
    holder_ = box->holder;
    return carrier;  // moved, as above
}

}  // namespace detail

bool _CarriesCpp(nb::handle self_) noexcept {
    return detail::SlotCarrier(self_).is_valid();
}

}  // namespace velmor
