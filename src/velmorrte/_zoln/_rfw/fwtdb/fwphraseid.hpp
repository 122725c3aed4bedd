#pragma once
// TEMPORARY stub
namespace velmor {
enum class _EFwPhraseID : int {
#define VELMOR_PHRASE(name, argc, text) name,
#define VELMOR_NAME_PHRASE(name)
#include "velmorrte/_zoln/_rfw/fwtdb/fwphrases.def"
#undef VELMOR_PHRASE
#undef VELMOR_NAME_PHRASE
};
inline constexpr int kFwPhraseIdCount = 4;
inline const char* _FwPhraseName(_EFwPhraseID id) {
    static constexpr const char* names[] = {
#define VELMOR_PHRASE(name, argc, text) #name,
#define VELMOR_NAME_PHRASE(name)
#include "velmorrte/_zoln/_rfw/fwtdb/fwphrases.def"
#undef VELMOR_PHRASE
#undef VELMOR_NAME_PHRASE
    };
    return names[static_cast<int>(id)];
}
}
