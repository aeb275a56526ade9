// The DOS calendar (1980 to 2099: every year divisible by 4 is a leap
// year), for the date the door moves on after the BIOS reported midnight
// and for the simulated PC's clock.
#pragma once
#include "platform/types.h"

struct CalendarDate {
    uint16_t year;
    uint8_t month, day;
};

inline constexpr uint8_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

inline uint8_t DaysInMonth(uint16_t year, uint8_t month) {
    return static_cast<uint8_t>(kDaysInMonth[month - 1] + (month == 2 && year % 4 == 0));
}

// The day after date (month 1 to 12).
inline CalendarDate NextDay(CalendarDate date) {
    if (++date.day > DaysInMonth(date.year, date.month)) {
        date.day = 1;
        if (++date.month > 12) {
            date.month = 1;
            ++date.year;
        }
    }
    return date;
}
