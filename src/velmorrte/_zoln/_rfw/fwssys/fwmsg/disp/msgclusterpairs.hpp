#pragma once
// _ClusterPairIndex: the application pairs (an integer cluster id and an integer label id
// of it) the cluster map holds, for a send's question asked without the map's lock. Pairs
// are only added until a de-injection drops them all, so a question racing an addition
// answers as if it came just before or just after it. Written under the map's lock only.
#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace velmor {

class _ClusterPairIndex {
public:
    // Whether the pair was added and its cluster is not cleaned up since; any thread.
    [[nodiscard]] bool Holds(long long clr_, long long lbl_) const noexcept;
    // The caller holds the map's lock. cleaned_: the cluster's flag, set at its clean-up.
    void Add(long long clr_, long long lbl_, const std::shared_ptr<const std::atomic<bool>>& cleaned_);
    void DropAll() noexcept;

private:
    struct Slot {
        std::atomic<bool> bSet{false};  // written last: the fields below never change after
        long long clr = 0;
        long long lbl = 0;
        const std::atomic<bool>* cleaned = nullptr;
    };
    struct Slots {
        explicit Slots(std::size_t size_) : mask(size_ - 1), slots(new Slot[size_]) {}
        std::size_t mask;
        std::size_t used = 0;
        std::unique_ptr<Slot[]> slots;
    };
    [[nodiscard]] static const Slot* Find(const Slots& s_, long long clr_, long long lbl_) noexcept;
    static void Put(Slots& s_, long long clr_, long long lbl_, const std::atomic<bool>* cleaned_) noexcept;

    std::atomic<const Slots*> cur_{nullptr};
    // Every array made and every cluster's flag, kept for the process: a question may
    // still read an array a growth or a de-injection replaced.
    std::vector<std::unique_ptr<Slots>> made_;
    std::vector<std::shared_ptr<const std::atomic<bool>>> flags_;
};

}  // namespace velmor
