#include "velmorrte/support/cross_cast.hpp"

#include "velmorrte/support/fork_reset.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace velmor::detail {
namespace {

// Guards the findings below; a leaf, held only to find or add one.
std::mutex keptMutex;
[[maybe_unused]] const bool keptForkReset = (_ResetInForkedChild(keptMutex), true);

// One finding per cast and most-derived type: a cast meeting more types than it keeps
// answers for finds its old findings again instead of making new ones.
using _KeptFindings = std::map<std::pair<const void*, const std::type_info*>, std::unique_ptr<const _CrossCastFound>>;
_KeptFindings& KeptFindings() {
    static auto* kept = new _KeptFindings();
    return *kept;
}

}  // namespace

const _CrossCastFound* _KeptCrossCast(const void* cast_, const _CrossCastFound& found_) noexcept {
    try {
        std::lock_guard lock(keptMutex);
        std::unique_ptr<const _CrossCastFound>& kept = KeptFindings()[{cast_, found_.type}];
        if (!kept)
            kept = std::make_unique<const _CrossCastFound>(found_);
        return kept.get();
    } catch (...) {
        return nullptr;  // out of memory: the next cast of that type is judged again
    }
}

}  // namespace velmor::detail
