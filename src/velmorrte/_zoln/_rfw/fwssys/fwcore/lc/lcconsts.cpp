#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"
#include "velmorrte/support/text_format.hpp"

#include <cassert>

namespace velmor {

_EFwPhraseID LcCompPhraseID(_ELcCompID c_) {
    using enum _ELcCompID;
    switch (c_) {
        case eLcDirector: return _EFwPhraseID::eELcCompID_LcDirector;
        case eTMgr: return _EFwPhraseID::eELcCompID_TMgr;
        case eFwSrv: return _EFwPhraseID::eELcCompID_FwSrv;
        case eXTask: return _EFwPhraseID::eELcCompID_XTask;
        case eMiscComp: return _EFwPhraseID::eELcCompID_MiscComp;
        case eLcDMgr: return _EFwPhraseID::eELcCompID_LcDMgr;
        case eLcPxy: return _EFwPhraseID::eELcCompID_LcPxy;
        case eFwHub: return _EFwPhraseID::eELcCompID_FwHub;
        case eFwDspr: return _EFwPhraseID::eELcCompID_FwDspr;
        case eProcMgr: return _EFwPhraseID::eELcCompID_ProcMgr;
        case eFwLogRD: return _EFwPhraseID::eELcCompID_FwLogRD;
        case eTmrMgr: return _EFwPhraseID::eELcCompID_TmrMgr;
        case eMainXTask: return _EFwPhraseID::eELcCompID_XMainTask;
        case eFwRbl: return _EFwPhraseID::eELcCompID_FwRbl;
        case eUserRbl: return _EFwPhraseID::eELcCompID_UserRbl;
        case eUTRbl: return _EFwPhraseID::eELcCompID_UTRbl;
        case eFwThrd: return _EFwPhraseID::eELcCompID_FwThrd;
        case eUThrd: return _EFwPhraseID::eELcCompID_UserThrd;
    }
    assert(false && "every component id has a text");
    return _EFwPhraseID::eELcCompID_MiscComp;
}

std::optional<std::string> LcCompDisplayName(_ELcCompID c_) {
    return _TextEngine::Process().GetText(LcCompPhraseID(c_));
}

_ELcScope _LcConfig::GetTargetScope() noexcept {
    int expected = kUnset;
    (void)eTargetScope_.compare_exchange_strong(expected, static_cast<int>(_ELcScope::eFullIPC));  // set once: lost races stored the same
    return static_cast<_ELcScope>(eTargetScope_.load());
}

std::optional<_ELcScope> _LcConfig::_storedTargetScope() noexcept {
    const int v = eTargetScope_.load();
    return v == kUnset ? std::nullopt : std::optional(static_cast<_ELcScope>(v));
}

std::string _LcConfig::ToString() {
    return _FormatText(_FwTDbCore::GetText(_EFwPhraseID::eLcConfig_ToString), std::string(_CompactName(GetTargetScope())));
}

}  // namespace velmor
