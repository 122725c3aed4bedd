#pragma once
// _SSDeputyIPC: the deputy of the IPC subsystem, for C++ owners such as the deputy
// supervisor. Its steps reach the task manager and the process exchange through their
// Python faces, so _ProcDeputyCmd attaches the calling thread first.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcssysenvoy.hpp"

#include <memory>

namespace velmor {

class _SSDeputyIPC final : public _LcSSysEnvoy {
public:
    explicit _SSDeputyIPC(long long ppass_) noexcept : _LcSSysEnvoy(ppass_) {}
    // A deputy for eIPC up to eFullIPC.
    [[nodiscard]] static std::shared_ptr<_SSDeputyIPC> Create(long long ppass_);

    // False for a value that is no command or a step that failed; a Python error of a
    // step is reported and answers false.
    [[nodiscard]] bool _ProcDeputyCmd(std::optional<_ELcScope> tgtScope_, std::optional<_EDepInjCmd> dinjCmd_,
                                      const std::shared_ptr<_FwSSysConfigBase>& subsysCfg_) override;
};

}  // namespace velmor
