#include "velmorrte/support/time_of_day.hpp"

#include "velmorrte/support/thread_record.hpp"

#include <cstdio>
#include <ctime>

namespace velmor {

std::string _TimeOfDayText(const _TimeOfDay& fields_) {
    const auto& f = fields_;
    if (f.hour < 0 || f.hour > 99 || f.minute < 0 || f.minute > 99 || f.second < 0 || f.second > 99 ||
        f.millisecond < 0 || f.millisecond > 999) {
        char text[48];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", f.hour, f.minute, f.second, f.millisecond);
        return text;
    }
    // The usual fields, written digit by digit: a log line asks for this every time.
    const auto digit = [](int v_) { return static_cast<char>('0' + v_); };
    return {digit(f.hour / 10),   digit(f.hour % 10),   ':', digit(f.minute / 10),         digit(f.minute % 10),
            ':',                  digit(f.second / 10), digit(f.second % 10), '.',          digit(f.millisecond / 100),
            digit(f.millisecond / 10 % 10), digit(f.millisecond % 10)};
}

std::string _TimeOfDayText(std::chrono::system_clock::time_point when_) {
    using namespace std::chrono;
    const auto sinceEpoch = when_.time_since_epoch();
    const auto seconds = floor<std::chrono::seconds>(sinceEpoch);
    const std::time_t second = static_cast<std::time_t>(seconds.count());
    const auto ms = static_cast<int>((floor<milliseconds>(sinceEpoch) - seconds).count());
    // The local conversion takes the host's time-zone lock: one per thread and minute
    // is enough, since local time moves by whole minutes against the wall clock.
    struct _LocalMinute {
        std::time_t start = -1;
        std::tm local{};
    };
    thread_local constinit _ThreadRecord<_LocalMinute> localMinute;
    _LocalMinute& minute = localMinute.Get();
    const std::time_t start = second - ((second % 60) + 60) % 60;
    if (minute.start != start) {
        localtime_r(&start, &minute.local);
        minute.start = start;
    }
    const int sec = minute.local.tm_sec + static_cast<int>(second - start);
    if (sec > 59) {  // an offset of seconds (historic zones): convert this stamp alone
        std::tm local{};
        localtime_r(&second, &local);
        return _TimeOfDayText(_TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, ms});
    }
    return _TimeOfDayText(_TimeOfDay{minute.local.tm_hour, minute.local.tm_min, sec, ms});
}

}  // namespace velmor
