#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseid.hpp"

#include <array>

namespace velmor {
namespace {

constexpr std::array<std::string_view, _kFwPhraseIdCount> kNames = {
#define VELMOR_PHRASE_ID(id_) #id_,
#include "velmorrte/_zoln/_rfw/fwtdb/fwphraseids.def"
#undef VELMOR_PHRASE_ID
};

}  // namespace

std::string_view _FwPhraseIdName(_EFwPhraseID id_) noexcept {
    const auto index = static_cast<std::size_t>(id_);
    return index < kNames.size() ? kNames[index] : std::string_view{};
}

std::string_view _FwPhraseIdCompactName(_EFwPhraseID id_) noexcept {
    const std::string_view name = _FwPhraseIdName(id_);
    return name.empty() ? name : name.substr(1);
}

}  // namespace velmor
