#include "velmorrte/support/owed_wakes.hpp"

#include <array>
#include <cstddef>

namespace velmor {
namespace {

// A send reaches one receiver, a broadcast a few: more than fit are woken at once.
constexpr std::size_t kOwedWakesKept = 8;

struct OwedWakes {
    int depth = 0;  // open send scopes
    std::size_t count = 0;
    std::array<std::shared_ptr<_FutexWord>, kOwedWakesKept> words;
};

thread_local OwedWakes owed;

}  // namespace

_OwedWakeScope::_OwedWakeScope() noexcept {
    ++owed.depth;
}

_OwedWakeScope::~_OwedWakeScope() {
    if (--owed.depth == 0)
        _MakeOwedWakes();
}

void _WakeOneOwed(const std::shared_ptr<_FutexWord>& word_) noexcept {
    if (owed.depth == 0 || owed.count == kOwedWakesKept) {
        word_->WakeOne();
        return;
    }
    owed.words[owed.count++] = word_;
}

void _MakeOwedWakes() noexcept {
    // Taken out first: a wake made here never adds to the list it walks.
    while (owed.count > 0) {
        const std::shared_ptr<_FutexWord> word = std::move(owed.words[--owed.count]);
        word->WakeOne();
    }
}

}  // namespace velmor
