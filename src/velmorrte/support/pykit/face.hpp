#pragma once
// The Python instance that carries a C++ object (its face), known to that object
// without keeping it alive, so that a C++ caller of a hook reaches the override a
// Python subclass gives it. Plain C++: an object without a face never touches Python.
#include "velmorrte/support/pykit/carrier_room.hpp"

#include <atomic>
#include <optional>
#include <string>

struct _object;

namespace velmor {

class _PyFace {
public:
    _PyFace() noexcept = default;
    _PyFace(const _PyFace&) = delete;
    _PyFace& operator=(const _PyFace&) = delete;

    // Whether a face is bound; needs no interpreter.
    [[nodiscard]] bool IsBound() const noexcept { return face_.load(std::memory_order_acquire) != nullptr; }

    // Binds face_, the instance whose carrier token_ holds this object; a later
    // binding replaces it. Only the carrier calls these two, attached.
    void Bind(_object* face_, const void* token_) noexcept;
    // Forgets the face when token_ still names the binding: its carrier is going away.
    void Unbind(const void* token_) noexcept;

    // A new reference to the face, or null when none is bound or it is being
    // destroyed. Needs an attached thread.
    [[nodiscard]] _object* AcquireRef() const noexcept;

private:
    // Written by attached carriers: with the GIL, holding it orders the writes and
    // AcquireRef against the carrier's destruction; a free-threaded build orders them by
    // one process-wide lock. The token is read without it by an unbinding carrier that no
    // longer holds the binding.
    std::atomic<_object*> face_{nullptr};
    std::atomic<const void*> token_{nullptr};
};

// An object that a Python instance may carry as its face's C++ side.
class _PyFaced {
public:
    [[nodiscard]] _PyFace& _PyFaceLink() noexcept { return pyFace_; }
    [[nodiscard]] const _PyFace& _PyFaceLink() const noexcept { return pyFace_; }
    [[nodiscard]] _PyCarrierRoom& _PyCarrierRoomLink() noexcept { return carrierRoom_; }

private:
    _PyFace pyFace_;
    _PyCarrierRoom carrierRoom_;
};

// Whether the class of the face overrides hook name_: it has an attribute of that
// name that is not a C++ body made by _PyHookAttr. Answered once per class and name
// (a class changed later is asked anew). False without a face. Attaches the calling
// thread for the question when it is not attached.
[[nodiscard]] bool _PyHasOverride(const _PyFace& face_, const char* name_);

// Calls the face's override of hook name_ without arguments; false, calling nothing,
// when there is none. Attaches the calling thread for the call when needed. The
// override's exception is thrown as nanobind::python_error.
[[nodiscard]] bool _PyRunOverride(const _PyFace& face_, const char* name_);

// The same for a text hook: nothing when there is no override; else the override's
// answer, an empty optional inside when it answered no str.
[[nodiscard]] std::optional<std::optional<std::string>> _PyRunTextOverride(const _PyFace& face_, const char* name_);

}  // namespace velmor
