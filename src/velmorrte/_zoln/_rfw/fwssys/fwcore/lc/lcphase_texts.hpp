#pragma once
// The texts the lifecycle state's own files share: a text of the database, the mask in
// the host's hexadecimal form and the type name an entry shows in reports.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_flags.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/fatallog.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

#include <format>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

// "" when the database holds no text for the id.
[[nodiscard]] inline std::string _LcPhaseText(_EFwPhraseID id_) {
    return _FwTDbCore::GetText(id_);
}
[[nodiscard]] inline std::string _LcMaskHex(std::optional<_ELcPhaseFlag> m_) {
    return std::format("{:#x}", m_ ? _LcBits(*m_) : 0U);
}
[[nodiscard]] inline std::string _LcEntryTypeName(const std::shared_ptr<_LogItem>& ferr_) {
    return dynamic_cast<const _FatalLog*>(ferr_.get()) != nullptr ? "_FatalLog" : "_LogItem";
}

}  // namespace velmor
