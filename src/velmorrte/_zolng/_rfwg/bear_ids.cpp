#include "velmorrte/_zolng/_rfwg/bear_ids.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <array>
#include <string>
#include <unordered_map>

namespace velmor {
namespace {

constexpr std::array<_EFwPhraseID, _kHAAACount> kBearDeclTextIDs = {
#define VELMOR_HAAA_DECL_TEXT_(id_, value_, declText_, ...) _EFwPhraseID::declText_,
    VELMOR_HAAA_TABLE(VELMOR_HAAA_DECL_TEXT_)
#undef VELMOR_HAAA_DECL_TEXT_
};

// The API names, made once: a second-group name is no substring of its member name.
const std::array<std::string, _kHAAACount>& BearApiNames() {
    static const std::array<std::string, _kHAAACount> names = [] {
        std::array<std::string, _kHAAACount> made;
        for (std::size_t i = 0; i < _kHAAACount; ++i) {
            const std::string_view member = _EnumTable<_HAAA>::entries[i].name;
            made[i] = _HpP(_HAAAAt(i)) ? std::string() : std::string(_CommonDefines::_CHAR_SIGN_UNDERSCORE);
            made[i] += member.substr(1);
        }
        return made;
    }();
    return names;
}

// Requests name their call by text on every request's path: one hash lookup instead of
// a walk that compares 52 names.
const std::unordered_map<std::string_view, _HAAA>& BearIdsByApiName() {
    static const std::unordered_map<std::string_view, _HAAA> ids = [] {
        std::unordered_map<std::string_view, _HAAA> made;
        for (std::size_t i = 0; i < _kHAAACount; ++i)
            made.emplace(BearApiNames()[i], _HAAAAt(i));
        return made;
    }();
    return ids;
}

}  // namespace

std::string_view _HpKN(_HAAA id_) noexcept {
    return BearApiNames()[_HAAAIndex(id_)];
}

std::optional<_HAAA> _HAAAOfApiName(std::string_view apiName_) noexcept {
    const auto& ids = BearIdsByApiName();
    const auto found = ids.find(apiName_);
    return found == ids.end() ? std::nullopt : std::optional(found->second);
}

_EFwPhraseID _HAAADeclTextID(_HAAA id_) noexcept {
    return kBearDeclTextIDs[_HAAAIndex(id_)];
}

}  // namespace velmor
