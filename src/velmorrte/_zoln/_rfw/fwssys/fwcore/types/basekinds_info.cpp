/*
 * Answers questions about byte order, platform, lock state and interpreter version, and builds the
 * version texts of the runtime and the front end. The version queries fetch the host's version and
 * pass it to plain functions that take it as an argument; the platform queries do the same with
 * the host's name. Both version records end in one formatter. The front end's record is the only
 * mutable state here: its setter replaces it whole, and a reader loads it once per text.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds_info.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <memory>
#include <utility>

namespace velmor {

namespace {

constexpr std::array<std::optional<int>, 3> kVerRawInfoRte{1, 0, std::nullopt};

using _FeRecord = std::array<_VersionPart, 3>;
std::atomic<std::shared_ptr<const _FeRecord>> verRawInfoFe;  // null until recorded

// An absent major or minor part reads as the host formats None.
std::string PartText(const _VersionPart& part_) {
    return part_.value_or("None");
}

}  // namespace

bool _IsVersionCompatible(const _PyVersion& host_, long long verMajor_, std::optional<long long> verMinor_,
                          bool bExactMatch_) {
    // With the minor absent, 3 against a 3.14 host passes both ways, while 2 passes only without
    // the exact match.
    if (!verMinor_)
        return bExactMatch_ ? host_.major == verMajor_ : host_.major >= verMajor_;
    const std::pair<long long, long long> hostPair{host_.major, host_.minor};
    const std::pair<long long, long long> wanted{verMajor_, *verMinor_};
    return bExactMatch_ ? hostPair == wanted : hostPair >= wanted;
}

bool _IsOfficialFTVersion(const _PyVersion& host_) {
    if (!_IsVersionCompatible(host_, 3, 14, false))
        return false;
    // 3.14.0 at level "candidate" has micro 0 and is refused, and so is 3.15.0 at "alpha"; 3.14.1
    // passes by its micro number alone.
    return host_.micro != 0 || host_.releaseLevel == "final";
}

bool _IsPlatformName(std::string_view platform_, std::string_view name_) {
    // Names of different length are unequal, so "Lin" does not match "Linux". The parameters are
    // unsigned char because std::tolower is undefined for negative values other than EOF.
    return std::ranges::equal(platform_, name_, [](unsigned char a, unsigned char b) {
        return std::tolower(a) == std::tolower(b);
    });
}

bool _SystemInfo::_IsBigEndian() {
    return std::endian::native == std::endian::big;
}

bool _SystemInfo::_IsLittleEndian() {
    return std::endian::native == std::endian::little;
}

bool _SystemInfo::IsPlatform_(std::string_view platformName_) {
    return _IsPlatformName(_GetPlatform(), platformName_);
}

bool _SystemInfo::_IsPlatformLinux() {
    return IsPlatform_("Linux");
}

bool _SystemInfo::_IsPlatformMacOS() {
    return IsPlatform_("Darwin");
}

bool _SystemInfo::_IsPlatformWindows() {
    return IsPlatform_("Windows");
}

bool _SystemInfo::_IsGilDisabled() {
    return !_PyIsGilEnabled();
}

bool _SystemInfo::_IsPyVersionSupported() {
    return _IsPythonVersionCompatible(3, 11);
}

bool _SystemInfo::_IsPyVersionSupportedFTPython() {
    return _IsPythonVersionCompatible(3, 14);
}

bool _SystemInfo::_IsPyVersionSupportedOfficialFTPython() {
    return _IsOfficialFTVersion(_GetHostPyVersion());
}

bool _SystemInfo::_IsPythonVersionCompatible(long long verMajor_, std::optional<long long> verMinor_,
                                             bool bExactMatch_) {
    return _IsVersionCompatible(_GetHostPyVersion(), verMajor_, verMinor_, bExactMatch_);
}

std::string _FwVersion::_GetFeVersionInfo(bool bShort_, bool bSkipPrefix_) {
    // The local pointer keeps this record alive while the formatter reads its parts, even if
    // another thread stores a new one meanwhile.
    const std::shared_ptr<const _FeRecord> record = verRawInfoFe.load();
    if (!record)
        return *_GetVersionInfo(std::nullopt, bShort_, bSkipPrefix_);
    return *_GetVersionInfo(*record, bShort_, bSkipPrefix_);  // three parts: never too short
}

std::string _FwVersion::_GetRteVersionInfo(bool bShort_, bool bSkipPrefix_) {
    std::array<_VersionPart, 3> record;
    std::ranges::transform(kVerRawInfoRte, record.begin(), [](std::optional<int> part) {
        return part ? _VersionPart(std::to_string(*part)) : std::nullopt;
    });
    // The third part is absent, so the long and the short text are the same: "v1.0", or "1.0"
    // without the prefix.
    return *_GetVersionInfo(record, bShort_, bSkipPrefix_);
}

std::optional<std::string> _FwVersion::_GetVersionInfo(std::optional<std::span<const _VersionPart>> rawInfo_,
                                                       bool bShort_, bool bSkipPrefix_) {
    if (!rawInfo_)
        return std::string(_CommonDefines::_CHAR_SIGN_DASH);
    const std::span<const _VersionPart> parts = *rawInfo_;
    // This check guards the indexing below: parts[0] and parts[1] are read in both forms, parts[2]
    // only in the long one.
    if (parts.size() < (bShort_ ? 2u : 3u))
        return std::nullopt;
    std::string text = PartText(parts[0]) + "." + PartText(parts[1]);
    if (!bSkipPrefix_)
        text.insert(0, "v");
    if (!bShort_ && parts[2])
        text += "." + *parts[2];
    // The suffixes follow whatever bShort_ is; the second only after a first.
    if (parts.size() > 3 && parts[3]) {
        text += *parts[3];
        if (parts.size() > 4 && parts[4])
            text += *parts[4];
    }
    // For example, the parts 2, 5, 1, "b", "3" give "v2.5.1b3", and "v2.5b3" when short.
    return text;
}

std::array<int, 3> _FwVersion::_GetRteVersionRawInfo() {
    std::array<int, 3> raw{};
    std::ranges::transform(kVerRawInfoRte, raw.begin(), [](std::optional<int> part) { return part.value_or(0); });
    return raw;
}

void _FwVersion::_SetFeVersionRawInfo(std::span<const _VersionPart> feVersion_) {
    auto record = std::make_shared<_FeRecord>();
    // The smaller of the two sizes bounds the copy: five parts leave the last two out, and one
    // part leaves the other two absent.
    std::ranges::copy(feVersion_.first(std::min(feVersion_.size(), record->size())), record->begin());
    // The store comes last, after the record is filled, since readers may take it from then on
    // without a lock.
    verRawInfoFe.store(std::move(record));
}

}  // namespace velmor
