#pragma once
// _SSDeputyLogging: the deputy of the logging subsystem. On the step into PreIPC it
// applies the logging configuration, entity by entity; on the step back it only takes
// the log manager down. Runs on the scope-switching thread; takes no lock of its own.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/config/fwssyssetup.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy.hpp"

#include <memory>
#include <span>

namespace velmor {

class _SSDeputyLogging final : public _LcSSysEnvoy {
public:
    explicit _SSDeputyLogging(long long ppass_) noexcept : _LcSSysEnvoy(ppass_) {}
    // A deputy for eLogging up to ePreIPC.
    [[nodiscard]] static std::shared_ptr<_SSDeputyLogging> Create(long long ppass_);

    // Reports a value that is no command (VFE_00468) or a configuration that is no
    // logging configuration (VFE_00469) and answers false; else applies the entities
    // the command calls for and answers true.
    [[nodiscard]] bool _ProcDeputyCmd(std::optional<_ELcScope> tgtScope_, std::optional<_EDepInjCmd> dinjCmd_,
                                      const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_) override;

    // The entities a command applies, in their order.
    [[nodiscard]] static std::vector<_ELoggingConfigEntityID> _EntitiesOf(_EDepInjCmd dinjCmd_);
};

}  // namespace velmor
