#pragma once
// The report texts of the common helpers: a text of the database filled with the
// host's rendering of each value. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <string>
#include <string_view>

namespace velmor {

// format(obj_) as the host renders it, in UTF-8; what UTF-8 cannot carry (a lone
// surrogate) comes escaped, so a report never fails on its values. An exception of
// the object's own __format__ passes through.
[[nodiscard]] std::string _PyFormatted(nanobind::handle obj_);

[[nodiscard]] inline std::string _KitValue(nanobind::handle obj_) { return _PyFormatted(obj_); }
[[nodiscard]] inline std::string _KitValue(std::string_view text_) { return std::string(text_); }

template <class... Values>
[[nodiscard]] std::string _KitText(_EFwPhraseID id_, const Values&... values_) {
    return _FormatText(_FwTDbCore::GetText(id_), _KitValue(values_)...);
}

}  // namespace velmor
