#include "velmorrte/_zoln/_rfw/fwssys/fwcore/ipc/tsk/taskkit_prefix.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/fetch_once.hpp"

#include <array>

namespace velmor {

namespace {

// By [queued][remote-controlled].
constexpr std::array<std::array<_EFwPhraseID, 2>, 2> kXTaskNamePrefixes = {{
    {_EFwPhraseID::eMisc_TNPrefix_XTask, _EFwPhraseID::eMisc_TNPrefix_RCTask},
    {_EFwPhraseID::eMisc_TNPrefix_CXTask, _EFwPhraseID::eMisc_TNPrefix_CRCTask},
}};

}  // namespace

std::string _XTaskNamePrefix(bool bQueued_, bool bRcTask_) {
    static std::array<std::array<_FetchOnce<std::string>, 2>, 2> texts;
    const _EFwPhraseID id = kXTaskNamePrefixes[bQueued_][bRcTask_];
    if (!_TextEngine::Process().IsTextAvailable(id))
        return _FwTDbCore::GetText(id);
    return texts[bQueued_][bRcTask_].Get([id] { return _FwTDbCore::GetText(id); });
}

}  // namespace velmor
