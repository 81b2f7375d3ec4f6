#pragma once

#include <cstdint>

// Local date-times packed as the 14-digit number YYYYMMDDhhmmss (20261215143000 is 15 December
// 2026, 14:30:00), so that two of them compare as numbers. Schedules in documents use the same
// digits.
using ZBDateTimeValue = int64_t;

// Any thread. The local date and time now, from the clock set by setDateTimeNowSource or else
// from the system.
ZBDateTimeValue getDateTimeNow();

// Any thread. Makes getDateTimeNow answer from source from now on (a test's clock); null puts
// the system's clock back.
void setDateTimeNowSource(ZBDateTimeValue (*source)());

// The value of exactly 14 decimal digits; -1 for anything else (null, other characters, other
// lengths).
ZBDateTimeValue parseDateTimeDigits(const char* text);
