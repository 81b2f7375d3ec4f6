/*
 * Supplies packed local times from a replaceable clock and parses the same 14-digit form.
 */
#include "common/ZBDateTime.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<ZBDateTimeValue (*)()> dateTimeSource{nullptr};

ZBDateTimeValue systemDateTimeNow()
{
    const time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local))
        return 0;
    // tm_year counts from 1900 and tm_mon from 0: 126, 11, 15 at 14:30:00 gives 20261215143000,
    // too large for 32 bits.
    return ((((int64_t(local.tm_year) + 1900) * 100 + local.tm_mon + 1) * 100 + local.tm_mday) * 100 +
            local.tm_hour) * 10000 + int64_t(local.tm_min) * 100 + local.tm_sec;
}

}  // namespace

ZBDateTimeValue getDateTimeNow()
{
    // Acquire pairs with the setter's release, so data prepared before installing a source is
    // visible here.
    ZBDateTimeValue (*source)() = dateTimeSource.load(std::memory_order_acquire);
    return source ? source() : systemDateTimeNow();
}

void setDateTimeNowSource(ZBDateTimeValue (*source)()) { dateTimeSource.store(source, std::memory_order_release); }

ZBDateTimeValue parseDateTimeDigits(const char* text)
{
    constexpr int kDigits = 14;
    if (!text)
        return -1;
    ZBDateTimeValue value = 0;
    int count = 0;
    for (; text[count]; ++count) {
        // Stopping at a fifteenth character also keeps value from overflowing.
        if (count == kDigits || text[count] < '0' || text[count] > '9')
            return -1;
        value = value * 10 + (text[count] - '0');
    }
    return count == kDigits ? value : -1;
}
