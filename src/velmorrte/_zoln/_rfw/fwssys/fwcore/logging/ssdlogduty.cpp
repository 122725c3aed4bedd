/*
 * Carries a dependency-injection command into the class-level state of the logging classes, such
 * as _LogItem, _LogConfig and _LogDirector. One table, kEntities, pairs an entity with the call it
 * drives, and Applies decides which rows take part in a command. _ProcDeputyCmd runs those rows
 * with the values of an _SSConfigLogging, while _EntitiesOf lists the same rows without running
 * them. Table order is run order: the first row gives _LogConfig the bare command, and the last
 * gives it the log levels and release mode.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/ssdlogduty.hpp"

#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartuprules.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwstartupsetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logdirector.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/logitem.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/vlogapi.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/logs/vmoexception.hpp"

namespace velmor {
namespace {

using E = _ELoggingConfigEntityID;
using _Apply = void (*)(_EDepInjCmd, const _SSConfigLogging&);

// The enumerator's value is the index into the flags; a flag left unset counts as false.
bool Flag(const _LogHeaderFormat::Flags& flags_, _ELogHeaderPart part_) {
    return flags_[static_cast<std::size_t>(part_)].value_or(false);
}

// The twelve include switches of a header format, for the framework or the user set.
_LogHeaderInjection HeaderInjection(const std::shared_ptr<_LogHeaderFormat>& format_, bool bUserFmt_) {
    // Without a format the flags are empty, so all twelve switches come out false. Highlighting
    // has a row of its own, hence the unset bHLMode below.
    const _LogHeaderFormat::Flags f = format_ ? format_->flags() : _LogHeaderFormat::Flags{};
    using P = _ELogHeaderPart;
    return {.bHLMode = std::nullopt,
            .bUserFmt = bUserFmt_,
            .includeUniqueID = Flag(f, P::eUniqueID),
            .includeTimestamp = Flag(f, P::eTimestamp),
            .includeTaskName = Flag(f, P::eTaskName),
            .includeTaskID = Flag(f, P::eTaskID),
            .includeFuncName = Flag(f, P::eFuncName),
            .includeFileName = Flag(f, P::eFileName),
            .includeLineNo = Flag(f, P::eLineNo),
            .includeCallstack = Flag(f, P::eCallstack),
            .includeRaisedByInfo = Flag(f, P::eRaisedByInfo),
            .includeEuNum = Flag(f, P::eExecUnitNum),
            .includeErrImp = Flag(f, P::eErrorImpact),
            .includeExecPhase = Flag(f, P::eTaskExecutionPhase)};
}

struct _EntityRow {
    E entity;
    _Apply apply;
};

// The entities in their order, each with the class-level injection it drives.
constexpr _EntityRow kEntities[] = {
    {E::eLogConfig__CI, [](_EDepInjCmd cmd, const _SSConfigLogging&) { _LogConfig::_DepInjection(cmd); }},
    {E::eVmoException__ReleaseModeStatus,
     [](_EDepInjCmd, const _SSConfigLogging& cfg) { _VmoException::_DepInjection(cfg.isVmoExceptionReleaseModeEnabled()); }},
    {E::eLogItemHighlighting__Set,
     [](_EDepInjCmd cmd, const _SSConfigLogging& cfg) {
         _LogItem::_ClsDepInjection(cmd, {.bHLMode = cfg.isLogHighlightingEnabled()});
     }},
    {E::eFwLogItemHeaderFormat__Set,
     [](_EDepInjCmd cmd, const _SSConfigLogging& cfg) {
         _LogItem::_ClsDepInjection(cmd, HeaderInjection(cfg.fwLogHeaderFormat(), false));
     }},
    {E::eUserLogItemHeaderFormat__Set,
     [](_EDepInjCmd cmd, const _SSConfigLogging& cfg) {
         _LogItem::_ClsDepInjection(cmd, HeaderInjection(cfg.userLogHeaderFormat(), true));
     }},
    {E::eLogApi__CleanUp, [](_EDepInjCmd cmd, const _SSConfigLogging&) { _LogDirector::_ClsDepInjection(cmd); }},
    {E::eVLoggingImpl__CleanUp,
     [](_EDepInjCmd cmd, const _SSConfigLogging& cfg) {
         const auto setup = cfg.fwStartupSetup();
         _VLoggingImpl::_DepInjection(cmd, setup && setup->_isSilentFwLogLevel());
     }},
    {E::eLogUniqueID__Reset, [](_EDepInjCmd cmd, const _SSConfigLogging&) { _LogUniqueID::_DepInjection(cmd); }},
    {E::eLogConfig__Setup,
     [](_EDepInjCmd cmd, const _SSConfigLogging& cfg) {
         // Missing rules count as release mode off: bRM is then false and the last argument true.
         const auto rules = cfg.fwStartupRules();
         const bool bRM = rules && rules->_isReleaseModeEnabled();
         _LogConfig::_DepInjection(cmd, bRM, cfg.fwLogLevel(), cfg.userLogLevel(), !bRM);
     }},
};

// eFinalize and eDontCare select no row, eDeInject selects eLogApi__CleanUp alone, and other
// commands select the whole table.
bool Applies(_EDepInjCmd cmd_, E entity_) {
    if (cmd_ == _EDepInjCmd::eFinalize || cmd_ == _EDepInjCmd::eDontCare)
        return false;
    return cmd_ != _EDepInjCmd::eDeInject || entity_ == E::eLogApi__CleanUp;
}

}  // namespace

std::shared_ptr<_SSDeputyLogging> _SSDeputyLogging::Create(long long ppass_) {
    auto deputy = std::make_shared<_SSDeputyLogging>(ppass_);
    deputy->_Construct(_ESubSysID::eLogging, _ELcScope::ePreIPC);
    return deputy;
}

// Shares Applies with _ProcDeputyCmd, so the list matches what a run would do: one entity for
// eDeInject, an empty list for eFinalize.
std::vector<_ELoggingConfigEntityID> _SSDeputyLogging::_EntitiesOf(_EDepInjCmd dinjCmd_) {
    std::vector<E> entities;
    for (const _EntityRow& row : kEntities)
        if (Applies(dinjCmd_, row.entity))
            entities.push_back(row.entity);
    return entities;
}

// The scope is ignored. Both checks come before the first row, so a false result means that no row
// has run.
bool _SSDeputyLogging::_ProcDeputyCmd(std::optional<_ELcScope>, std::optional<_EDepInjCmd> dinjCmd_,
                                      const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_) {
    if (!dinjCmd_) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00468);
        return false;
    }
    // A null configuration and one of another kind both give null here.
    const auto cfg = std::dynamic_pointer_cast<_SSConfigLogging>(subsysCfg_);
    if (!cfg) {
        vlogapi::_LogOEC(true, _EFwErrorCode::VFE_00469);
        return false;
    }
    // The result is true even if no row applies, as for eFinalize. Rows report nothing back, and
    // if one throws, those before it keep their effect.
    for (const _EntityRow& row : kEntities)
        if (Applies(*dinjCmd_, row.entity))
            row.apply(*dinjCmd_, *cfg);
    return true;
}

}  // namespace velmor
