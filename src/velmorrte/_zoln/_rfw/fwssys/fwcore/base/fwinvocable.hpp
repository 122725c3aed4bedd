#pragma once
// _FwInvocable, stand-in for the outside module fwinvocable: a callable held until
// clean-up, called with the arguments given, answering its result; it also tells how
// the callable was specified (a function, a callable object, a bound method) and by
// what (the object behind a method or a callable object). Any attached thread; the
// callable is read through a copied shared pointer, so a racing clean-up frees
// nothing under a caller.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"
#include "velmorrte/support/enum_table.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// How a callable was specified. eUnsupported: callable, but none of the three forms
// (a class, say).
#define VELMOR_FW_INVOCABLE_SPECS(X) \
    X(eUnsupported, 0) X(eFunction, 1) X(eCallableInstance, 2) X(eInstanceMethod, 3)
VELMOR_ENUM_CLASS(_EFwInvocableSpec, int, VELMOR_FW_INVOCABLE_SPECS)

class _FwInvocable : public _AbsSlotsObject {
public:
    // Holds callable_ when it can be called; anything else leaves the invocable invalid.
    explicit _FwInvocable(nanobind::handle callable_);

    // Whether spec_ may stand for a callback: a valid invocable, or any other callable.
    [[nodiscard]] static bool IsValidCallableSpec(nanobind::handle spec_);
    // A new invocable over the callable spec_; null when spec_ cannot be called.
    [[nodiscard]] static std::shared_ptr<_FwInvocable> CreateInstance(nanobind::handle spec_);
    // A new invocable over obj_'s attribute methodName_ (obj_ itself without a name);
    // null when it is missing or cannot be called. An ordinary exception raised by the
    // lookup counts as missing; an interrupt (KeyboardInterrupt, SystemExit) passes on
    // as nanobind::python_error.
    [[nodiscard]] static std::shared_ptr<_FwInvocable> CreateInstance(nanobind::handle obj_,
                                                                      std::optional<std::string_view> methodName_);

    [[nodiscard]] bool isValid() const { return c_.load() != nullptr; }
    // The callable's result; None when invalid. Its exceptions pass as nanobind::python_error.
    [[nodiscard]] nanobind::object Call(nanobind::handle args_, nanobind::handle kwargs_ = {}) const;

    // The application's callable itself (a bound method stays bound); None once cleaned up.
    [[nodiscard]] nanobind::object _callbackFunction() const;
    // The object behind a bound method or a callable object, the function itself
    // otherwise; None once cleaned up.
    [[nodiscard]] nanobind::object ifsoruce() const;
    [[nodiscard]] _EFwInvocableSpec ifSpecType() const noexcept { return spec_; }
    // A name fit for messages: the qualified name of a function or method, "__call__"
    // for a callable object.
    [[nodiscard]] const std::string& callbackName() const noexcept { return name_; }

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    // Releases the callable and its source.
    void _CleanUp() override;

private:
    struct Held {
        nanobind::object callable;
        nanobind::object source;
    };
    std::atomic<std::shared_ptr<const Held>> c_;
    _EFwInvocableSpec spec_ = _EFwInvocableSpec::eUnsupported;  // fixed at construction
    std::string name_;                                           // fixed at construction
};

}  // namespace velmor
