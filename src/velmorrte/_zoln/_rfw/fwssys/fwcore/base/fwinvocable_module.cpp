// Stand-in for the outside module fwinvocable: _FwInvocable(callable_, *args, **kwargs)
// wraps a callable with its arguments; isValid while it holds one that can be called,
// CleanUp() releases it. Its fields are the instance's own, which the collector sees.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"

namespace nb = nanobind;

namespace {

using h = nb::handle;

// The C++ side holds only the clean-up state.
class _FwInvocableObj : public velmor::_AbsSlotsObject {
public:
    [[nodiscard]] bool _HasHook(velmor::_EAOHook hook_) const noexcept override { return hook_ == velmor::_EAOHook::eCleanUp; }
};

void Release(h self_) {
    for (const char* field : {"_FwInvocable__f", "_FwInvocable__a", "_FwInvocable__k"})
        nb::setattr(self_, field, nb::none());
}

}  // namespace

VELMOR_MODULE(fwinvocable, m) {
    using namespace velmor;
    (void)_MakePyClass(
        m, {.name = "_FwInvocable",
            .bases = nb::make_tuple(_AbsSlotsObjectClass()),
            .attrs = {_CarriedCleanedUpFlag(),
                      {"__init__", _PyMethod(
                                       "__init__",
                                       [](h self, h callable, nb::args args, nb::kwargs kwargs) {
                                           _AttachFwObject(self, std::make_shared<_FwInvocableObj>());
                                           nb::setattr(self, "_FwInvocable__f", callable);
                                           nb::setattr(self, "_FwInvocable__a", args);
                                           nb::setattr(self, "_FwInvocable__k", kwargs);
                                       },
                                       nb::arg("callable_").none(), nb::arg("args"), nb::arg("kwargs"), _PyLockSelf)},
                      {"isValid", _PyProperty([](h self) { return PyCallable_Check(self.attr("_FwInvocable__f").ptr()) == 1; })},
                      _PyHookAttr("_CleanUp", &Release, _PyLockSelf)},
            .slots = nb::make_tuple(detail::kCppSlot, "__f", "__a", "__k")});
}
