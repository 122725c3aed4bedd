#pragma once
// _HeldInterrupt: Ctrl-C held back on the host's main thread for the length of a call that
// must not be cut short (the framework's start and join). While a hold is open the host's
// SIGINT handler is one of ours that only counts: nothing raises KeyboardInterrupt in the
// middle of the call. The call takes what it wants of the count (Take); what is left when
// the hold ends is given back to the host as a Ctrl-C of its own, after the call.
// A hold opens on the main thread only, and only while the host's own handler is set: an
// application's handler is left as it is. The host runs signal handlers on the main
// thread, so the hold's state is that thread's alone. Needs an attached thread.
#include <nanobind/nanobind.h>

#include <type_traits>
#include <utility>

namespace velmor {

class _HeldInterrupt {
public:
    // Opens a hold unless one is open or the thread is not the main thread: this object
    // then holds nothing of its own. Throws nanobind::python_error when the host's
    // handler cannot be read or replaced.
    _HeldInterrupt();
    _HeldInterrupt(const _HeldInterrupt&) = delete;
    _HeldInterrupt& operator=(const _HeldInterrupt&) = delete;

    // Ends the hold this object opened (nothing when it opened none): runs the handlers
    // of the signals pending, puts the host's handler back, then gives the host a Ctrl-C
    // when one arrived that nobody took. A signal handler's exception passes, after that.
    void End();
    // The same on a way out with an exception in flight: its own failure is unraisable.
    void EndQuietly() noexcept;

    // Takes the Ctrl-C that the open hold counted and nobody took yet, the pending ones
    // first counted: whether there was one. False when no hold is open on this thread.
    // A signal handler's exception passes.
    [[nodiscard]] static bool Take();

private:
    unsigned long long opened_ = 0;  // the hold this object opened, by its number; 0: none
};

// body_() with Ctrl-C held, the hold ended on every way out.
template <class Body>
decltype(auto) _WithHeldInterrupt(Body&& body_) {
    _HeldInterrupt hold;
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
            std::forward<Body>(body_)();
            hold.End();
        } else {
            auto result = std::forward<Body>(body_)();
            hold.End();
            return result;
        }
    } catch (...) {
        hold.EndQuietly();
        throw;
    }
}

}  // namespace velmor
