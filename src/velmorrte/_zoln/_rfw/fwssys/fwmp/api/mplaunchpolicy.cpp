#include "velmorrte/_zoln/_rfw/fwssys/fwmp/api/mplaunchpolicy.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/fwfaultcodes.hpp"
#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <algorithm>
#include <cctype>

namespace velmor {

namespace {

using E = _EProcessStartMethodID;

// Passed as allow_none: the read must never fix the host's method.
constexpr bool kGetterReturnsNoneIfSmNotFixed = true;

// The ASCII characters the host's str.strip() takes for blanks; a caller from Python
// strips the rest of the host's white space before the name arrives.
constexpr std::string_view kBlanks = " \t\n\v\f\r\x1c\x1d\x1e\x1f";

std::string_view Stripped(std::string_view name_) {
    const std::size_t first = name_.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return name_.substr(first, name_.find_last_not_of(kBlanks) - first + 1);
}

// The names the mapping accepts, fixed once from the members.
const std::vector<std::string>& KnownStartMethodsNameList() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const _EnumEntry& entry : _EnumTable<E>::entries)
            all.push_back(_StartMethodCompactName(static_cast<E>(entry.value)));
        return all;
    }();
    return names;
}

// A recorded id as the text form shows it: its compact name, or the host's "None".
std::string RecordedName(const std::optional<E>& id_) {
    return id_ ? _StartMethodCompactName(*id_) : std::string("None");
}

}  // namespace

std::string _StartMethodCompactName(_EProcessStartMethodID smID_) {
    std::string name(_CompactName(smID_));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

bool _MPLaunchRecord::IsEncounteredFatalError() {
    std::lock_guard lock(mtx_);
    return bFatalError_;
}

std::optional<E> _MPLaunchRecord::FetchCurrentStartMethodID() {
    if (IsEncounteredFatalError())
        return std::nullopt;
    const std::optional<std::string> answer = host_.GetStartMethod(kGetterReturnsNoneIfSmNotFixed);
    const std::optional<E> res = MapStartMethodToID(answer ? *answer : _StartMethodCompactName(E::eSystemDefault));
    std::lock_guard lock(mtx_);
    if (!res || bFatalError_)
        return std::nullopt;
    if (!initSmID_)
        initSmID_ = prvSmID_ = curSmID_ = res;
    if (res != curSmID_) {
        prvSmID_ = curSmID_;
        curSmID_ = res;
    }
    if (*res != E::eSystemDefault && !fixedSmID_)
        fixedSmID_ = res;
    return res;
}

E _MPLaunchRecord::GetSystemDefaultStartMethodID() {
    if (!host_.IsPlatformLinux())
        return E::eSpawn;
    return host_.IsPyVersionSupportedFTPython() ? E::eForkServer : E::eFork;
}

std::optional<E> _MPLaunchRecord::GetCurrentStartMethodID() {
    const std::optional<E> res = FetchCurrentStartMethodID();
    if (res == E::eSystemDefault)
        return GetSystemDefaultStartMethodID();
    return res;
}

bool _MPLaunchRecord::IsCurrentStartMethod(E smID_) {
    const std::optional<E> cur = GetCurrentStartMethodID();
    return cur == smID_;
}

bool _MPLaunchRecord::IsStartMethodChanged(bool bErrorJournalOnChange_) {
    const std::optional<E> cur = FetchCurrentStartMethodID();
    E fixed{};
    {
        std::lock_guard lock(mtx_);
        if (!cur || bFatalError_ || bSmChangeDetected_)
            return true;
        if (!fixedSmID_ || *cur == *fixedSmID_)
            return false;
        bSmChangeDetected_ = true;
        fixed = *fixedSmID_;
    }
    if (bErrorJournalOnChange_)
        logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_015),
                                        _StartMethodCompactName(fixed), _StartMethodCompactName(*cur)));
    return true;
}

std::optional<E> _MPLaunchRecord::MapStartMethodToID(std::string_view smName_) {
    const std::string_view name = Stripped(smName_);
    if (name.empty())
        return std::nullopt;
    const std::vector<std::string>& known = KnownStartMethodsNameList();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
        logapi::_LogWarning(_FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_008), name,
                                        ToString().value_or("None")));
        return std::nullopt;
    }
    for (const _EnumEntry& entry : _EnumTable<E>::entries)
        if (_StartMethodCompactName(static_cast<E>(entry.value)) == name)
            return static_cast<E>(entry.value);
    // The known names and the members disagree: no read can be trusted from now on.
    {
        std::lock_guard lock(mtx_);
        bFatalError_ = true;
    }
    logapi::_LogFatalEC(_EFwErrorCode::FE_00048,
                        _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_009), name,
                                    ToString().value_or("None")));
    return std::nullopt;
}

std::vector<std::string> _MPLaunchRecord::GetDefinedStartMethdsNameList() {
    std::vector<std::string> names;
    for (const std::string& offered : host_.GetAllStartMethods())
        if (const std::optional<E> id = MapStartMethodToID(offered))  // a name it cannot map is left out, after its warning
            names.push_back(_StartMethodCompactName(*id));
    return names;
}

std::optional<std::string> _MPLaunchRecord::ToString() {
    std::optional<E> init, prv, cur, fixed;
    {
        std::lock_guard lock(mtx_);
        if (bFatalError_)
            return std::nullopt;
        init = initSmID_;
        prv = prvSmID_;
        cur = curSmID_;
        fixed = fixedSmID_;
    }
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLogMsg_MPLaunchPolicy_TID_007), host_.GetPlatform(),
                       RecordedName(init), RecordedName(prv), RecordedName(cur), RecordedName(fixed));
}

_MPLaunchRecord& _MPLaunchPolicy::Record() {
    static _MPLaunchRecord record(_MPInterpreterHost());  // for the process's life: nothing resets it
    return record;
}

}  // namespace velmor
