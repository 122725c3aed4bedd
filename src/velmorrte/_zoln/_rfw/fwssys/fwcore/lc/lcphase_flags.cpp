#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcphase_flags.hpp"

#include "velmorrte/_zoln/_rfw/fwtdb/fwtdbcore.hpp"

namespace velmor {

namespace {

struct CompactNameRow {
    _ELcPhaseTransReq req;
    _EFwPhraseID text;
};
#define VELMOR_TR_TEXT_(G)                                                                    \
    {_ELcPhaseTransReq::e##G##Failed, _EFwPhraseID::eLcPhaseImpl_ELcPhaseTransReq_##G##Failed},   \
        {_ELcPhaseTransReq::e##G##Started, _EFwPhraseID::eLcPhaseImpl_ELcPhaseTransReq_##G##Started}, \
        {_ELcPhaseTransReq::e##G##Stopped, _EFwPhraseID::eLcPhaseImpl_ELcPhaseTransReq_##G##Stopped}
constexpr CompactNameRow kCompactNames[] = {VELMOR_TR_TEXT_(Lc), VELMOR_TR_TEXT_(TMgr), VELMOR_TR_TEXT_(FwSrv),
                                            VELMOR_TR_TEXT_(XTask), VELMOR_TR_TEXT_(MiscComp)};
#undef VELMOR_TR_TEXT_

}  // namespace

_ELcPhaseTransReq ConvertFromLcCompID(_ELcCompID lcCID_, _ELcTransKind kind_) noexcept {
    const _ELcCompID leader = LcCompGroupID(lcCID_);
    switch (kind_) {
    case _ELcTransKind::eFailed:
        return static_cast<_ELcPhaseTransReq>(_TrFailed(leader));
    case _ELcTransKind::eStarted:
        return static_cast<_ELcPhaseTransReq>(_TrStarted(leader));
    case _ELcTransKind::eStopped:
        break;
    }
    return static_cast<_ELcPhaseTransReq>(_TrStopped(leader));
}

std::string TransReqCompactName(_ELcPhaseTransReq r_) {
    for (const CompactNameRow& row : kCompactNames)
        if (row.req == r_)
            return _FwTDbCore::GetText(row.text);
    return {};
}

_LcCompFlags LcCompFlags(_ELcCompID lcCID_) noexcept {
    using enum _ELcPhaseFlag;
    switch (lcCID_) {
    case _ELcCompID::eLcDirector:
        return {ebfLcStarted, ebfLcStopped, ebfLcFailed};
    case _ELcCompID::eLcDMgr:
    case _ELcCompID::eLcPxy:
        return {std::nullopt, ebfLcStopped, ebfLcFailed};
    case _ELcCompID::eTMgr:
        return {ebfTMgrStarted, ebfTMgrStopped, ebfTMgrFailed};
    case _ELcCompID::eFwHub:
        return {ebfFwHubStarted, ebfFwHubStopped, ebfFwHubFailed};
    case _ELcCompID::eMainXTask:
        return {ebfMainXTaskStarted, ebfMainXTaskStopped, ebfMainXTaskFailed};
    case _ELcCompID::eXTask:
        return {ebfXTaskStarted, ebfXTaskStopped, ebfXTaskFailed};
    case _ELcCompID::eUThrd:
        return {ebfUThreadStarted, ebfUThreadStopped, ebfUThreadFailed};
    default:
        break;
    }
    if (LcCompGroupID(lcCID_) == _ELcCompID::eFwSrv)
        return {ebfFwCompStarted, ebfFwCompStopped, ebfFwCompFailed};
    return {ebfMiscCompStarted, ebfMiscCompStopped, ebfMiscCompFailed};
}

}  // namespace velmor
