#include "common/ZBTextUtils.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <strings.h>

#include <wx/string.h>
#include <wx/strconv.h>

// --- Narrow strings ----------------------------------------------------------------------------

void toUpperInPlace(char* text)
{
    if (!text)
        return;
    for (; *text; ++text)
        *text = char(toupper(static_cast<unsigned char>(*text)));
}

const char* strFindNoCase(const char* haystack, const char* needle)
{
    if (!haystack || !needle)
        return nullptr;
    const size_t needleLength = strlen(needle);
    for (const char* start = haystack;; ++start) {
        if (strncasecmp(start, needle, needleLength) == 0)
            return start;
        if (!*start)
            return nullptr;
    }
}

bool strEndsWithNoCase(const char* text, const char* suffix)
{
    if (!text || !suffix)
        return false;
    const size_t textLength = strlen(text);
    const size_t suffixLength = strlen(suffix);
    if (suffixLength > textLength)
        return false;
    return strcasecmp(text + textLength - suffixLength, suffix) == 0;
}

bool equalsUpperCased(const char* value, const char* upperWord)
{
    for (; *value && *upperWord; ++value, ++upperWord) {
        const char c = *value;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (upper != *upperWord)
            return false;
    }
    return *value == *upperWord;
}

namespace {

template <typename IsBlank>
void trimWith(char* text, IsBlank isBlank)
{
    if (!text)
        return;
    const char* start = text;
    while (*start && isBlank(static_cast<unsigned char>(*start)))
        ++start;
    size_t length = strlen(start);
    while (length > 0 && isBlank(static_cast<unsigned char>(start[length - 1])))
        --length;
    memmove(text, start, length);
    text[length] = 0;
}

} // namespace

void trimInPlace(char* text)
{
    trimWith(text, [](unsigned char c) { return isspace(c) != 0; });
}

void trimSpacesInPlace(char* text)
{
    trimWith(text, [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    std::string result;
    size_t start = 0;
    for (size_t found = text.find(from); found != std::string::npos; found = text.find(from, start)) {
        result.append(text, start, found - start);
        result += to;
        start = found + from.size();
    }
    result.append(text, start, std::string::npos);
    return result;
}

void setStringCopy(char** owned, const char* text)
{
    if (!owned)
        return;
    delete[] *owned;
    *owned = nullptr;
    if (!text)
        return;
    const size_t length = strlen(text);
    *owned = new char[length < 1 ? 2 : length + 1];
    memcpy(*owned, text, length + 1);
}

void formatTwoDigits(int value, char* buffer)
{
    sprintf(buffer, value < 10 ? "0%d" : "%d", value);
}

void formatPlayTime(int64_t position, int sampleRate, char* buffer, const char* fallback, int64_t minimum)
{
    if (position >= minimum && sampleRate >= 100) {
        const int64_t hundredths = position / (sampleRate / 100);
        const int64_t minutes = hundredths / 6000;
        const int64_t seconds = hundredths / 100 - minutes * 60;
        const int64_t tenths = hundredths % 100 / 10;
        sprintf(buffer, "%02d:%02d.%d", int(minutes), int(seconds), int(tenths));
    } else {
        strcpy(buffer, fallback ? fallback : "");
    }
}

std::string utf8Prefix(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t length = maxBytes;
    // Back off the continuation bytes of a character the cut would split.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return text.substr(0, length);
}

int hexDigitValue(int character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    return 0;
}

// --- Toolkit strings ------------------------------------------------------------------------------

wxString wxStringFromUTF8(const char* bytes)
{
    return bytes ? wxString::FromUTF8(bytes) : wxString();
}

void wxStringToUTF8(const wxString& text, char* buffer)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    strcpy(buffer, utf8.data() ? utf8.data() : "");
}

void wxStringToUTF8Strict(const wxString& text, char* buffer)
{
    buffer[0] = 0;
    wxMBConvStrictUTF8 converter;
    const wxCharBuffer utf8 = text.mb_str(converter);
    if (utf8.data())
        strcpy(buffer, utf8.data());
}

void copyWxString(const wxString& text, wchar_t* buffer)
{
    const wchar_t* wide = text.wc_str();
    wcscpy(buffer, wide ? wide : L"");
}

// --- Colours ----------------------------------------------------------------------------------------

namespace {

bool readHexColour(const char* text, int channels[4])
{
    if (!text || text[0] != '#' || strlen(text) < 7)
        return false;
    for (int i = 0; i < 3; ++i)
        channels[i] = hexDigitValue(text[1 + 2 * i]) * 16 + hexDigitValue(text[2 + 2 * i]);
    channels[3] = strlen(text) >= 9 ? hexDigitValue(text[7]) * 16 + hexDigitValue(text[8]) : 255;
    return true;
}

} // namespace

void parseColour(const char* text, float rgba[4])
{
    int channels[4];
    if (!readHexColour(text, channels)) {
        rgba[0] = rgba[1] = rgba[2] = 0.0f;
        rgba[3] = 1.0f;
        return;
    }
    for (int i = 0; i < 4; ++i)
        rgba[i] = float(channels[i]) / 255.0f;
}

void parseColour(const ZBString& text, float rgba[4])
{
    parseColour(text.toStdString().c_str(), rgba);
}

void parseColourRGBA(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha)
{
    int channels[4] = {0, 0, 0, 255};
    readHexColour(text, channels);
    *red = uint8_t(channels[0]);
    *green = uint8_t(channels[1]);
    *blue = uint8_t(channels[2]);
    *alpha = uint8_t(channels[3]);
}

void colourToString(const float rgba[4], char* buffer, bool withAlpha)
{
    int channels[4];
    for (int i = 0; i < 4; ++i)
        channels[i] = int(std::nearbyint(double(rgba[i]) * 255.0));
    if (withAlpha)
        sprintf(buffer, "#%02X%02X%02X%02X", channels[0], channels[1], channels[2], channels[3]);
    else
        sprintf(buffer, "#%02X%02X%02X", channels[0], channels[1], channels[2]);
}

// --- Keywords and geometry ----------------------------------------------------------------------------

int parseAlignment(const char* keyword)
{
    static const char* const names[] = {"center", "top", "topright", "right", "bottomright",
                                        "bottom", "bottomleft", "left", "topleft"};
    if (!keyword)
        return -1;
    for (int i = 0; i < int(std::size(names)); ++i)
        if (strcasecmp(keyword, names[i]) == 0)
            return i;
    return -1;
}

int parseAlignment(const ZBString& keyword)
{
    return parseAlignment(keyword.toStdString().c_str());
}

int parseFontStyle(const char* keyword)
{
    if (!keyword)
        return -1;
    if (strcasecmp(keyword, "bold") == 0)
        return 0;
    if (strcasecmp(keyword, "italic") == 0)
        return 1;
    if (strcasecmp(keyword, "italicbold") == 0 || strcasecmp(keyword, "bolditalic") == 0)
        return 2;
    if (strcasecmp(keyword, "underline") == 0 || strcasecmp(keyword, "underlined") == 0)
        return 3;
    return -1;
}

int parseFontStyle(const ZBString& keyword)
{
    return parseFontStyle(keyword.toStdString().c_str());
}

void getAlignedOffset(int alignment, float boxWidth, float boxHeight, float contentWidth,
                      float contentHeight, float* x, float* y, float originX, float originY)
{
    const float centreX = (boxWidth - contentWidth) / 2;
    const float centreY = (boxHeight - contentHeight) / 2;
    const float right = boxWidth - contentWidth;
    const float bottom = boxHeight - contentHeight;
    float offsetX = 0;
    float offsetY = 0;
    switch (alignment) {
    case kZBAlignCenter: offsetX = centreX; offsetY = centreY; break;
    case kZBAlignTop: offsetX = centreX; break;
    case kZBAlignTopRight: offsetX = right; break;
    case kZBAlignRight: offsetX = right; offsetY = centreY; break;
    case kZBAlignBottomRight: offsetX = right; offsetY = bottom; break;
    case kZBAlignBottom: offsetX = centreX; offsetY = bottom; break;
    case kZBAlignBottomLeft: offsetY = bottom; break;
    case kZBAlignLeft: offsetY = centreY; break;
    default: break;
    }
    *x = offsetX + originX;
    *y = offsetY + originY;
}

bool isPointInRect(float x, float y, float left, float top, float right, float bottom)
{
    return left <= x && x <= right && top <= y && y <= bottom;
}

void interpolatePoints(float out[4], const float from[4], const float to[4], int n, int i)
{
    for (int k = 0; k < 4; ++k)
        out[k] = float(double(from[k]) + (double(to[k]) - double(from[k])) * double(i) / double(n));
}

double getGeometricRatio(double a, double b, int n)
{
    return std::pow(b / a, 1.0 / double(n));
}

double angleBetweenPoints(double x1, double y1, double x2, double y2, bool degrees)
{
    constexpr double kTurn = 2.0 * M_PI;
    double angle = std::atan2(y2 - y1, x2 - x1);
    if (angle < 0.0)
        angle += kTurn;
    angle = kTurn - angle;
    return degrees ? angle * 180.0 / M_PI : angle;
}

// --- URLs -------------------------------------------------------------------------------------------

void fileURLToPath(const ZBString& url, ZBString& path)
{
    path = ZBString();
    if (url.length() < 7)
        return;
    const std::string text = url.toStdString();
    size_t start = 0;
    // The leading '/' after the authority is the root of the absolute path, so it stays.
    if (text.rfind("file://localhost/", 0) == 0) {
        start = 16;
    } else if (text.rfind("file:///", 0) == 0) {
        start = 7;
    } else if (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0) {
        path = url;
        return;
    }
    std::string decoded;
    decoded.reserve(text.size() - start);
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
        } else if (i + 2 < text.size()) {
            decoded += char(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
            i += 2;
        }
        // A '%' without two characters after it is dropped.
    }
    path = ZBString(decoded);
}
