// The AddressSanitizer build's leak check stays with the process that began it: a forked
// child has only the forking thread, and the memory the parent's other threads held on
// their stacks (messages in flight, a run phase's records, the threads' own exit
// records) is reachable from nowhere the child's check can see. Every such report would
// be false, so a child ends without the check. Other builds fork as they always did.
#if defined(__SANITIZE_ADDRESS__)
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace velmor {
namespace {

// Runs first among the exit handlers, since it was registered after the sanitizer's
// own at its start; ends the child with the status it exits with, before the check.
// The handlers after it (static destructors among them) are skipped, as os._exit()
// skips them: the child's copies belong to threads it does not have.
void EndWithoutLeakCheck(int status_, void*) noexcept {
    (void)std::fflush(nullptr);  // best effort: what exit() would still have written out
    _exit(status_);
}

void SkipLeakCheckInChild() noexcept {
    (void)on_exit(&EndWithoutLeakCheck, nullptr);  // without it the child is checked as before
}

[[maybe_unused]] const bool bForkHookInstalled = pthread_atfork(nullptr, nullptr, &SkipLeakCheckInChild) == 0;

}  // namespace
}  // namespace velmor
#endif
