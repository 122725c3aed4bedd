#pragma once
// The text ids: one member per text of the text database, valued 0 to 816 in the
// order of the table fwphrases.def, which also gives each text and its arguments.
// Plain C++; the Python class _EFwPhraseID is made from the same table. The ids come
// from the list the build extracts from that table, so a text edit rebuilds no user.
#include <string_view>

namespace velmor {

enum class _EFwPhraseID : int {
#define VELMOR_PHRASE_ID(id_) id_,
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseids.def"
#undef VELMOR_PHRASE_ID
};

inline constexpr int _kFwPhraseIdCount = 0
#define VELMOR_PHRASE_ID(id_) +1
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseids.def"
#undef VELMOR_PHRASE_ID
    ;

// The text database indexes its texts by value, and callers compute ids from the
// values of three runs of members: inserting or removing a row shifts every text.
static_assert(_kFwPhraseIdCount == 817, "the text ids are fixed at 817 members");

// The member name ("eMisc_Main"); the empty view for a value that names no member.
[[nodiscard]] std::string_view _FwPhraseIdName(_EFwPhraseID id_) noexcept;

// The member name without its leading 'e' ("Misc_Main"), as compactName gives it.
[[nodiscard]] std::string_view _FwPhraseIdCompactName(_EFwPhraseID id_) noexcept;

}  // namespace velmor
