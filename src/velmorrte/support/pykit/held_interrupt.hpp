#pragma once
// _HeldInterrupt: the signals held back on the host's main thread for the length of a call
// that must not be cut short (the framework's start and join). While a hold is open every
// Python handler the host had when it opened is replaced by one of ours: Ctrl-C's default
// handler only counts, nothing raises KeyboardInterrupt in the middle of the call; any
// other handler runs, and what it raises is held. The call takes what it wants of the
// count (Take) and sees a held exception (IsRaisedHeld); when the hold ends, a Ctrl-C left
// is given back to the host as one of its own, and the held exception is raised, after
// the call, as the interpreter defers a signal to a safe point.
// A hold opens on the main thread only. Its end puts a handler back only where ours is
// still installed, and ours, run outside a hold, acts as the handler it replaced: an
// application that changes or saves a handler meanwhile keeps what it did. The host runs
// signal handlers on the main thread, so the hold's state is that thread's alone. Needs
// an attached thread.
#include <nanobind/nanobind.h>

#include <type_traits>
#include <utility>

namespace velmor {

class _HeldInterrupt {
public:
    // Opens a hold unless one is open, the thread is not the main thread, or no signal
    // has a Python handler: this object then holds nothing of its own. Throws
    // nanobind::python_error when the host's handlers cannot be read or replaced.
    _HeldInterrupt();
    _HeldInterrupt(const _HeldInterrupt&) = delete;
    _HeldInterrupt& operator=(const _HeldInterrupt&) = delete;

    // Ends the hold this object opened (nothing when it opened none): runs the handlers
    // of the signals pending, puts the host's handlers back where ours are installed,
    // gives the host a Ctrl-C when one arrived that nobody took, then raises the first
    // exception a handler raised in the hold.
    void End();
    // The same on a way out with an exception in flight: the held exception, and its own
    // failure, are unraisable.
    void EndQuietly() noexcept;

    // Takes the Ctrl-C that the open hold counted and nobody took yet, the pending ones
    // first counted: whether there was one. False when no hold is open on this thread.
    // What a handler raises meanwhile is held.
    [[nodiscard]] static bool Take();
    // Whether a handler raised in the hold open on this thread: the call ends as a
    // Ctrl-C would end it, and the exception is raised when the hold ends.
    [[nodiscard]] static bool IsRaisedHeld() noexcept;

private:
    unsigned long long opened_ = 0;  // the hold this object opened, by its number; 0: none
};

// body_() with the signals held, the hold ended on every way out.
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
