#pragma once
// The local time of day as log lines and time stamps show it: "HH:MM:SS.mmm", the
// milliseconds cut, never rounded into the seconds. Any thread may call.
#include "velmorrte/support/clock_source.hpp"

#include <chrono>
#include <string>

namespace velmor {

// A time of day by its fields, as a clock of the host gives them.
struct _TimeOfDay {
    int hour;
    int minute;
    int second;
    int millisecond;
};

[[nodiscard]] std::string _TimeOfDayText(const _TimeOfDay& fields_);
[[nodiscard]] std::string _TimeOfDayText(std::chrono::system_clock::time_point when_);
[[nodiscard]] inline std::string _TimeOfDayNow() { return _TimeOfDayText(_ClockSource::WallNow()); }

}  // namespace velmor
