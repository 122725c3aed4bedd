#pragma once
// The enciphered text table, generated at build time from the text source table:
// one stored entry (hex) per text id, by id value; null where the table has none.
#include <span>

namespace velmor {

[[nodiscard]] std::span<const char* const> _FwPhraseDefineTable() noexcept;

}  // namespace velmor
