#pragma once
// The Python face of the error handler, and the handling of an exception that escaped a
// task's processing, which tells the host's exception kinds apart. Needs an attached thread.
#include <nanobind/nanobind.h>

#include "velmorrte/_zoln/_rfw/fwssys/fwerrh/pcfaulthandler.hpp"

#include <memory>
#include <optional>
#include <string>

namespace velmor {

// True only for a wrapped native exception that is no API task exception, after it was
// reported as the task's fatal error (FE_00018); otherwise checks that the error behind
// xcp_ is the task's current own error, reporting where it is not, and answers false.
// False at once while the handler is not set up.
[[nodiscard]] bool _ProcUnhandledXcp(_PcFaultHandler& eh_, nanobind::handle xcp_);

// The C++ part that an owner's class builds beside its handler (a framework task): the
// handler keeps it for its own life and hands it the members that both declare.
class _PcOwnerPart {
public:
    virtual ~_PcOwnerPart() = default;
    virtual void _OwnerCleanUp() = 0;  // in place of the handler's clean-up hook
    [[nodiscard]] virtual std::string _OwnerToString() = 0;
    [[nodiscard]] virtual _ETaskSelfCheckResultID _OwnerSelfCheck() = 0;
    virtual void _OwnerSetLcDelegate(std::shared_ptr<_ILcDelegate> lcPxy_, bool bForceUnset_) = 0;
};

// The handler of a Python owner whose class builds part_ beside it (null: none).
[[nodiscard]] std::shared_ptr<_PcFaultHandler> _MakePyPcFaultHandler(std::shared_ptr<_PcOwnerPart> part_);
// The part a handler of _MakePyPcFaultHandler keeps; null for any other.
[[nodiscard]] std::shared_ptr<_PcOwnerPart> _PcOwnerPartOf(const _PcFaultHandler& eh_) noexcept;

// The face's _ProcErrors of handler self_; C++ callers run it directly while the class of
// self_ keeps it. Raises for an object without a handler.
[[nodiscard]] _EExecutionCmdID _PyPcProcErrors(nanobind::handle self_, bool bCheckForFEOnly_ = false);

// The face's _SetUpPcEH(ma_) and whether its _isForeignErrorListener answers (not None):
// run directly while the class of self_ keeps them. Raise for an object without a handler.
void _PyPcSetUp(nanobind::handle self_, nanobind::handle ma_);
[[nodiscard]] bool _PyPcIsForeignListenerKnown(nanobind::handle self_);

void _BindPcFaultHandler(nanobind::module_& m_);  // _EPcFaultHandlerCBID, _PcFaultHandler
// _PcErrorBin with its nested _EErrBinOpResult, and _PcFEBinTable: the error bins of the
// error handler, over the C++ bins.
void _BindPcErrorBins(nanobind::module_& m_);

// What an error handler reads of a task emblem given as a Python object: none for None.
// Missing attributes read as None. Needs an attached thread.
[[nodiscard]] std::optional<_PcTaskEmblemView> _PcTaskEmblemViewOf(nanobind::handle emblem_);

}  // namespace velmor
