#pragma once
// The default names of log files: "velmor_log__HH_MM_SS_mmm.txt" from the local time
// of day, with "_<n>" before ".txt" when that name was handed out already in this
// process or names an existing file. Thread-safe; plain C++.
// Its locks in the one lock order: docs/lock-order.md.
#include "velmorrte/support/annotations.hpp"

#include <chrono>
#include <mutex>
#include <string>

namespace velmor {

class _LogFileNames {
public:
    static _LogFileNames& Process();

    // Hours, minutes, seconds and milliseconds (truncated) of the local time of day,
    // zero-padded to 2, 2, 2 and 3 digits and joined by "_".
    [[nodiscard]] static std::string StampOf(std::chrono::system_clock::time_point at_);
    // The file name of a stamp; suffix 0 adds none.
    [[nodiscard]] static std::string FileName(const std::string& stamp_, unsigned suffix_);

    // The name for stamp_ with the first suffix that Reserve grants and taken_(name)
    // refuses (a file of that name exists). taken_ runs without the lock held.
    template <class Taken>
    [[nodiscard]] std::string NewName(const std::string& stamp_, Taken&& taken_) VELMOR_EXCLUDES(mtx_) {
        for (unsigned suffix = Reserve(stamp_, 0);; suffix = Reserve(stamp_, suffix + 1)) {
            std::string name = FileName(stamp_, suffix);
            if (!taken_(name))
                return name;
        }
    }

    // The lowest suffix of stamp_ not below atLeast_ that no earlier call returned for
    // that stamp. Only the latest stamp is remembered: an earlier stamp recurs only
    // when the wall clock steps back, and the caller's test for an existing file
    // still guards the names used by then.
    [[nodiscard]] unsigned Reserve(const std::string& stamp_, unsigned atLeast_) VELMOR_EXCLUDES(mtx_);

private:
    // Held for a few instructions and never while calling Python: no detaching needed.
    std::mutex mtx_;
    std::string lastStamp_ VELMOR_GUARDED_BY(mtx_);
    unsigned lastSuffix_ VELMOR_GUARDED_BY(mtx_) = 0;
};

}  // namespace velmor
