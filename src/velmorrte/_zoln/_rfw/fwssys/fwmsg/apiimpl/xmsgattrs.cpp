#include "velmorrte/_zoln/_rfw/fwssys/fwmsg/apiimpl/xmsgattrs.hpp"

#include "velmorrte/support/pykit/checked.hpp"
#include "velmorrte/support/pykit/objects.hpp"

#include <array>

namespace nb = nanobind;

namespace velmor {
namespace {

constexpr std::array<const char*, static_cast<std::size_t>(_EXMsgAttr::eCount)> kXattrNames = {
    "taskConfig",     "taskUID",        "isExternalQueueEnabled", "isInternalQueueEnabled", "isDetachedFromFW",
    "isRunning",      "isStopping",     "isCanceling",            "isValidPayload",         "numParameters",
    "isMarshalingRequired", "isCustomMarshalingRequired", "DetachContainer"};

std::array<_PyProcessRef, kXattrNames.size()> xattrInterned;

}  // namespace

nb::object _XMsgAttr(nb::handle obj_, _EXMsgAttr name_) {
    const auto i = static_cast<std::size_t>(name_);
    const nb::handle name = xattrInterned[i].GetOrBind([i] { return _PyChecked(PyUnicode_InternFromString(kXattrNames[i])); });
    return _PyChecked(PyObject_GetAttr(obj_.ptr(), name.ptr()));
}

}  // namespace velmor
