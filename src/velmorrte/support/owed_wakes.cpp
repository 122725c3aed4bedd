#include "velmorrte/support/owed_wakes.hpp"

#include <algorithm>
#include <utility>

namespace velmor {

_OwedWakesBeforePython::_OwedWakesBeforePython() noexcept {
    detail::_OwedWakes* kept = detail::owedWakes.IfMade();
    if (kept == nullptr)
        return;  // the thread never opened a send scope: it owes nothing
    _MakeOwedWakes();
    depth_ = std::exchange(kept->depth, 0);
}

_OwedWakesBeforePython::~_OwedWakesBeforePython() {
    if (depth_ != 0)
        detail::owedWakes->depth = depth_;  // the scopes opened inside closed again
}

void _WakeOneOwed(const std::shared_ptr<_FutexWord>& word_) noexcept {
    detail::_OwedWakes& kept = detail::owedWakes.Get();
    if (kept.depth == 0 || kept.count == detail::kOwedWakesKept) {
        word_->WakeOne();
        return;
    }
    std::shared_ptr<_FutexWord>& held = kept.words[kept.count];
    if (held != word_) {
        if (kept.count < kept.noted)
            held->WakerGone();  // its note leaves with the slot
        held = word_;
    }
    ++kept.count;
}

void detail::_MakeKeptWakes(_OwedWakes& kept_) noexcept {
    kept_.noted = std::max(kept_.noted, kept_.count);
    // Counted off first: a wake made here never adds to the list it walks.
    while (kept_.count > 0)
        kept_.words[--kept_.count]->WakeOneStaying();
}

void detail::_OwedWakes::WakersGone() noexcept {
    for (; noted > 0; --noted)
        words[noted - 1]->WakerGone();
}

}  // namespace velmor
