/*
 * Formats a time of day into a stamp, turns stamp and suffix into a file name, and grants rising
 * suffixes under a lock.
 */
#include "velmorrte/_zoln/_rfw/fwssys/fwcore/base/log_file_names.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace velmor {

_LogFileNames& _LogFileNames::Process() {
    static _LogFileNames names;
    return names;
}

std::string _LogFileNames::StampOf(std::chrono::system_clock::time_point at_) {
    using namespace std::chrono;
    // Floor, unlike a cast, also rounds down before the epoch, so the milliseconds below stay
    // within 0 to 999.
    const auto wholeSeconds = floor<seconds>(at_);
    const std::time_t asTime = system_clock::to_time_t(wholeSeconds);
    std::tm local{};
    localtime_r(&asTime, &local);
    const auto ms = duration_cast<milliseconds>(at_ - wholeSeconds).count();
    // The stamp takes 12 characters and the terminator, 13 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "%02d_%02d_%02d_%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return text;
}

std::string _LogFileNames::FileName(const std::string& stamp_, unsigned suffix_) {
    std::string name = "velmor_log__" + stamp_;
    if (suffix_ != 0)
        name += "_" + std::to_string(suffix_);
    return name + ".txt";
}

unsigned _LogFileNames::Reserve(const std::string& stamp_, unsigned atLeast_) {
    std::lock_guard lock(mtx_);
    if (stamp_ != lastStamp_) {
        lastStamp_ = stamp_;
        lastSuffix_ = atLeast_;
        return lastSuffix_;
    }
    // After suffix 0 for the same stamp, atLeast_ 0 grants 1 and atLeast_ 5 grants 5.
    lastSuffix_ = std::max(lastSuffix_ + 1, atLeast_);
    return lastSuffix_;
}

}  // namespace velmor
