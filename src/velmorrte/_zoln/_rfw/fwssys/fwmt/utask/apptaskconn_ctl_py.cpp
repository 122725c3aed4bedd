#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn_ctl_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds2_py.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwmt/utask/apptaskconn.hpp"
#include "velmorrte/support/pykit/classes.hpp"
#include "velmorrte/support/pykit/face_py.hpp"
#include "velmorrte/support/pykit/objects.hpp"

namespace nb = nanobind;

namespace velmor {
namespace {

using h = nb::handle;

std::shared_ptr<_AppTaskConn> AtcCtlConnOf(h self_) { return _FwObjectOrRaise<_AppTaskConn>(self_, "_AppTaskConn"); }

}  // namespace

_PyAttrs _AppTaskConnCtlAttrs() {
    return {
        _PyHookAttr("_StartUTask",
                    [](h self, nb::args args_, nb::kwargs kwargs_) { return AtcCtlConnOf(self)->_StartUTask(args_, kwargs_); }),
        {"_StopUTask", _PyMethod(
                           "_StopUTask",
                           [](h self, h bCancel_, h bCleanupDriver_) {
                               return AtcCtlConnOf(self)->_StopUTask(_PyTruth(bCancel_), _PyTruth(bCleanupDriver_));
                           },
                           nb::arg("bCancel_").none() = false, nb::arg("bCleanupDriver_").none() = true)},
        {"_JoinUTask", _PyMethod(
                           "_JoinUTask", [](h self, h timeout_) { return AtcCtlConnOf(self)->_JoinUTask(timeout_); },
                           nb::arg("timeout_").none() = nb::none())},
    };
}

}  // namespace velmor
