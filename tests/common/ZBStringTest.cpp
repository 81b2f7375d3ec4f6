/*
 * Checks a UTF-16 string class, mostly with tables of inputs and expected results compared as
 * UTF-8. The first tests pin down its storage: the length hint, which can differ from the length,
 * and the array, which empty texts do not hold. The rest cover conversion and repair of malformed
 * text, number parsing and formatting, comparison and search, in-place edits, and splitting of
 * paths. Lengths and indexes count UTF-16 units, so a character outside the basic plane counts as
 * two.
 */
#include <gtest/gtest.h>

#include <climits>

#include <clocale>
#include <cstring>
#include <string>

#include <wx/string.h>

#include "common/ZBString.h"

namespace {

std::string utf8(const ZBString& s) { return s.toStdString(); }

TEST(ZBString, ConstructionSetsHintAndLength)
{
    // The hint depends on the source. UTF-8 input counts the terminator, so "abc" gives 4, while
    // UTF-16, wide and wxString input gives just the units, so "abcdef" gives 6. The note U+1F3B5
    // needs a surrogate pair, which makes "a" plus the note 3 units.
    struct Case {
        const char* label;
        ZBString value;
        int hint;
        int length;
    } cases[] = {
        {"default", ZBString(), 1, 0},
        {"null utf8", ZBString(static_cast<const char*>(nullptr)), 1, 0},
        {"empty utf8", ZBString(""), 1, 0},
        {"utf8 abc", ZBString("abc"), 4, 3},
        {"std::string", ZBString(std::string("abc")), 4, 3},
        {"utf16", ZBString(u"abcdef"), 6, 6},
        {"wide", ZBString(L"abcdef"), 6, 6},
        {"wide outside BMP", ZBString(L"a\U0001F3B5"), 3, 3},
        {"wxString", ZBString(wxString("abcd")), 4, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.getLengthHint(), c.hint) << c.label;
        EXPECT_EQ(c.value.length(), c.length) << c.label;
    }
}

TEST(ZBString, CopyAssignmentReusesArrayOnlyWhenLargeEnough)
{
    ZBString target("abc");
    ASSERT_EQ(target.getLengthHint(), 4);
    target = ZBString(L"sixsix");
    EXPECT_EQ(target.getLengthHint(), 6);
    const char16_t* array = target.getData();
    // A named const object makes the next line a copy assignment; a temporary could select a move
    // instead. The old array has room for two characters, so both its address and its hint of 6
    // stay, although the length is now 2.
    const ZBString two("ab");
    target = two;
    EXPECT_EQ(target.getLengthHint(), 6);
    EXPECT_EQ(target.getData(), array);
    EXPECT_EQ(utf8(target), "ab");
}

TEST(ZBString, MovedFromStringIsEmptyAndReusable)
{
    ZBString source("track");
    ZBString moved(std::move(source));
    // A moved-from string has no array and a hint of 0, unlike a default one, whose hint is 1.
    // Every accessor still has to cope with that state.
    EXPECT_EQ(source.getData(), nullptr);
    EXPECT_EQ(source.getLengthHint(), 0);
    EXPECT_EQ(source.length(), 0);
    EXPECT_TRUE(source.toWxString().empty());
    EXPECT_EQ(utf8(source.getName()), "");
    source = ZBString("again");
    EXPECT_EQ(utf8(source), "again");
    EXPECT_EQ(utf8(moved), "track");
}

// A library keeps a dozen texts per track and most are empty: an empty text holds no array,
// however it was made, and still reads as "" and takes text like any other.
TEST(ZBString, EmptyTextsHoldNoArray)
{
    ZBString kept("abc");
    kept.append(ZBString());  // non-empty stays as it is
    const ZBString none;
    ZBString grown;
    grown.append(ZBString());
    struct Case {
        const char* label;
        ZBString value;
    } cases[] = {
        {"default", ZBString()},
        {"empty utf8", ZBString("")},
        {"empty utf16", ZBString(u"")},
        {"empty wide", ZBString(L"")},
        {"empty wxString", ZBString(wxString())},
        {"copy of empty", none},
        {"empty sub-string", ZBString("abc").subString(1, 0)},
        {"empty appended to empty", grown},
        {"lower case of empty", [] {
             ZBString text;
             text.makeLower();
             return text;
         }()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.getData(), nullptr) << c.label;
        // c_str() must point at a terminator even though getData() is null. The cast is needed
        // because EXPECT_STREQ does not take char16_t; an empty text reads as "" because the first
        // byte of its 16-bit terminator is zero.
        EXPECT_STREQ(reinterpret_cast<const char*>(c.value.c_str()), "") << c.label;
        EXPECT_TRUE(c.value.isEmpty()) << c.label;
    }
    EXPECT_EQ(utf8(kept), "abc");

    // An empty text assigned over a text keeps its array (it is reused on the next one).
    ZBString reused("abcdef");
    const char16_t* array = reused.getData();
    reused = none;
    EXPECT_EQ(reused.getData(), array);
    EXPECT_TRUE(reused.isEmpty());

    // Every way of giving an empty text content still works.
    ZBString appended, assigned, separator, moved("x");
    appended += ZBString("tail");
    assigned = ZBString(u"set");
    separator.addSeparatorAtEnd();
    // Leaves moved in the moved-from state, with hint 0 instead of 1, so that append() is tried
    // from there as well as from a default string.
    ZBString taken(std::move(moved));
    moved.append(ZBString("again"));
    EXPECT_EQ(utf8(appended), "tail");
    EXPECT_EQ(utf8(assigned), "set");
    EXPECT_EQ(utf8(separator), "/");
    EXPECT_EQ(utf8(moved), "again");
    EXPECT_EQ(utf8(ZBString() + ZBString("b")), "b");
}

TEST(ZBString, Utf8RoundTripsAndRepairsMalformedInput)
{
    const std::string music = "D\xC3\xA9j\xC3\xA0 vu \xF0\x9F\x8E\xB5";  // "Déjà vu" + U+1F3B5
    ZBString text(music);
    EXPECT_EQ(text.length(), 10);  // the note takes two UTF-16 units
    // U+1F3B5 minus 0x10000 is 0xF3B5. Its upper ten bits, 0x3C, give 0xD83C and its lower ten,
    // 0x3B5, give 0xDFB5.
    EXPECT_EQ(text.getData()[8], 0xD83C);
    EXPECT_EQ(text.getData()[9], 0xDFB5);
    EXPECT_EQ(utf8(text), music);

    // A cut but so far valid sequence becomes one U+FFFD, so E2 82 gives one. Bytes that cannot
    // form a sequence are replaced singly: C0 AF gives two and ED A0 80 gives three. The literals
    // are split because a hex escape would otherwise swallow a following letter such as b.
    struct Case {
        const char* input;
        std::u16string expected;
    } malformed[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},                 // cut sequence at the end
        {"\xE2\x82" "x", u"\uFFFDx"},        // cut sequence before ASCII
        {"\xC0\xAF", u"\uFFFD\uFFFD"},        // overlong slash
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
    };
    for (const Case& c : malformed)
        EXPECT_EQ(ZBString(c.input).toU16String(), c.expected) << c.input;

    // A high surrogate without its partner has no UTF-8 form and comes out as EF BF BD, the
    // encoding of U+FFFD.
    const char16_t lone[] = {u'x', 0xD800, 0};
    EXPECT_EQ(utf8(ZBString(lone)), "x\xEF\xBF\xBD");
}

TEST(ZBString, ToUtf8ReportsWhatFits)
{
    const ZBString text("abc");
    char buffer[8];
    // The result counts the terminator: three letters plus one.
    EXPECT_EQ(text.toUTF8(buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "abc");
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(text.toUTF8(small, sizeof small), 0);  // needs 4 bytes, only 3 may be used
    // Text that does not fit leaves an empty string in the buffer, not a cut one.
    EXPECT_EQ(small[0], 0);
    // Far longer than the 4094 units format() can produce, so this conversion must not share that
    // cap.
    const std::string longText(10000, 'q');
    EXPECT_EQ(ZBString(longText).toStdString(), longText);
}

TEST(ZBString, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The pointer from setlocale may become invalid at the next call, so the name is copied before
    // the locale is changed.
    const std::string saved = previous ? previous : "C";
    // German uses a decimal comma, which would break "128.25" and "%.2f" if the process locale
    // were consulted. Where it is not installed the checks still run, and the skip is reported
    // only after the locale has been restored.
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    EXPECT_DOUBLE_EQ(ZBString("128.25").toDouble(), 128.25);
    // Parsing passes over leading spaces, takes the sign and stops at the first non-digit. Text
    // that does not start with a number gives 0.
    EXPECT_EQ(ZBString("  -42abc").toInt(), -42);
    EXPECT_EQ(ZBString("x1").toInt(), 0);
    ZBString text;
    // Here %s takes UTF-16 text and %hs narrow text. 2.25 is exact in binary and lies halfway, so
    // it rounds to the even digit, giving 2.2, and is padded to five places.
    text.format(ZBString(u"%.2f|%d|%s|%hs|%5.1f"), 3.14159, 7, u"wide", "narrow", 2.25);
    EXPECT_EQ(utf8(text), "3.14|7|wide|narrow|  2.2");
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma) GTEST_SKIP() << "de_DE.UTF-8 not installed: checked under the C locale only";
}

TEST(ZBString, FormatCutsOverlongTextAndStaysTerminated)
{
    const std::u16string big(5000, u'z');
    ZBString text;
    text.format(ZBString(u"%s!"), big.c_str());
    // The 5000 units are cut near the cap. Only a range is required, so the exact cutting point is
    // left open, but the hint must equal the resulting length.
    EXPECT_LE(text.length(), 4094);
    EXPECT_GT(text.length(), 4000);
    EXPECT_EQ(text.getLengthHint(), text.length());
    ZBString mixed;
    // 1LL << 40 does not fit in 32 bits, so a wrong argument size would spoil this number and the
    // %x after it.
    mixed.format(ZBString(u"%d%% of %ls, %c, %lld, %x"), 50, u"set", u'Q', 1LL << 40, 255u);
    EXPECT_EQ(utf8(mixed), "50% of set, Q, 1099511627776, ff");
}

// Directives from translated or outside texts must never misread the arguments or allocate
// beyond the cap.
TEST(ZBString, FormatStopsAtUnknownConversionsAndCapsWidths)
{
    struct Case {
        const char16_t* format;
        std::string expected;  // empty: only the length is checked
        int length;
    };
    // Each format takes the arguments 7, u"ab", 9.
    const Case cases[] = {
        {u"n=%I64d, m=%d", "n=", 2},              // unknown: stop, later ones are not misread
        {u"a%kb%s", "a", 1},
        {u"%99999999999d|", "", 4094},           // width beyond int: capped, not overflowed
        {u"%.99999999999d|", "", 4094},
        {u"%d%999999999s|", "", 4094},           // padded to the cap only
        {u"%d%-999999999s|", "", 4094},
        {u"%5d|%-3s|%.1d", "    7|ab |9", 11},   // ordinary widths still work
    };
    for (const Case& c : cases) {
        ZBString text;
        text.format(ZBString(c.format), 7, u"ab", 9);
        if (!c.expected.empty()) {
            EXPECT_EQ(utf8(text), c.expected) << utf8(ZBString(c.format));
        }
        EXPECT_EQ(text.length(), c.length) << utf8(ZBString(c.format));
    }
    ZBString starred;
    // INT_MIN has no positive counterpart in an int, so the width cannot simply be negated. The 7
    // is followed by spaces up to the cap, which leaves no room for "ab" despite its huge
    // precision.
    starred.format(ZBString(u"%*d|%.*s|"), INT_MIN, 7, INT_MAX, u"ab");
    EXPECT_EQ(starred.length(), 4094);
    EXPECT_EQ(utf8(starred).substr(0, 2), "7 ");  // a negative width aligns left
}

TEST(ZBString, CompareIsAWordSort)
{
    // By code unit "B" (0x42) would sort before "a" (0x61), so letters are compared first without
    // regard to case. Case still matters between otherwise equal texts, which is why "abc" and
    // "ABC" differ.
    EXPECT_LT(ZBString("a").compare(ZBString("B")), 0);
    EXPECT_GT(ZBString("b").compare(ZBString("A")), 0);
    EXPECT_NE(ZBString("abc").compare(ZBString("ABC")), 0);
    EXPECT_EQ(ZBString("\xC3\x84" "BC").compareNoCase(ZBString("\xC3\xA4" "bc")), 0);  // ÄBC / äbc
    EXPECT_NE(ZBString("abc").compareNoCase(ZBString("abd")), 0);
}

TEST(ZBString, SearchesExactAndIgnoringCase)
{
    const ZBString text("Daft Punk - \xC3\x84rger");  // "Ärger"
    EXPECT_TRUE(text.contains(ZBString("Punk")));
    EXPECT_FALSE(text.contains(ZBString("punk")));
    EXPECT_TRUE(text.containsNoCase(ZBString("PUNK")));
    EXPECT_EQ(text.find(ZBString("Punk")), 5);
    EXPECT_EQ(text.find(ZBString("nothing")), -1);
    // "Daft Punk - " takes 12 units, so the match starts at index 12. Finding it requires case
    // folding beyond ASCII, since the text has a capital Ä.
    EXPECT_EQ(text.findNoCase(ZBString("\xC3\xA4rg")), 12);
    EXPECT_EQ(text.findNoCase(ZBString("zz")), -1);
}

TEST(ZBString, EndsWith)
{
    // An empty suffix matches. A suffix longer than the text must be refused before any
    // comparison: for "mp3" and "song.mp3" the start would be 3 - 8 = -5.
    struct Case {
        const char* text;
        const char* suffix;
        bool exact;
        bool noCase;
    } cases[] = {
        {"song.mp3", "", true, true},
        {"mp3", "song.mp3", false, false},
        {"song.mp3", ".mp3", true, true},
        {"song.MP3", ".mp3", false, true},
        {"song.wav", ".mp3", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZBString(c.text).endsWith(ZBString(c.suffix)), c.exact) << c.text << " " << c.suffix;
        EXPECT_EQ(ZBString(c.text).endsWithNoCase(ZBString(c.suffix)), c.noCase) << c.text << " " << c.suffix;
    }
    EXPECT_TRUE(ZBString("Artist ").endsWithSpace());
    EXPECT_FALSE(ZBString("").endsWithSpace());
}

TEST(ZBString, EditingOperations)
{
    // A count of -1 means everything for left() and the rest of the text for subString(). A count
    // past the end is cut, so asking for 10 units from index 4 of "abcdef" gives "ef".
    struct Case {
        const char* label;
        ZBString result;
        const char* expected;
    } cases[] = {
        {"left -1", ZBString("abc").left(-1), "abc"},
        {"left 0", ZBString("abc").left(0), ""},
        {"left 2", ZBString("abc").left(2), "ab"},
        {"right 0", ZBString("abc").right(0), ""},
        {"right 2", ZBString("abc").right(2), "bc"},
        {"sub past end", ZBString("abcdef").subString(4, 10), "ef"},
        {"sub rest", ZBString("abcdef").subString(2, -1), "cdef"},
        {"plus", ZBString("ab") + ZBString(u"cd"), "abcd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8(c.result), c.expected) << c.label;

    EXPECT_EQ(ZBString("abcdef").subString(1, 3).getLengthHint(), 3);

    // Appending adds the hints, 3 + 2 = 5, although the text is only 4 units long, because the
    // first hint includes a terminator.
    ZBString joined("ab");  // hint 3
    joined += ZBString(u"cd");  // hint 2
    EXPECT_EQ(joined.getLengthHint(), 5);

    // A length equal to the current one or below zero leaves the text alone. Only a real cut
    // changes it, and the hint then becomes the new length.
    ZBString cut("abcdef");
    cut.truncate(6);
    EXPECT_EQ(utf8(cut), "abcdef");
    cut.truncate(-1);
    EXPECT_EQ(utf8(cut), "abcdef");
    cut.truncate(2);
    EXPECT_EQ(utf8(cut), "ab");
    EXPECT_EQ(cut.getLengthHint(), 2);

    ZBString doubled("aaa");
    // Inserted text must not be searched again: every "a" becomes "aa" once, giving six letters.
    // Rescanning would keep finding new matches and never end.
    doubled.replace(ZBString("a"), ZBString("aa"));
    EXPECT_EQ(utf8(doubled), "aaaaaa");
    EXPECT_EQ(doubled.getLengthHint(), 6);
    ZBString kept("a-b-c");
    // An empty replacement does not delete the matches; the text stays as it was.
    kept.replace(ZBString("-"), ZBString(""));
    EXPECT_EQ(utf8(kept), "a-b-c");

    ZBString cased("Stra\xC3\x9F" "e \xC3\x89t\xC3\xA9");  // "Straße Été"
    // The mapping is one unit to one unit, so ß stays instead of growing into SS, while É and é
    // convert both ways.
    cased.makeUpper();
    EXPECT_EQ(utf8(cased), "STRA\xC3\x9F" "E \xC3\x89T\xC3\x89");
    cased.makeLower();
    EXPECT_EQ(utf8(cased), "stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9");

    ZBString padded("  spaced  ");
    padded.trim(true);
    padded.trim(false);
    EXPECT_EQ(utf8(padded), "  spaced  ");
}

TEST(ZBString, PathOperations)
{
    // getExt() takes what follows the last dot of the whole path, so for "/a.b/track" it returns
    // "b/track", and getNameAndExt() joins the name with that. A file directly under the root
    // gives the same parts as a bare file name, with an empty folder. "/x/.cfg" has an empty name,
    // and its path without extension is "/x" with no trailing slash.
    struct Case {
        const char* path;
        const char* ext;
        const char* name;
        const char* nameAndExt;
        const char* folder;
        const char* pathAndName;
    } cases[] = {
        {"/Music/song.mp3", "mp3", "song", "song.mp3", "/Music", "/Music/song"},
        {"/Music/song", "", "song", "song", "/Music", "/Music/song"},
        {"/a.b/track", "b/track", "track", "track.b/track", "/a.b", "/a.b/track"},
        {"/Music/a.b.mp3", "mp3", "a.b", "a.b.mp3", "/Music", "/Music/a.b"},
        {"dir/file.txt", "txt", "file", "file.txt", "dir", "dir/file"},
        {"/", "", "/", "/", "/", "/"},
        {"/x/.cfg", "cfg", "", ".cfg", "/x", "/x"},
        {"song.mp3", "mp3", "song", "song.mp3", "", "song"},
        {"/song.mp3", "mp3", "song", "song.mp3", "", "song"},
        {"", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const ZBString path(c.path);
        EXPECT_EQ(utf8(path.getExt()), c.ext) << c.path;
        EXPECT_EQ(utf8(path.getName()), c.name) << c.path;
        EXPECT_EQ(utf8(path.getNameAndExt()), c.nameAndExt) << c.path;
        EXPECT_EQ(utf8(path.getPath()), c.folder) << c.path;
        EXPECT_EQ(utf8(path.getPathAndName()), c.pathAndName) << c.path;
    }
}

TEST(ZBString, SeparatorEdits)
{
    struct Case {
        const char* input;
        const char* added;
        const char* removedAtEnd;
        const char* removedLeading;
    } cases[] = {
        {"/Music", "/Music/", "/Music", "Music"},
        {"/Music/", "/Music/", "/Music", "Music/"},
        {"", "/", "", ""},
    };
    for (const Case& c : cases) {
        // The edits work in place, so each one gets its own copy of the input. Adding does not
        // double an existing separator and turns an empty text into "/"; removing does nothing
        // when there is no separator.
        ZBString added(c.input), atEnd(c.input), leading(c.input);
        added.addSeparatorAtEnd();
        atEnd.removeSeparatorAtEnd();
        leading.removeLeadingSeparator();
        EXPECT_EQ(utf8(added), c.added) << c.input;
        EXPECT_EQ(utf8(atEnd), c.removedAtEnd) << c.input;
        EXPECT_EQ(utf8(leading), c.removedLeading) << c.input;
    }
}

}  // namespace
