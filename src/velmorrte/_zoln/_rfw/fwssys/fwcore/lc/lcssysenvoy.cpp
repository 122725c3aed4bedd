#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"

namespace velmor {

_EDepInjCmd _DeriveDepInjCmd(_ELcScope tgt_, _ELcScope src_, _ELcScope highest_, bool bIdle_,
                                            bool bForceReinject_, bool bFinalize_) {
    const int t = static_cast<int>(tgt_);
    const int s = static_cast<int>(src_);
    if (t > static_cast<int>(highest_) || tgt_ == src_) {
        if (bForceReinject_)
            return _EDepInjCmd::eReInject;
        if (tgt_ == src_ && bFinalize_)
            return _EDepInjCmd::eFinalize;
        return _EDepInjCmd::eDontCare;
    }
    if (t > s)
        return _EDepInjCmd::eInject;
    return bIdle_ ? _EDepInjCmd::eDontCare : _EDepInjCmd::eDeInject;
}

void _LcSSysEnvoy::_Construct(std::optional<_ESubSysID> eSSysID_, std::optional<_ELcScope> highestScope_) {
    if (!eSSysID_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00405);
        CleanUpByOwnerRequest(_myPPass());
        return;
    }
    if (!highestScope_ || *highestScope_ == _ELcScope::eIdle) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00406);
        CleanUpByOwnerRequest(_myPPass());
        return;
    }
    hs_ = highestScope_;
    st_ = _ELcSSysEnvoyState::eIdle;
    sid_ = eSSysID_;
}

bool _LcSSysEnvoy::ProcLcScopeUpdateRequest(std::optional<_ELcScope> tgtScope_, std::optional<_ELcScope> srcScope_,
                                            const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_, bool bForceReinject_,
                                            bool bFinalize_) {
    if (!sid_)
        return false;
    if (!srcScope_ || !tgtScope_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00407);
        return false;
    }
    const _EDepInjCmd cmd = _DeriveDepInjCmd(*tgtScope_, *srcScope_, *hs_, isDeputyIdle(), bForceReinject_, bFinalize_);
    if (cmd == _EDepInjCmd::eDontCare)
        return true;
    const bool result = _ProcDeputyCmd(tgtScope_, cmd, subsysCfg_);
    if (!result)
        _SetFailed();
    else if (cmd == _EDepInjCmd::eInject)
        _SetInjected();
    else if (cmd == _EDepInjCmd::eReInject)
        _SetReInjected();
    else if (cmd == _EDepInjCmd::eDeInject)
        _SetDeInjected();
    return result;
}

bool _LcSSysEnvoy::_ProcDeputyCmd(std::optional<_ELcScope>, std::optional<_EDepInjCmd>,
                                  const std::shared_ptr<_FwSSysConfigBase>&) {
    return true;
}

void _LcSSysEnvoy::_CleanUpByOwnerRequest() {
    hs_.reset();
    st_.reset();
    sid_.reset();
}

}  // namespace velmor
