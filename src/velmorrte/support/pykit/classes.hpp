#pragma once
// Python classes with Python bases (an ABC of the API package, say) whose methods
// and properties are C++ functions, and whose instances may carry a C++ object.
#include <nanobind/nanobind.h>

#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/face.hpp"
#include "velmorrte/support/pykit/traversed.hpp"

#include <atomic>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>

namespace velmor {

struct _PyClassSpec {
    const char* name;
    nanobind::tuple bases;        // may be empty: then object
    _PyAttrs attrs = {};
    const char* doc = nullptr;
    // "Outer.Name" for a class nested in Outer: then it is not set on the module.
    const char* qualname = nullptr;
    // Null: the one slot that carries the C++ object. None: no __slots__, so instances
    // keep an attribute dictionary (which can hold the carrier too). Else the
    // sequence of slot names, as a class statement gives them.
    nanobind::object slots = {};
    nanobind::handle metaclass = {};  // null: the one its bases call for
};

// Creates (or finds, when created before) the class and sets it on m_ unless it is
// nested. By default the class gets a slot for the C++ object.
nanobind::object _MakePyClass(nanobind::handle m_, const _PyClassSpec& spec_);

// The `__del__` of a class whose finalizer is C++ (one body per process). A class made
// by _MakePyClass whose `__del__` is this one has the host run body_ as its finalizer
// without a call through Python; a class that defines or is given a `__del__` of its own
// has the host call that, as for any class. What body_ raises is reported as unraisable.
// With bNothingForCarriers_ (body_ does nothing for an instance that carries a C++ object)
// the host's finalizer lets such an instance go without running body_.
_PyAttr _PyFinalizerAttr(void (*body_)(nanobind::handle), bool bNothingForCarriers_ = false);

namespace detail {
inline constexpr const char* kCppSlot = "_vmcpp";
// How the collector walks and clears a carrier; none for a carrier it need not see.
struct _CarrierGc {
    traverseproc traverse = nullptr;
    inquiry clear = nullptr;
};
// What a holder stored by _StoreCarrier begins with: how it is freed.
struct _CarrierHead {
    void (*deleteHolder)(_CarrierHead*);
};
// Stores a carrier (a box of a type only this library makes, knowing the carried type's
// name) in the instance's slot; it owns holder_ from the call on and frees it with
// holder_->deleteHolder, also on failure. With gc_ the collector tracks the carrier and
// walks it with gc_.
void _StoreCarrier(nanobind::handle self_, _CarrierHead* holder_, const char* typeName_, const _CarrierGc& gc_ = {});
// The carrier stored under typeName_ with its holder, or a null object (no carrier,
// another type). Holding the carrier keeps the holder alive while it is read, even
// when another thread replaces the carrier meanwhile.
[[nodiscard]] nanobind::object _LoadCarrier(nanobind::handle self_, const char* typeName_, _CarrierHead*& holder_) noexcept;
// Whether obj_ is a carrier that _StoreCarrier made.
[[nodiscard]] bool _IsCarrier(PyObject* obj_) noexcept;
// The holder in a carrier that _StoreCarrier made.
[[nodiscard]] _CarrierHead* _HolderIn(PyObject* carrier_) noexcept;

// What a carrier holds: the object and, for objects with a face, the face it binds.
template <class T>
struct _Carried : _CarrierHead {
    std::shared_ptr<T> obj;
};

// Frees a _Carried<T>, first unbinding the face its object knows through it.
template <class T>
void _DeleteCarried(_CarrierHead* holder_) noexcept {
    auto* carried = static_cast<_Carried<T>*>(holder_);
    if constexpr (std::is_base_of_v<_PyFaced, T>) {
        if (carried->obj)
            carried->obj->_PyFaceLink().Unbind(carried);
    }
    delete carried;
}

// Frees a _Carried<T> made in its object's room: the object is let go only after the
// room is given back, since the room is part of it.
template <class T>
void _VacateCarried(_CarrierHead* holder_) noexcept {
    auto* carried = static_cast<_Carried<T>*>(holder_);
    const std::shared_ptr<T> obj = std::move(carried->obj);
    obj->_PyFaceLink().Unbind(carried);
    carried->~_Carried<T>();
    obj->_PyCarrierRoomLink().Give();
}

// A new _Carried<T> for obj_: in the object's room when it is free (a faced object
// mostly has one carrier, and a message's path attaches two), else allocated.
template <class T>
[[nodiscard]] _Carried<T>* _NewCarried(std::shared_ptr<T> obj_) {
    if constexpr (std::is_base_of_v<_PyFaced, T>) {
        static_assert(sizeof(_Carried<T>) <= _PyCarrierRoom::kSize && alignof(_Carried<T>) <= alignof(void*));
        if (obj_) {
            if (void* room = obj_->_PyCarrierRoomLink().Take())
                return new (room) _Carried<T>{{&_VacateCarried<T>}, std::move(obj_)};
        }
    }
    return new _Carried<T>{{&_DeleteCarried<T>}, std::move(obj_)};
}

// The traversed object in a carrier made for a _Carried<T> whose object is one.
template <class T>
_PyTraversed& _TraversedIn(PyObject* carrier_) noexcept {
    auto* carried = static_cast<_Carried<T>*>(_HolderIn(carrier_));
    return dynamic_cast<_PyTraversed&>(*carried->obj);
}

// The collector's way through the carrier of obj_: only an object that owns Python
// references declares it, so every other carrier stays out of the collector's work.
template <class T>
[[nodiscard]] _CarrierGc _CarrierGcOf(const T* obj_) noexcept {
    if constexpr (std::is_polymorphic_v<T> && !(std::is_final_v<T> && !std::is_base_of_v<_PyTraversed, T>)) {
        // A message and its queue entry attach a carrier each: the classes found lately to
        // own no references are told by their type alone, without the failing cast's walk.
        static std::atomic<const std::type_info*> untraversed[4];
        static std::atomic<unsigned> nextUntraversed{0};
        const std::type_info* dynamicType = obj_ != nullptr ? &typeid(*obj_) : nullptr;
        for (const std::atomic<const std::type_info*>& known : untraversed)
            if (dynamicType != nullptr && dynamicType == known.load(std::memory_order_relaxed))
                return {};
        if (dynamic_cast<const _PyTraversed*>(obj_) != nullptr)
            return {[](PyObject* c, visitproc visit, void* arg) { return _TraversedIn<T>(c)._PyTraverse(visit, arg); },
                    [](PyObject* c) {
                        _TraversedIn<T>(c)._PyClear();
                        return 0;
                    }};
        if (dynamicType != nullptr)
            untraversed[nextUntraversed.fetch_add(1, std::memory_order_relaxed) % std::size(untraversed)].store(
                dynamicType, std::memory_order_relaxed);
    }
    return {};
}
}  // namespace detail

// Lets the instance carry obj_; replaces what it carried before. An object with a
// face (a _PyFaced) knows the instance as its face while the instance carries it.
template <class T>
void _AttachCpp(nanobind::handle self_, std::shared_ptr<T> obj_) {
    auto* holder = detail::_NewCarried(std::move(obj_));
    if constexpr (std::is_base_of_v<_PyFaced, T>) {
        if (holder->obj)
            holder->obj->_PyFaceLink().Bind(self_.ptr(), holder);
    }
    detail::_StoreCarrier(self_, holder, typeid(T).name(), detail::_CarrierGcOf(holder->obj.get()));
}

// Whether the instance carries a C++ object, of whatever type.
[[nodiscard]] bool _CarriesCpp(nanobind::handle self_) noexcept;

// The C++ object the instance carries, or null when it carries none of type T.
template <class T>
[[nodiscard]] std::shared_ptr<T> _CppOf(nanobind::handle self_) noexcept {
    detail::_CarrierHead* holder = nullptr;
    const nanobind::object carrier = detail::_LoadCarrier(self_, typeid(T).name(), holder);
    return carrier.is_valid() ? static_cast<detail::_Carried<T>*>(holder)->obj : nullptr;  // copied while held
}

// The same without a count of the object taken: carrier_ is given the carrier's, which
// keeps the object alive while the caller holds carrier_ (Python code may give the
// instance another carrier meanwhile). For a caller on every message.
template <class T>
[[nodiscard]] T* _CppHeldBy(nanobind::handle self_, nanobind::object& carrier_) noexcept {
    detail::_CarrierHead* holder = nullptr;
    carrier_ = detail::_LoadCarrier(self_, typeid(T).name(), holder);
    return carrier_.is_valid() ? static_cast<detail::_Carried<T>*>(holder)->obj.get() : nullptr;
}

}  // namespace velmor
