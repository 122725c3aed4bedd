#pragma once
// What a name answers per class version, kept by the name itself for C++ callers that ask
// at every message: a hit reads one word, with no per-thread table and no lock.
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace velmor {

// The answers as words (version tag << 32 | answer), in pairs chosen by the tag: the newest
// answer first, the one before it kept beside it, so two classes whose tags choose the
// same pair, asked in turn, both stay known. Free-threaded builds: each word is written and
// read whole, so a reader sees an old answer or a new one, never parts of both; a lost or
// displaced answer only costs a look-up. The host never gives two classes, nor one class
// twice, the same tag, and a class changed later has another one, so an answer read under
// the tag a class has now is that class's.
class _PyClassAnswers {
public:
    // words_ holds count_ answers, a power of two of at least two.
    constexpr _PyClassAnswers(std::atomic<std::uint64_t>* words_, std::size_t count_) noexcept
        : words_(words_), pairs_(count_ / 2) {}

    // The answer kept for type_'s version, or -1. Any thread. In line in every slot read
    // (the compiler is told).
    [[nodiscard, gnu::always_inline]] std::int64_t Kept(PyTypeObject* type_) const noexcept {
        const unsigned int tag = __atomic_load_n(&type_->tp_version_tag, __ATOMIC_ACQUIRE);
        const std::atomic<std::uint64_t>* pair = words_ + 2 * (tag & (pairs_ - 1));
        for (int i = 0; tag != 0 && i < 2; ++i)
            if (const std::uint64_t word = pair[i].load(std::memory_order_relaxed); word >> 32 == tag)
                return static_cast<std::int64_t>(word & kAnswerBits);
        return -1;
    }
    // Keeps answer_ for the version tag_, taken before the answer was found (a change
    // meanwhile gives the class a new one); a tag of 0 keeps nothing. Any thread.
    void Keep(unsigned int tag_, std::uint32_t answer_) const noexcept {
        if (tag_ == 0)
            return;
        std::atomic<std::uint64_t>* pair = words_ + 2 * (tag_ & (pairs_ - 1));
        pair[1].store(pair[0].load(std::memory_order_relaxed), std::memory_order_relaxed);
        pair[0].store(std::uint64_t{tag_} << 32 | answer_, std::memory_order_relaxed);
    }

    static constexpr std::uint64_t kAnswerBits = 0xFFFFFFFFu;

private:
    std::atomic<std::uint64_t>* const words_;
    const std::size_t pairs_;
};

}  // namespace velmor
