#include "velmorrte/support/pykit/held_interrupt.hpp"

#include "velmorrte/support/pykit/objects.hpp"

#include <atomic>
#include <csignal>
#include <optional>

namespace nb = nanobind;

namespace velmor {
namespace {

// The hold of the main thread, the only thread that opens one, ends one or runs the
// handler: its fields are that thread's but openOn, which any thread reads.
struct HeldState {
    std::atomic<unsigned long> openOn{0};  // the host's identifier of the holding thread; 0: none open
    unsigned long long open = 0;           // the number of the open hold; 0: none
    unsigned long long last = 0;           // the number the last hold got
    unsigned long long counted = 0;
    unsigned long long taken = 0;
};
HeldState held;

bool HeldOnThisThread() noexcept {
    return held.openOn.load(std::memory_order_acquire) == PyThread_get_thread_ident();
}

_PyProcessRef countingHandler;

nb::handle CountingHandler() {
    return countingHandler.GetOrBind([] {
        return nb::cpp_function(
            [](nb::handle, nb::handle) {
                if (HeldOnThisThread())
                    ++held.counted;
            },
            nb::arg("signum"), nb::arg("frame").none());
    });
}

// The host's signal functions themselves, not the Python wrappers of 'signal': no Python
// code runs between a hold and the next, which would run a Ctrl-C given back meanwhile.
nb::module_ HostSignals() {
    return nb::module_::import_("_signal");
}

}  // namespace

_HeldInterrupt::_HeldInterrupt() {
    if (held.openOn.load(std::memory_order_acquire) != 0)
        return;
    const nb::module_ signal = HostSignals();
    const nb::object sigint = signal.attr("SIGINT");
    if (!signal.attr("getsignal")(sigint).is(signal.attr("default_int_handler")))
        return;  // the application's own handler decides
    // The host refuses a handler from any thread but the main one: asked so, not of
    // threading.
    try {
        (void)signal.attr("signal")(sigint, CountingHandler());
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_ValueError))
            throw;
        return;
    }
    held.counted = held.taken = 0;
    held.open = opened_ = ++held.last;
    held.openOn.store(PyThread_get_thread_ident(), std::memory_order_release);
}

void _HeldInterrupt::End() {
    if (opened_ == 0 || !HeldOnThisThread() || held.open != opened_)
        return;
    // Counted while still held: a Ctrl-C that arrived during the call but was not yet run.
    std::optional<nb::python_error> raised;
    if (PyErr_CheckSignals() != 0)
        raised.emplace();
    const bool bLeft = held.counted > held.taken;
    held.open = opened_ = 0;
    held.openOn.store(0, std::memory_order_release);
    const nb::module_ signal = HostSignals();
    (void)signal.attr("signal")(signal.attr("SIGINT"), signal.attr("default_int_handler"));
    if (bLeft)
        (void)PyErr_SetInterruptEx(SIGINT);  // the host raises it at its next look, after the call
    if (raised)
        throw std::move(*raised);
}

void _HeldInterrupt::EndQuietly() noexcept {
    try {
        End();
    } catch (nb::python_error& e) {
        e.discard_as_unraisable("the end of a held interrupt");
    } catch (...) {
        // nothing leaves: the caller's own exception is on its way
    }
}

bool _HeldInterrupt::Take() {
    if (!HeldOnThisThread())
        return false;
    if (PyErr_CheckSignals() != 0)
        throw nb::python_error();
    const bool bAny = held.counted > held.taken;
    held.taken = held.counted;
    return bAny;
}

}  // namespace velmor
