/*
 * Converts between Python objects and the log director's data or log entries, passing entries
 * through the packet item they are handled as on the Python side.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata_py.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirectordata.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logrd/logpacket_py.hpp"
#include "velmorrte/support/pykit/classes.hpp"

#include <variant>

namespace nb = nanobind;

namespace velmor {

std::shared_ptr<_LogDirectorData> _LogDirectorDataOf(nb::handle obj_) noexcept {
    return _CppOf<_LogDirectorData>(obj_);
}

std::shared_ptr<_LogItem> _LogItemOfPy(nb::handle obj_) {
    const _LogPacket::_Item item = _PacketItemOf(obj_);
    // Null comes out both when the item holds another alternative and when its provider is not a
    // _LogItem.
    const auto* provider = std::get_if<std::shared_ptr<_IRDLogRP>>(&item);
    return provider != nullptr ? std::dynamic_pointer_cast<_LogItem>(*provider) : nullptr;
}

nb::object _PyOfLogItem(const std::shared_ptr<_LogItem>& entry_) {
    return entry_ ? _PyItemOf(std::shared_ptr<_IRDLogRP>(entry_)) : nb::none();
}

}  // namespace velmor
