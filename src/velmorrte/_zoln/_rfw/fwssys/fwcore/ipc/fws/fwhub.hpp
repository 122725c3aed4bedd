#pragma once
// _FwHub: the framework main, the framework task that runs the main runnable. The
// lifecycle delegate creates, starts, finalises, stops and cleans it up on the guard
// thread, through the _FwHubLink this module installs at load; shutdown requests may
// come from any thread and only read the runnable. Needs an attached thread, except
// where a function says it attaches itself.
#include <nanobind/nanobind.h>

#include <memory>

namespace velmor {

class _FwHubLink;
class _LcMonitorImpl;
class _SemaphoreBase;

// Builds the main runnable for a lifecycle monitor (its Python face): the runnable,
// or None when it cannot. The module of the main runnable installs it; without one
// every framework main is refused as for a monitor the runnable refuses.
using _SvcMainMaker = nanobind::object (*)(nanobind::handle lcMon_);

// Installs the maker; null removes it. Any thread.
void _SetSvcMainMaker(_SvcMainMaker maker_) noexcept;

// The operations of the class, on its instance self_.
// Construction: registers self_ as the framework main, or records a set-up failure.
void _InitFwHub(nanobind::handle self_, nanobind::handle lcMon_);
// True when the task runs. semStart_ (taken; bSemGiven_ with a null one: something that
// is no semaphore, which the start refuses) is waited for, detached, only after an
// accepted start.
[[nodiscard]] bool _StartFwHub(nanobind::handle self_, bool bSemGiven_, std::shared_ptr<_SemaphoreBase> semStart_);
// The stop request; never waits.
[[nodiscard]] bool _StopFwHub(nanobind::handle self_, std::shared_ptr<_SemaphoreBase> semStop_);
// Waits, detached, in steps of the runnable's run-phase period while the runnable
// awaits its custom set-up, the task runs and the lifecycle stays in its normal mode;
// then whether the custom set-up is done.
[[nodiscard]] bool _FinalizeCustomSetup(nanobind::handle self_);
// The runnable's answer to the request, or false without a usable runnable. The
// runnable's own errors propagate.
[[nodiscard]] bool _ProcShutdownAction(nanobind::handle self_, nanobind::handle sdAction_, nanobind::handle failedCompID_,
                                       nanobind::handle frcError_, nanobind::handle atask_);

// The lifecycle delegate's maker of framework mains: a new _FwHub for the monitor, also
// when its construction failed (the delegate checks it); null when none could be made
// at all. Attaches the calling thread itself.
[[nodiscard]] std::shared_ptr<_FwHubLink> _MakeFwHubLink(const std::shared_ptr<_LcMonitorImpl>& lcMon_);

// The class, null before the module fwhub has loaded.
[[nodiscard]] nanobind::handle _FwHubClass();
// The class _FwHub on m_; also installs _MakeFwHubLink as the delegate's maker.
void _BindFwHub(nanobind::module_& m_);

}  // namespace velmor
