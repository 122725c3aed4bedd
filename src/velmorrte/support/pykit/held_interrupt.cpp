#include "velmorrte/support/pykit/held_interrupt.hpp"

#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <csignal>
#include <vector>

namespace nb = nanobind;

namespace velmor {
namespace {

// A handler of ours, standing in for the one it replaced.
struct HeldStandIn {
    nb::object replaced;
    nb::object standIn;
};

// A signal whose handler the open hold replaced.
struct HeldSignal {
    nb::object signum;
    nb::object replaced;
    nb::object standIn;
};

// The hold of the main thread, the only thread that opens one, ends one or runs a
// handler: its fields are that thread's but openOn, which any thread reads.
struct HeldState {
    std::atomic<unsigned long> openOn{0};  // the host's identifier of the holding thread; 0: none open
    unsigned long long open = 0;           // the number of the open hold; 0: none
    unsigned long long last = 0;           // the number the last hold got
    unsigned long long counted = 0;
    unsigned long long taken = 0;
    nb::object raised;                     // the first exception a handler raised in the open hold
    std::vector<HeldSignal> signals;       // what the open hold replaced
    // One stand-in per handler ever replaced, kept for the process: an application may
    // have saved one and install it again at any time.
    std::vector<HeldStandIn> standIns;
};
// Never destroyed: its references outlive the interpreter's finalization.
HeldState& held = *new HeldState();

bool HeldOnThisThread() noexcept {
    return held.openOn.load(std::memory_order_acquire) == PyThread_get_thread_ident();
}

// The host's signal functions themselves, not the Python wrappers of 'signal': no Python
// code runs between a hold and the next, which would run a signal given back meanwhile.
nb::module_ HostSignals() {
    return nb::module_::import_("_signal");
}

_PyProcessRef defaultIntHandler;

nb::handle DefaultIntHandler() {
    return defaultIntHandler.GetOrBind([] { return HostSignals().attr("default_int_handler"); });
}

bool IsMainThread() {
    const nb::object main = nb::module_::import_("threading").attr("main_thread")();
    return nb::cast<unsigned long>(main.attr("ident")) == PyThread_get_thread_ident();
}

// The first exception of the hold is raised at its end; a later one is no less a
// handler's failure, and is shown as the host shows what it cannot raise.
void HoldRaised(nb::python_error& e_) {
    if (!held.raised.is_valid()) {
        held.raised = nb::borrow(e_.value());
        return;
    }
    e_.discard_as_unraisable("a signal handler while the signals were held");
}

// Runs the handlers of the signals pending, holding what they raise.
void RunPendingHeld() {
    if (PyErr_CheckSignals() == 0)
        return;
    nb::python_error e;
    HoldRaised(e);
}

nb::object MakeStandIn(nb::object replaced_) {
    const bool bCounts = replaced_.is(DefaultIntHandler());
    return nb::cpp_function(
        [replaced_, bCounts](nb::handle signum_, nb::handle frame_) -> nb::object {
            if (!HeldOnThisThread())
                return replaced_(signum_, frame_);
            if (bCounts) {
                ++held.counted;
                return nb::none();
            }
            try {
                (void)replaced_(signum_, frame_);
            } catch (nb::python_error& e) {
                HoldRaised(e);
            }
            return nb::none();
        },
        nb::arg("signum"), nb::arg("frame").none());
}

bool IsStandIn(nb::handle handler_) {
    for (const HeldStandIn& s : held.standIns)
        if (s.standIn.is(handler_))
            return true;
    return false;
}

nb::object StandInFor(nb::handle replaced_) {
    for (const HeldStandIn& s : held.standIns)
        if (s.replaced.is(replaced_))
            return s.standIn;
    nb::object standIn = MakeStandIn(nb::borrow(replaced_));
    held.standIns.push_back({nb::borrow(replaced_), standIn});
    return standIn;
}

// Every Python handler the host has, but a stand-in of ours an application installed
// itself (it holds already), is replaced.
void ReplaceHandlers(const nb::module_& signal_) {
    const nb::object getsignal = signal_.attr("getsignal");
    const nb::object setsignal = signal_.attr("signal");
    for (nb::handle signum : signal_.attr("valid_signals")()) {
        const nb::object handler = getsignal(signum);
        if (!PyCallable_Check(handler.ptr()) || IsStandIn(handler))
            continue;
        nb::object standIn = StandInFor(handler);
        (void)setsignal(signum, standIn);
        held.signals.push_back({nb::borrow(signum), handler, std::move(standIn)});
    }
}

void PutHandlersBack(const nb::module_& signal_) {
    const nb::object getsignal = signal_.attr("getsignal");
    const nb::object setsignal = signal_.attr("signal");
    std::vector<HeldSignal> signals = std::move(held.signals);
    held.signals.clear();
    for (const HeldSignal& s : signals)
        if (getsignal(s.signum).is(s.standIn))
            (void)setsignal(s.signum, s.replaced);
}

}  // namespace

_HeldInterrupt::_HeldInterrupt() {
    if (held.openOn.load(std::memory_order_acquire) != 0 || !IsMainThread())
        return;
    const nb::module_ signal = HostSignals();
    try {
        ReplaceHandlers(signal);
    } catch (...) {
        PutHandlersBack(signal);
        throw;
    }
    if (held.signals.empty())
        return;
    held.counted = held.taken = 0;
    held.open = opened_ = ++held.last;
    held.openOn.store(PyThread_get_thread_ident(), std::memory_order_release);
}

void _HeldInterrupt::End() {
    if (opened_ == 0 || !HeldOnThisThread() || held.open != opened_)
        return;
    // Run while still held: a signal that arrived during the call but was not yet run.
    RunPendingHeld();
    const bool bLeft = held.counted > held.taken;
    nb::object raised = std::move(held.raised);
    held.raised = nb::object();
    held.open = opened_ = 0;
    held.openOn.store(0, std::memory_order_release);
    PutHandlersBack(HostSignals());
    if (bLeft)
        (void)PyErr_SetInterruptEx(SIGINT);  // the host raises it at its next look, after the call
    if (raised.is_valid()) {
        PyErr_SetRaisedException(raised.release().ptr());
        throw nb::python_error();
    }
}

void _HeldInterrupt::EndQuietly() noexcept {
    try {
        End();
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("the end of held signals");
    } catch (...) {
        // nothing leaves: the caller's own exception is on its way
    }
}

bool _HeldInterrupt::Take() {
    if (!HeldOnThisThread())
        return false;
    RunPendingHeld();
    const bool bAny = held.counted > held.taken;
    held.taken = held.counted;
    return bAny;
}

bool _HeldInterrupt::IsRaisedHeld() noexcept {
    return HeldOnThisThread() && held.raised.is_valid();
}

}  // namespace velmor
