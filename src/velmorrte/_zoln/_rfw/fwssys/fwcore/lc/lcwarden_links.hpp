#pragma once
// The parties of the lifecycle guard as its C++ sees them: the lifecycle manager, the
// set-up runner, the hand-over semaphore, the host thread, the lifecycle monitor and
// the stop coordinator of one shutdown. The Python face adapts the host's objects to
// them; tests hand in fakes. An adapter may throw (a host exception as
// nanobind::python_error); the guard thread catches whatever its calls throw.
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcconsts.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/lc/lcdelegatedefines.hpp"
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/logging/log_value.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmor {

class _AbsCoreTask;
class _FatalLog;
class _LcMonitorImpl;

// The lifecycle manager's set-up runner: its values go to the set-up, its result comes
// back into it. Owned by the guard once handed over.
class _ILcWardenRunner {
public:
    virtual ~_ILcWardenRunner() = default;
    [[nodiscard]] virtual bool isLcDirectorSetupRunnerSucceeded() = 0;
    virtual void CleanUp() = 0;
};

// The task a failure report names: the caller's framework task, else the task the
// fatal entry is bound to (any object of the host, or none).
struct _LcWardenReportTask {
    std::shared_ptr<_AbsCoreTask> task;
    _LogValue bound;
};

// The lifecycle manager as the guard calls it; results the guard does not use are none.
class _ILcWardenMgr {
public:
    virtual ~_ILcWardenMgr() = default;
    // Runs the framework's set-up with the runner's owner pass, start options and main
    // task, and stores its result into the runner.
    virtual void _HMBS(_ILcWardenRunner& runner_) = 0;
    virtual void _TIFOnLcFailure(_ELcCompID failedCompID_, const std::shared_ptr<_FatalLog>& frcError_,
                                 const _LcWardenReportTask& atask_, bool bPrvRequestReply_) = 0;
    virtual void _TIFOnLcShutdownRequest(_ELcSDRequest sdRequest_) = 0;
    virtual void _TIFFinalizeStopFW(bool bCleanUpLcDirector_) = 0;
};

// A counting semaphore handed to the guard; released once.
class _ILcWardenSem {
public:
    virtual ~_ILcWardenSem() = default;
    virtual void release() = 0;
};

// The guard thread as a host thread.
class _ILcWardenThread {
public:
    virtual ~_ILcWardenThread() = default;
    // False when the host could not start it; the body then never runs.
    [[nodiscard]] virtual bool Start() = 0;
    // Blocks, detached, until the thread has ended.
    virtual void Join() = 0;
};

// Makes the guard thread: name_, body_ as its target, the daemon flag of the creating
// thread. Null when the host cannot make one.
using _LcWardenThreadMaker =
    std::function<std::shared_ptr<_ILcWardenThread>(const std::string& name_, std::function<void()> body_)>;

// The three gates of one coordinated shutdown; each call returns when its pass is over.
class _ILcWardenGates {
public:
    virtual ~_ILcWardenGates() = default;
    virtual void _ExecuteCoordinatedCeasingGate() = 0;
    virtual void _ExecuteCoordinatedPreShutdownGate() = 0;
    virtual void _ExecuteCoordinatedShutdownGate() = 0;
};

// The stop coordinator over monitor mon_ for one shutdown; null when none can be had.
using _LcWardenGatesMaker = std::function<std::unique_ptr<_ILcWardenGates>(const std::shared_ptr<_LcMonitorImpl>& mon_)>;

// What the main task's life-sign block shows the alive supervision.
struct _LcWardenMainBlock {
    long long elapsedTimeSinceLastUpdate;
    bool isRunning;
};

// The alive reading of the monitor: shutdown mode, current shutdown phase, alive counter.
struct _LcWardenReading {
    bool bSDEnabled;
    std::optional<_ELcSDRequest> curSDPh;
    long long aliveCtr;
};

// The lifecycle monitor as the guard thread reads and drives it. Any query answers
// false or none once the monitor is released.
class _ILcWardenMon {
public:
    virtual ~_ILcWardenMon() = default;
    [[nodiscard]] virtual bool _isCsdsIdle() = 0;
    [[nodiscard]] virtual bool _isCsdsByMR() = 0;
    [[nodiscard]] virtual bool _isCsdsEnabled() = 0;
    [[nodiscard]] virtual bool _isCsdsRunning() = 0;
    [[nodiscard]] virtual bool _isCsdsManagedByMR() = 0;
    [[nodiscard]] virtual bool _isCsdsPreShutdownGateOpened() = 0;
    [[nodiscard]] virtual bool _isCsdsShutdownGateOpened() = 0;
    [[nodiscard]] virtual std::optional<_ELcSDRequest> _hpDivAC() = 0;
    [[nodiscard]] virtual std::optional<long long> _lcMonRunPhaseFreqMS() = 0;
    // None while the monitor has no main block.
    [[nodiscard]] virtual std::optional<_LcWardenMainBlock> _mainTLB() = 0;
    // None as well while the monitor has no main block.
    [[nodiscard]] virtual std::optional<_LcWardenReading> _GetAliveCounter() = 0;
    virtual void _EnableCoordinatedShutdown(bool bManagedByMR_) = 0;
    virtual void _StopCoordinatedShutdown() = 0;
    [[nodiscard]] virtual std::unique_ptr<_ILcWardenGates> _CreateStopCoordinator() = 0;
    // Rests up to ms_ as _TaskKit::SleepMS does; a monitor that tells its changes ends the
    // rest once bOver_ (asked detached, after each change) answers true. Whether it did.
    // By default the whole ms_ is rested.
    virtual bool _RestUntil(long long ms_, const std::function<bool()>& bOver_);
};

// The guard's view of a real monitor; its stop coordinators come from maker_ (none
// without one).
[[nodiscard]] std::shared_ptr<_ILcWardenMon> _LcWardenMonOf(std::shared_ptr<_LcMonitorImpl> mon_,
                                                            _LcWardenGatesMaker maker_);

}  // namespace velmor
