#pragma once

#include <cstdint>
#include <string>

#include "common/ZBString.h"

class wxString;

// Small text, colour and geometry helpers shared by the whole program. Stateless; any thread.
// Buffers passed in are sized by the callers (4,096 bytes or characters in most of them).

// --- Narrow (UTF-8 or byte) strings -------------------------------------------------------------
// Case operations work byte by byte in the C locale; white space is what isspace accepts.

void toUpperInPlace(char* text);   // text may be null
// The first occurrence of needle in haystack without regard to case, or null.
const char* strFindNoCase(const char* haystack, const char* needle);
// False when either is null; true for an empty suffix.
bool strEndsWithNoCase(const char* text, const char* suffix);
// True when value equals upperWord once its ASCII letters a-z are upper-cased (no locale);
// upperWord is given in capitals. Neither may be null.
bool equalsUpperCased(const char* value, const char* upperWord);
// Removes leading and trailing white space, moving the text to the start of its buffer.
void trimInPlace(char* text);
// The same for exactly space, tab, carriage return and line feed.
void trimSpacesInPlace(char* text);
// Every occurrence of from replaced by to, scanning left to right; a replacement is never
// rescanned. from must not be empty.
std::string replaceAll(const std::string& text, const std::string& from, const std::string& to);
// Frees *owned (delete[]) and stores a new copy of text (null for a null text).
void setStringCopy(char** owned, const char* text);
// "0%d" below 10, "%d" otherwise.
void formatTwoDigits(int value, char* buffer);
// "mm:ss.t" of a position in samples at the given rate when position >= minimum and the rate is
// positive; otherwise the fallback text (empty when null).
void formatPlayTime(int64_t position, int sampleRate, char* buffer, const char* fallback = nullptr,
                    int64_t minimum = 0);
// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', 0 for anything else.
int hexDigitValue(int character);

// --- Toolkit strings and UTF-8 --------------------------------------------------------------------

wxString wxStringFromUTF8(const char* bytes);
// Writes the UTF-8 form with its terminator (empty on failure).
void wxStringToUTF8(const wxString& text, char* buffer);
// The same with a strict converter: invalid text gives an empty result.
void wxStringToUTF8Strict(const wxString& text, char* buffer);
// Copies the wide characters with their terminator.
void copyWxString(const wxString& text, wchar_t* buffer);
// The longest start of text of at most maxBytes bytes that ends on a character boundary.
std::string utf8Prefix(const std::string& text, size_t maxBytes);

// --- Colours, alignment, geometry -------------------------------------------------------------------

// "#RRGGBB" or "#RRGGBBAA" into red, green, blue, alpha in 0..1; anything else gives opaque black.
void parseColour(const char* text, float rgba[4]);
void parseColour(const ZBString& text, float rgba[4]);
// The same into bytes (alpha 255 without an AA pair; 0, 0, 0, 255 for any other text).
void parseColourRGBA(const char* text, uint8_t* red, uint8_t* green, uint8_t* blue, uint8_t* alpha);
// "#RRGGBB" or "#RRGGBBAA", each channel x 255 rounded to the nearest integer (ties to even).
void colourToString(const float rgba[4], char* buffer, bool withAlpha);

enum ZBAlignment : int {
    kZBAlignCenter = 0,
    kZBAlignTop = 1,
    kZBAlignTopRight = 2,
    kZBAlignRight = 3,
    kZBAlignBottomRight = 4,
    kZBAlignBottom = 5,
    kZBAlignBottomLeft = 6,
    kZBAlignLeft = 7,
    kZBAlignTopLeft = 8,
};
// The alignment code of a keyword ("center", "topright", ...), without regard to case; -1 for
// null or an unknown word.
int parseAlignment(const char* keyword);
int parseAlignment(const ZBString& keyword);
// "bold" 0, "italic" 1, "italicbold"/"bolditalic" 2, "underline"/"underlined" 3; -1 otherwise.
int parseFontStyle(const char* keyword);
int parseFontStyle(const ZBString& keyword);
// The top-left corner of content (w x h) aligned inside a box (W x H), plus the origin. Codes
// outside 0..7 place the content at the top-left.
void getAlignedOffset(int alignment, float boxWidth, float boxHeight, float contentWidth,
                      float contentHeight, float* x, float* y, float originX, float originY);
bool isPointInRect(float x, float y, float left, float top, float right, float bottom);
// Each of the four values from + (to - from) * i / n.
void interpolatePoints(float out[4], const float from[4], const float to[4], int n, int i);
// (b / a) ^ (1 / n): the ratio of n geometric steps from a to b.
double getGeometricRatio(double a, double b, int n);
// The direction of the vector from (x1, y1) to (x2, y2) as 2π minus its atan2 angle taken in
// [0, 2π): in screen coordinates (y down) it grows counter-clockwise on screen, and a vector
// pointing straight right gives 2π. Radians, or degrees (360 for straight right) when asked.
double angleBetweenPoints(double x1, double y1, double x2, double y2, bool degrees);

// --- URLs -----------------------------------------------------------------------------------------

// "file:///home/u/My%20Music/a.mp3" gives "/home/u/My Music/a.mp3"; "file://localhost/" is
// accepted too; http and https URLs are returned unchanged; %XX escapes are decoded. A text
// shorter than 7 characters gives an empty path.
void fileURLToPath(const ZBString& url, ZBString& path);
