#include "velmorrte/support/time_of_day.hpp"

#include <cstdio>
#include <ctime>

namespace velmor {

std::string _TimeOfDayText(const _TimeOfDay& fields_) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", fields_.hour, fields_.minute, fields_.second,
                  fields_.millisecond);
    return text;
}

std::string _TimeOfDayText(std::chrono::system_clock::time_point when_) {
    using namespace std::chrono;
    const auto sinceEpoch = when_.time_since_epoch();
    const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(sinceEpoch).count());
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = (floor<milliseconds>(sinceEpoch) - floor<std::chrono::seconds>(sinceEpoch)).count();
    return _TimeOfDayText(_TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms)});
}

}  // namespace velmor
