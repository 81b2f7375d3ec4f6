/*
 * Parses text with the locale-taking C functions and one shared locale, and narrows results to 32
 * bits. Range and NaN are tested before each cast from double, because casting a value that does
 * not fit is undefined behaviour.
 */
#include "common/ZBNumberText.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

double parseDoubleC(const char* text, const char** end)
{
    if (!text) {
        if (end)
            *end = nullptr;
        return 0.0;
    }
    char* stop = nullptr;
    double value = strtod_l(text, &stop, cLocale());
    if (end)
        *end = stop;
    return value;
}

int32_t parseIntC(const char* text)
{
    if (!text)
        return 0;
    // strtoll_l saturates at the 64-bit limits, so even longer digit runs reach the clamps below:
    // "3000000000" gives 2147483647.
    long long value = strtoll_l(text, nullptr, 10, cLocale());
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

int32_t roundToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    // 2.5 gives 2 and 3.5 gives 4.
    double rounded = std::nearbyint(value);   // the default rounding mode: nearest, ties to even
    if (rounded >= 2147483647.0)
        return INT32_MAX;
    if (rounded <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(rounded);
}

int32_t truncateToInt32(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    // The cast drops the fraction: -2.9 gives -2.
    return static_cast<int32_t>(value);
}
