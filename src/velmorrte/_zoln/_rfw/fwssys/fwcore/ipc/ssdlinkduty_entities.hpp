#pragma once
// What the IPC deputy applies of its subsystem at a scope step: the IPC entities in
// their order, each entered with one scope and undone in reverse on the way down.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/types/basekinds.hpp"

namespace velmor {

class _SSConfigIPC;

// Entering PreIPC (an inject at PreIPC) applies the PreIPC entities, SemiIPC the task
// manager, the finalize of FullIPC the rest; a re-inject applies those of its scope
// again; a de-inject undoes those above its target, in reverse (so SemiIPC to PreIPC
// also undoes the PreIPC ones, a step the deputy skips). An entity whose target is not
// built yet is skipped. True when every entity applied; an undo runs them all. cfg_
// null: the fixed defaults. Needs an attached thread.
[[nodiscard]] bool _SSDeputyIPCApplyStep(_ELcScope tgtScope_, _EDepInjCmd dinjCmd_, const _SSConfigIPC* cfg_);

}  // namespace velmor
