#pragma once

#include <cstdint>
#include <locale.h>

// Numbers read from files and skins, independent of the process locale (a decimal comma locale
// must not change what "1.5" means). Any thread.

// The C locale, made once, for number parsing and formatting that must not follow the process
// locale (strtod_l, uselocale).
locale_t cLocale();

// strtod in the C locale: leading white space, sign, decimals, exponent, hexadecimal, inf, nan.
// 0 when the text has no leading number (or is null); *end, when given, points after the number.
double parseDoubleC(const char* text, const char** end = nullptr);

// atoi without its undefined behaviour: the leading decimal integer, clamped to the 32-bit range;
// 0 when there is none.
int32_t parseIntC(const char* text);

// A double taken to the nearest 32-bit integer, ties to even; NaN gives 0 and values beyond the
// range are clamped.
int32_t roundToInt32(double value);
// A double taken toward zero to a 32-bit integer; NaN gives 0 and values beyond the range are
// clamped.
int32_t truncateToInt32(double value);
