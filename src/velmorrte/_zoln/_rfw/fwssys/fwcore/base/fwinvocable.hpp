#pragma once
// _FwInvocable, stand-in for the outside module fwinvocable in its least form: a
// callable held until clean-up, called with the arguments given, answering its result.
// Any attached thread; the callable is read through a copied shared pointer, so a
// racing clean-up frees nothing under a caller.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2.hpp"

#include <atomic>
#include <memory>

namespace velmor {

class _FwInvocable : public _AbsSlotsObject {
public:
    // Holds callable_ when it can be called; anything else leaves the invocable invalid.
    explicit _FwInvocable(nanobind::handle callable_);

    // Whether spec_ may stand for a callback: a valid invocable, or any other callable.
    [[nodiscard]] static bool IsValidCallableSpec(nanobind::handle spec_);
    // A new invocable over the callable spec_; null when spec_ cannot be called.
    [[nodiscard]] static std::shared_ptr<_FwInvocable> CreateInstance(nanobind::handle spec_);

    [[nodiscard]] bool isValid() const { return c_.load() != nullptr; }
    // The callable's result; None when invalid. Its exceptions pass as nanobind::python_error.
    [[nodiscard]] nanobind::object Call(nanobind::handle args_, nanobind::handle kwargs_ = {}) const;

    [[nodiscard]] bool _HasHook(_EAOHook hook_) const noexcept override { return hook_ == _EAOHook::eCleanUp; }
    // Releases the callable.
    void _CleanUp() override { c_.store(nullptr); }

private:
    std::atomic<std::shared_ptr<const nanobind::object>> c_;
};

}  // namespace velmor
