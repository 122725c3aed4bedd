#pragma once
// The end of an application that returns, or dies of an uncaught exception, while its
// framework still runs: the framework's own threads would keep the interpreter waiting
// for good. At interpreter exit the application's own non-daemon threads that do work of
// their own (run, sleep, read, wait with a limit) are waited for with the framework
// running; once none is left, or each waits inside the framework without a limit (a
// join, a wait for a message), which only the framework's stop would end, it is stopped
// and joined within a bound, whatever its tasks still do. A wait past a few seconds is
// named once. Any thread; needs an attached thread.
namespace velmor {

class _FwApiExitGuard {
public:
    _FwApiExitGuard() = delete;

    // Registers the exit hook with the host once per process; a host that shuts down
    // already refuses it, and the next successful start tries again. The hook acts only
    // in the process that registered it; in a child forked from it, it only silences
    // the binding layer's leak report of the objects the child inherited.
    static void _Register();
    // The hook's work: when a framework is published and the application has not asked
    // for both its stop and its join, warns that the application did not end it, stops
    // and joins it on a daemon thread of its own (where a thread of the application joins
    // it already, waits for that join's end instead), waiting at most boundSec_ (the
    // tasks that keep it waiting are named after a few seconds, an end left running at
    // the bound is reported). Returns whether it acted on a framework.
    static bool _StopAndJoinLeftFramework(double boundSec_);
};

}  // namespace velmor
