// Stand-in for the outside module svctickerdirector: the timer-manager service. It is a
// framework service of the timer-manager runnable type and a class-level singleton;
// its own cycles do nothing, as no timer of the stand-in fwticker needs them.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/absrunner_state_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/fws/afwfacility_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/support/module_entry.hpp"
#include "velmorrte/support/pykit/attrs.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr const char* kTickerDirSingletonAttr = "_SvcTickerDirector__sgltn";
constexpr const char* kTickerDirProfileAttr = "_SvcTickerDirector__tskPrf";

_PyProcessRef tickerDirClass;

// Leaves the singleton's place when it is cleaned up, so a new one can be made. Its
// cycles serve nothing: they rest until a stop wakes them.
class _TickerDirStandIn final : public _FwServiceRunnable {
public:
    [[nodiscard]] bool _CycleIsIdle() const noexcept override { return true; }
    void _CleanUp() override {
        if (PyObject* face = _PyFaceLink().AcquireRef())
            (void)_ReleaseFwServiceSingleton(tickerDirClass.Get(), nb::steal(face), kTickerDirSingletonAttr,
                                             kTickerDirProfileAttr);
        _FwServiceRunnable::_CleanUp();
    }
};

std::shared_ptr<_FwServiceRunnable> MakeTickerDirStandIn() { return std::make_shared<_TickerDirStandIn>(); }

// Made with its task profile, as the main service starts the defined services.
nb::object TickerDirGetInstance() {
    const nb::handle cls = tickerDirClass.Get();
    if (nb::object installed = cls.attr(kTickerDirSingletonAttr); !installed.is_none())
        return installed;
    return _MakeFwServiceSingleton(cls, kTickerDirSingletonAttr, kTickerDirProfileAttr, std::nullopt);
}

}  // namespace
}  // namespace velmor

VELMOR_MODULE(svctickerdirector, m) {
    using namespace velmor;
    using h = nb::handle;
    (void)tickerDirClass.BindOnce(_MakePyClass(
        m, {.name = "_SvcTickerDirector",
            .bases = nb::make_tuple(_AbsFwServiceClass()),
            .attrs = {{kTickerDirSingletonAttr, nb::none()},
                      {kTickerDirProfileAttr, nb::none()},
                      {"__init__", _PyMethod("__init__",
                                             [](h self) {
                                                 _InitFwService(self, nb::cast(_ERblType::eFwTmrMgrRbl), nb::none(),
                                                                nb::none(), nb::none(), &MakeTickerDirStandIn);
                                             })},
                      {"_RunExecutable", _PyMethod("_RunExecutable", [](h self) { return _RblIsRunning(self); })},
                      _PyStaticAttr("_GetInstance", &TickerDirGetInstance)}}));
}
