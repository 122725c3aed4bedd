#include "velmorrte/support/owed_wakes.hpp"

#include "velmorrte/support/thread_record.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace velmor {
namespace {

// A send reaches one receiver, a broadcast a few: more than fit are woken at once.
constexpr std::size_t kOwedWakesKept = 8;

struct OwedWakes {
    int depth = 0;  // open send scopes
    std::size_t count = 0;
    std::array<std::shared_ptr<_FutexWord>, kOwedWakesKept> words;
};

thread_local constinit _ThreadRecord<OwedWakes> owed;

}  // namespace

_OwedWakeScope::_OwedWakeScope() noexcept {
    ++owed->depth;
}

_OwedWakeScope::~_OwedWakeScope() {
    --owed->depth;
    _MakeOwedWakes();
}

_OwedWakesBeforePython::_OwedWakesBeforePython() noexcept {
    OwedWakes* kept = owed.IfMade();
    if (kept == nullptr)
        return;  // the thread never opened a send scope: it owes nothing
    _MakeOwedWakes();
    depth_ = std::exchange(kept->depth, 0);
}

_OwedWakesBeforePython::~_OwedWakesBeforePython() {
    if (depth_ != 0)
        owed->depth = depth_;  // the scopes opened inside closed again
}

void _WakeOneOwed(const std::shared_ptr<_FutexWord>& word_) noexcept {
    OwedWakes& kept = owed.Get();
    if (kept.depth == 0 || kept.count == kOwedWakesKept) {
        word_->WakeOne();
        return;
    }
    kept.words[kept.count++] = word_;
}

void _MakeOwedWakes() noexcept {
    OwedWakes* kept = owed.IfMade();
    if (kept == nullptr)
        return;  // the thread never opened a send scope
    // Taken out first: a wake made here never adds to the list it walks.
    while (kept->count > 0) {
        const std::shared_ptr<_FutexWord> word = std::move(kept->words[--kept->count]);
        word->WakeOne();
    }
}

}  // namespace velmor
