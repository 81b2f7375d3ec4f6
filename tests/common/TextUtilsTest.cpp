/*
 * Checks the text helpers (search, trimming, number and colour formatting, keywords, file URLs,
 * UTF-8) together with the small layout and angle calculations that go with them. Most tests walk
 * a table of inputs and expected results, with null, short or malformed entries among them to fix
 * what the helpers fall back to. Many helpers write into an array or variable of the caller
 * instead of returning a value. The alignment codes tie two of them together: what parseAlignment
 * returns is what getAlignedOffset takes.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include <wx/string.h>

#include "common/ZBTextUtils.h"

TEST(TextUtils, NarrowStringHelpers)
{
    const char* device = "Pioneer USB Audio";
    // The result points into the searched text, here past the eight characters before "USB".
    EXPECT_EQ(strFindNoCase(device, "usb"), device + 8);
    EXPECT_EQ(strFindNoCase("abc", "abd"), nullptr);
    EXPECT_EQ(strFindNoCase(nullptr, "a"), nullptr);

    // "mp3" is shorter than its suffix and cannot match, an empty suffix matches "x", and null on
    // either side is false.
    struct { const char* text; const char* suffix; bool expected; } endings[] = {
        {"Track.MP3", ".mp3", true}, {"mp3", ".mp3", false}, {"x", "", true},
        {nullptr, ".mp3", false}, {"a.mp3", nullptr, false},
    };
    for (const auto& c : endings)
        EXPECT_EQ(strEndsWithNoCase(c.text, c.suffix), c.expected) << (c.text ? c.text : "null");

    // The text is changed where it stands, so these are writable arrays and not literals. This
    // variant also strips vertical tabs and form feeds.
    char text[32] = " \t\vhello world \n\f";
    trimInPlace(text);
    EXPECT_STREQ(text, "hello world");
    char blank[8] = " \t ";
    trimInPlace(blank);
    EXPECT_STREQ(blank, "");
    // The final vertical tab stops the trimming at that end, so the space before it stays as well.
    char spaces[32] = "\r\n\t x \v";   // a vertical tab is not one of the four
    trimSpacesInPlace(spaces);
    EXPECT_STREQ(spaces, "x \v");
    char upper[16] = "mixer 1b";
    toUpperInPlace(upper);
    EXPECT_STREQ(upper, "MIXER 1B");
    toUpperInPlace(nullptr);

    // Scanning the inserted text again would never end here, as "aa" contains "a".
    EXPECT_EQ(replaceAll("aaa", "a", "aa"), "aaaaaa");   // replacements are not rescanned
    EXPECT_EQ(replaceAll("a-b-c", "-", ""), "abc");
    EXPECT_EQ(replaceAll("none", "x", "y"), "none");

    char* owned = nullptr;
    setStringCopy(&owned, "copy");
    EXPECT_STREQ(owned, "copy");
    // A null source leaves the pointer null, not pointing to an empty string.
    setStringCopy(&owned, nullptr);
    EXPECT_EQ(owned, nullptr);

    // Two digits are a minimum, not a limit: 123 comes out whole, so the buffer needs room for
    // more than two characters.
    struct { int value; const char* text; } digits[] = {{0, "00"}, {7, "07"}, {10, "10"}, {123, "123"}};
    for (const auto& c : digits) {
        char buffer[16];
        formatTwoDigits(c.value, buffer);
        EXPECT_STREQ(buffer, c.text);
    }
    // Characters that are not hex digits give 0, the same as '0', so a caller that must tell them
    // apart has to check first.
    const char* hex = "09afAFgz";
    const int values[] = {0, 9, 10, 15, 10, 15, 0, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(hexDigitValue(hex[i]), values[i]) << hex[i];
}

TEST(TextUtils, PlayTime)
{
    // Position divided by rate gives seconds: 2646000 / 44100 = 60, and 75 seconds plus 22050
    // samples make 75.5. A position below the minimum or an unusable rate gives the fallback text,
    // or an empty string when that is null. Position 0 with minimum 0 is still formatted, as it is
    // not below it.
    struct { int64_t position; int rate; const char* fallback; int64_t minimum; const char* text; } cases[] = {
        {2646000, 44100, nullptr, 0, "01:00.0"},
        {44100 * 75 + 22050, 44100, nullptr, 0, "01:15.5"},
        {0, 44100, nullptr, 0, "00:00.0"},
        {100, 44100, "--:--", 200, "--:--"},
        {100, 0, nullptr, 0, ""},
        {100, 50, "bad", 0, "bad"},    // below 100 Hz the hundredths cannot be counted
    };
    for (const auto& c : cases) {
        char buffer[64];
        formatPlayTime(c.position, c.rate, buffer, c.fallback, c.minimum);
        EXPECT_STREQ(buffer, c.text) << c.position;
    }
}

TEST(TextUtils, Colours)
{
    // Six digits mean an opaque colour, eight add alpha, and the case of the digits does not
    // matter. A colour name, the three-digit form and null all become opaque black, so the output
    // is set even on failure.
    struct { const char* text; float rgba[4]; } cases[] = {
        {"#FF8000", {1.0f, 128 / 255.0f, 0, 1}},
        {"#ff800080", {1.0f, 128 / 255.0f, 0, 128 / 255.0f}},
        {"red", {0, 0, 0, 1}},
        {"#F80", {0, 0, 0, 1}},
        {nullptr, {0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        float rgba[4];
        parseColour(c.text, rgba);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(rgba[i], c.rgba[i]) << (c.text ? c.text : "null") << " channel " << i;
    }
    float fromZB[4];
    parseColour(ZBString("#00FF00"), fromZB);
    EXPECT_FLOAT_EQ(fromZB[1], 1.0f);

    uint8_t r, g, b, a;
    // Hex 10, 20 and 30 are 16, 32 and 48; a missing alpha becomes 255.
    parseColourRGBA("#102030", &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{16, 32, 48, 255}));
    parseColourRGBA("blue", &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{0, 0, 0, 255}));

    char buffer[16];
    const float orange[4] = {1, 0.5f, 0, 1};
    // The last argument decides whether alpha is written. Without it the text takes 8 bytes with
    // its terminator, with it 10.
    colourToString(orange, buffer, false);
    EXPECT_STREQ(buffer, "#FF8000");   // 127.5 rounds to the even 128
    const float half[4] = {0, 0, 0, 0.5f};
    colourToString(half, buffer, true);
    EXPECT_STREQ(buffer, "#00000080");
}

TEST(TextUtils, KeywordsAndAlignment)
{
    // Code 0 is the centre, and 1 to 8 run clockwise from the middle of the top edge to the top
    // left corner. Case is ignored, and unknown words or null give -1.
    EXPECT_EQ(parseAlignment("TopRight"), 2);
    EXPECT_EQ(parseAlignment(ZBString("bottomleft")), 6);
    EXPECT_EQ(parseAlignment("TOPLEFT"), 8);
    EXPECT_EQ(parseAlignment("middle"), -1);
    EXPECT_EQ(parseAlignment(static_cast<const char*>(nullptr)), -1);
    struct { const char* word; int code; } styles[] = {
        {"Bold", 0}, {"italic", 1}, {"ItalicBold", 2}, {"bolditalic", 2}, {"underline", 3},
        {"Underlined", 3}, {"strike", -1}, {nullptr, -1},
    };
    for (const auto& c : styles)
        EXPECT_EQ(parseFontStyle(c.word), c.code) << (c.word ? c.word : "null");

    // Box 100 x 50, content 20 x 10, origin (5, 5).
    struct { int code; float x, y; } offsets[] = {
        {0, 45, 25}, {1, 45, 5}, {2, 85, 5}, {3, 85, 25}, {4, 85, 45},
        {5, 45, 45}, {6, 5, 45}, {7, 5, 25}, {8, 5, 5}, {-1, 5, 5},
    };
    // Free space is 100 - 20 = 80 across and 50 - 10 = 40 down. The centre takes half of each, 5 +
    // 40 = 45 and 5 + 20 = 25; the far edges take all of it, 85 and 45. Code -1 lands at the
    // origin like top left, so a failed parseAlignment can be passed straight on.
    for (const auto& c : offsets) {
        float x = 0, y = 0;
        getAlignedOffset(c.code, 100, 50, 20, 10, &x, &y, 5, 5);
        EXPECT_FLOAT_EQ(x, c.x) << c.code;
        EXPECT_FLOAT_EQ(y, c.y) << c.code;
    }
    // The last four numbers are the left, top, right and bottom edges, not a size: 21 is outside
    // because the right edge is 20. Points on an edge count as inside, as (10, 10) does.
    EXPECT_TRUE(isPointInRect(10, 10, 10, 0, 20, 10));
    EXPECT_FALSE(isPointInRect(21, 5, 10, 0, 20, 10));

    const float from[4] = {0, 0, 10, 10};
    const float to[4] = {32, 64, 42, 10};
    float step[4];
    // Step 8 of 32 is a quarter of the way, for each of the four numbers on its own: 10 + (42 -
    // 10) / 4 = 18.
    interpolatePoints(step, from, to, 32, 8);
    EXPECT_FLOAT_EQ(step[0], 8);
    EXPECT_FLOAT_EQ(step[1], 16);
    EXPECT_FLOAT_EQ(step[2], 18);
    EXPECT_FLOAT_EQ(step[3], 10);
    // 20480 / 20 = 1024, and ten equal factors of 2 make 1024.
    EXPECT_DOUBLE_EQ(getGeometricRatio(20, 20480, 10), 2.0);

    // Screen coordinates: the angle grows counter-clockwise on screen; straight right is a turn.
    struct { double x, y, degrees; } directions[] = {{10, 0, 360}, {0, -10, 90}, {-10, 0, 180}, {0, 10, 270}, {5, 5, 315}};
    // Screen y grows downwards, so (0, -10) points up and gives 90. The last argument chooses
    // degrees or radians.
    for (const auto& d : directions) {
        EXPECT_NEAR(angleBetweenPoints(50, 50, 50 + d.x, 50 + d.y, true), d.degrees, 1e-9) << d.x << ", " << d.y;
        EXPECT_NEAR(angleBetweenPoints(50, 50, 50 + d.x, 50 + d.y, false), d.degrees * M_PI / 180, 1e-12);
    }
}

TEST(TextUtils, FileURLs)
{
    struct { const char* url; const char* path; } cases[] = {
        {"file:///home/u/My%20Music/a.mp3", "/home/u/My Music/a.mp3"},
        {"file://localhost/home/u/b%C3%A9.mp3", "/home/u/b\xC3\xA9.mp3"},
        {"https://example.com/a%20b", "https://example.com/a%20b"},
        {"http://x.org", "http://x.org"},
        {"/plain/path%2", "/plain/path2"},   // a cut-off escape loses its '%'
        {"file:", ""},                       // shorter than 7 characters
    };
    for (const auto& c : cases) {
        // The old content shows that the output is replaced, even when the result is empty.
        ZBString path("junk");
        fileURLToPath(ZBString(c.url), path);
        EXPECT_EQ(path.toStdString(), c.path) << c.url;
    }
}

TEST(TextUtils, ToolkitStrings)
{
    // The text holds a two-byte and a four-byte character, so a conversion that handles only ASCII
    // or only 16-bit code points would change it.
    const char* utf8 = "Caf\xC3\xA9 \xF0\x9F\x8E\xB5";
    const wxString text = wxStringFromUTF8(utf8);
    char buffer[64];
    wxStringToUTF8(text, buffer);
    EXPECT_STREQ(buffer, utf8);
    // On well-formed text the strict variant gives the same bytes.
    wxStringToUTF8Strict(text, buffer);
    EXPECT_STREQ(buffer, utf8);
    wchar_t wide[16];
    copyWxString(text, wide);
    EXPECT_EQ(std::wstring(wide), std::wstring(L"Caf\u00E9 \U0001F3B5"));
    EXPECT_TRUE(wxStringFromUTF8(nullptr).empty());
}

TEST(TextUtils, Utf8PrefixNeverSplitsACharacter)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";   // a, é (2), € (3), 🎵 (4): 10 bytes
    // The characters end at bytes 1, 3, 6 and 10, and the result is cut at the last of these
    // within the limit. A limit of 5 would split the three-byte character that starts at 3, so 3
    // bytes remain; a limit past the end keeps all 10.
    const struct {
        size_t maxBytes;
        size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {100, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(utf8Prefix(text, c.maxBytes), text.substr(0, c.kept)) << "at most " << c.maxBytes;
}
