/*
 * Checks two sets of key functions: MusicalKey objects, made from a text or from a tonic and mode,
 * and the functions that work on key indices, turning 1 to 24 into texts and back, giving colours
 * and finding related keys. Many MusicalKey checks compare addresses, since equal keys share one
 * cached object. The notation is a setting of the whole process, so each test that changes it
 * holds a NotationGuard, which resets it when the test ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "database/KeyNotation.h"
#include "dsp/analysis/MusicalKey.h"

namespace {

// Restores the process-wide notation after a test that changes it.
struct NotationGuard {
    // Sets fixed values, not the ones found before: notation 1 without flats. As a destructor it
    // also runs when an assertion ends the test early.
    ~NotationGuard() { setKeyNotation(1, false); }
};

std::string keyText(const MusicalKey& key)
{
    char text[16];
    key.toText(text);
    return text;
}

} // namespace

TEST(AnalysisMusicalKey, ParsesNamesCodesAndModeWords)
{
    struct Case {
        const char* text;
        float tonic;
        int mode;
    };
    // Tonics count semitones up from A: A is 0, Bb 1, C 3, E 7 and G# 11. A number after the name
    // shifts the tonic within one octave: "C +2" is 3 + 2 = 5, and "C -4" is 3 - 4 = -1, which
    // wraps to 11.
    const Case cases[] = {
        {"8a", 0, MusicalKey::aeolian},  {"8b", 3, MusicalKey::ionian},      {"1d", 4, MusicalKey::dorian},
        {"Bb", 1, MusicalKey::ionian},   {"bbm", 1, MusicalKey::aeolian},    {"E dorian", 7, MusicalKey::dorian},
        {"A maj", 0, MusicalKey::aeolian}, // contains "m" but not "major"
        {"A major", 0, MusicalKey::ionian},
        {"Ab", 11, MusicalKey::ionian},  {"G#m", 11, MusicalKey::aeolian},   {"F mixolydian", 8, MusicalKey::mixolydian},
        {"12m", 2, MusicalKey::mixolydian}, {"3l", 9, MusicalKey::lydian},   {"5p", 10, MusicalKey::phrygian},
        {"6c", 0, MusicalKey::locrian},  {"8x", 0, MusicalKey::noMode},      {"C +2", 5, MusicalKey::ionian},
        {"C -4", 11, MusicalKey::ionian}, {"D +0.5", 5, MusicalKey::ionian}, {"  a  ", 0, MusicalKey::ionian},
    };
    for (const Case& c : cases) {
        const MusicalKey& key = MusicalKey::fromText(c.text);
        EXPECT_FLOAT_EQ(key.getTonic(), c.tonic) << c.text;
        EXPECT_EQ(key.getMode(), c.mode) << c.text;
    }
}

TEST(AnalysisMusicalKey, UnknownTextsGiveKeysWithoutTonic)
{
    EXPECT_EQ(&MusicalKey::fromText(nullptr), &MusicalKey::none());
    EXPECT_EQ(&MusicalKey::fromText(""), &MusicalKey::none());
    // Unlike null and the empty text, these are checked only for having no tonic, mode or text,
    // not for being the none() object. "13a" lies beyond the twelve numbers, and "12" lacks the
    // letter for the mode.
    for (const char* text : {"qrs", "13a", "   ", "12"}) {
        const MusicalKey& key = MusicalKey::fromText(text);
        EXPECT_TRUE(key.isNone()) << text;
        EXPECT_EQ(key.getMode(), MusicalKey::noMode) << text;
        EXPECT_EQ(keyText(key), "") << text;
    }
    // A mode word alone sets the mode of a key without tonic.
    EXPECT_EQ(MusicalKey::fromText("xyz dorian").getMode(), MusicalKey::dorian);
}

TEST(AnalysisMusicalKey, EqualKeysAreOneCachedObject)
{
    EXPECT_EQ(&MusicalKey::fromText("Am"), &MusicalKey::get(0.0f, MusicalKey::aeolian));
    EXPECT_EQ(&MusicalKey::fromText("8A"), &MusicalKey::fromText("a min"));
    // Pitch class 3 is C, counted from A. Only 0 to 11 are classes, so 12 and -1 give the none()
    // object and do not wrap around.
    EXPECT_EQ(&musicalKeyFromPitchClass(3, true), &MusicalKey::fromText("C"));
    EXPECT_EQ(&musicalKeyFromPitchClass(12, true), &MusicalKey::none());
    EXPECT_EQ(&musicalKeyFromPitchClass(-1, false), &MusicalKey::none());
}

TEST(AnalysisMusicalKey, TextsShowNearestNoteAndDeviation)
{
    // The deviation is in hundredths of a semitone from the nearest note: 2.25 is B (2) plus 0.25,
    // and 1.75 is B minus 0.25.
    EXPECT_EQ(keyText(MusicalKey::get(2.25f, MusicalKey::ionian)), "B +25");
    EXPECT_EQ(keyText(MusicalKey::get(1.75f, MusicalKey::ionian)), "B -25");
    EXPECT_EQ(keyText(MusicalKey::get(2.5f, MusicalKey::ionian)), "C -50"); // a tie takes the higher class
    // -0.5 wraps to 11.5, halfway between G# and the next A. Here the tie stays with G# and does
    // not move up.
    EXPECT_EQ(keyText(MusicalKey::get(-0.5f, MusicalKey::ionian)), "G# +50");
    EXPECT_EQ(keyText(MusicalKey::get(14.0f, MusicalKey::dorian)), "Bm");
    EXPECT_FLOAT_EQ(MusicalKey::get(14.0f, MusicalKey::dorian).getTonic(), 2.0f);
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        for (bool major : {true, false}) {
            const MusicalKey& key = musicalKeyFromPitchClass(pitchClass, major);
            // All 24 plain major and minor keys must survive the way to text and back as the very
            // same object.
            EXPECT_EQ(&MusicalKey::fromText(keyText(key).c_str()), &key) << keyText(key);
        }
}

TEST(AnalysisMusicalKey, CacheIsSafeFromTwoThreads)
{
    // The cache lives as long as the process and shares keys equal to the hundredth of a semitone,
    // so the tonics here are exact quarter semitones: a later request for a whole tonic such as 3.0
    // must not be handed a key this test made for 3.0072.
    const MusicalKey* seen[2][200];
    auto fill = [&seen](int row) {
        for (int i = 0; i < 200; ++i)
            seen[row][i] = &MusicalKey::get(static_cast<float>(i) * 0.25f, static_cast<uint8_t>(i % 7));
    };
    std::thread other(fill, 1);
    // Both threads ask for the same keys in the same order, so they compete for entries that may
    // not exist yet. The join has to come before the comparison, or row 1 could still be
    // incomplete.
    fill(0);
    other.join();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(seen[0][i], seen[1][i]);
}

TEST(AnalysisMusicalKey, ContainsIgnoringCase)
{
    // The part to look for comes first and the text to search second. An empty part is found in
    // the text, while a null on either side gives false.
    EXPECT_TRUE(containsIgnoringCase("MAJ", "a major"));
    EXPECT_TRUE(containsIgnoringCase("", "x"));
    EXPECT_FALSE(containsIgnoringCase("mix", "mi"));
    EXPECT_FALSE(containsIgnoringCase(nullptr, "x"));
    EXPECT_FALSE(containsIgnoringCase("x", nullptr));
}

TEST(AnalysisKeyNotation, TextsOfEveryNotation)
{
    NotationGuard guard;
    struct Case {
        int notation;
        bool flats;
        int index;
        const char* text;
    };
    // Indices 1 to 12 are the major keys from A upwards and 13 to 24 the minor keys, so 2 is A# or
    // Bb, 13 is Am and 24 is Abm. Anything outside 1 to 24 gives an empty text.
    const Case cases[] = {
        {1, false, 2, "A#"},      {1, true, 2, "Bb"},       {2, false, 2, "11D"},   {3, true, 2, "11D/Bb"},
        {3, false, 13, "1m/Am"},  {4, false, 13, "8A"},     {5, false, 13, "8A/Am"}, {5, true, 14, "3A/Bbm"},
        {1, true, 24, "Abm"},     {2, false, 24, "6m"},     {4, false, 1, "11B"},   {1, false, 0, ""},
        {3, false, 25, ""},       {5, true, -1, ""},
    };
    for (const Case& c : cases) {
        setKeyNotation(c.notation, c.flats);
        EXPECT_STREQ(getKeyText(c.index), c.text) << c.notation << " " << c.index;
        char formatted[16];
        formatKeyText(c.index, formatted, c.notation, c.flats);
        EXPECT_STREQ(formatted, c.text);
    }
    // Filled beforehand so that the empty text must come from the call, which does not know
    // notation 6.
    char formatted[16] = "junk";
    formatKeyText(3, formatted, 6, false);
    EXPECT_STREQ(formatted, "");
}

TEST(AnalysisKeyNotation, UnknownNotationKeepsTheTexts)
{
    NotationGuard guard;
    setKeyNotation(4, false);
    setKeyNotation(9, true);
    EXPECT_STREQ(getKeyText(13), "8A");
    EXPECT_STREQ(getKeyNotationName(9), "unknown notation");
    EXPECT_STREQ(getKeyNotationName(3), "Open Key + Standard");
    EXPECT_STREQ(getKeyNotationName(1), "Standard Notation");
}

TEST(AnalysisKeyNotation, TextsBackToIndices)
{
    NotationGuard guard;
    setKeyNotation(1, false);
    // Names and number codes are understood whatever the notation. The combined "8A/Am" below is
    // found only while notation 5, which writes it that way, is set.
    for (const char* text : {"am", "AM", "a min", "1m", "8a", "Am", "A MIN"})
        EXPECT_EQ(getKeyFromText(text), 13) << text;
    EXPECT_EQ(getKeyFromText("8A/Am"), 0);
    setKeyNotation(5, false);
    EXPECT_EQ(getKeyFromText("8A/Am"), 13);
    EXPECT_EQ(getKeyFromText("8a/am"), 13);
    EXPECT_EQ(getKeyFromText(""), 0);
    EXPECT_EQ(getKeyFromText(nullptr), 0);
    EXPECT_EQ(getKeyFromText("H"), 0);
    // Every text of every column finds its own index.
    for (int notation = 1; notation <= 5; ++notation)
        for (bool flats : {false, true}) {
            setKeyNotation(notation, flats);
            for (int index = 1; index <= 24; ++index)
                EXPECT_EQ(getKeyFromText(getKeyText(index)), index) << notation << " " << index;
        }
}

TEST(AnalysisKeyNotation, Colours)
{
    NotationGuard guard;
    setKeyNotation(2, false);
    const ZBKeyColour none = getKeyColor(0);
    EXPECT_EQ(none, (ZBKeyColour{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(getKeyColor(-1), none);
    EXPECT_EQ(getKeyColor(25), none);
    EXPECT_EQ(getKeyColor(2), (ZBKeyColour{1.0f, 0.0f, 0.0f, 1.0f}));
    // The green part 81 in hexadecimal is 129, hence 129 / 255.
    const ZBKeyColour amber = getKeyColor(7); // #FF8100
    EXPECT_FLOAT_EQ(amber[1], 129.0f / 255.0f);
    EXPECT_FLOAT_EQ(getKeyColor(13)[1], 64.0f / 255.0f); // #FC40FA
}

TEST(AnalysisKeyNotation, HarmonicRelations)
{
    struct Case {
        int reference;
        int key;
        int result;
        int shift;
    };
    // Expected are the related key and the semitones by which the second key must move to reach
    // it. For A against Am that is F#m, the relative minor: from index 13 down 3 semitones, which
    // wraps within the minor keys to 22. Unknown indices give -1 with no shift.
    const Case cases[] = {
        {1, 1, -1, 0},   {0, 3, -1, 0},  {1, 25, -1, 0},  {1, 13, 22, -3}, {1, 8, 8, 0},
        {13, 4, 4, 0},   // Am against C: the relative major, no shift
        {4, 13, 13, 0},  // C against Am: the relative minor
        {1, 2, 1, -1},   // A against A#: A itself is nearest
        {1, 6, 6, 0},    // A against D: its fourth
        {13, 16, 18, 2}, // Am against Cm: the fourth Dm, two semitones up
        {1, 7, 8, 1},    // A against D#: E (fifth) beats A
    };
    for (const Case& c : cases) {
        // Starts at 99, so a result of 0 must have been written, also when there is no relation.
        int shift = 99;
        EXPECT_EQ(getHarmonicRelation(c.reference, c.key, &shift), c.result) << c.reference << " " << c.key;
        EXPECT_EQ(shift, c.shift) << c.reference << " " << c.key;
    }
}

TEST(AnalysisKeyNotation, ReadersNeverSeeATornText)
{
    NotationGuard guard;
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        // Five notations and two spellings repeat together every ten rounds, so the writer goes
        // through all ten combinations until it is told to stop.
        for (int i = 0; !stop.load(); ++i)
            setKeyNotation(1 + i % 5, (i & 1) != 0);
    });
    int torn = 0;
    for (int i = 0; i < 20000; ++i) {
        const int index = 1 + i % 24;
        const std::string text = getKeyText(index);
        // The reader cannot know which notation is set at the moment, so a text counts as whole if
        // it matches any of the ten combinations for its index.
        bool known = false;
        for (int notation = 1; notation <= 5; ++notation)
            for (bool flats : {false, true}) {
                char expected[16];
                formatKeyText(index, expected, notation, flats);
                known = known || text == expected;
            }
        torn += known ? 0 : 1;
    }
    // The thread has to be stopped and joined before the function ends, since destroying a running
    // std::thread terminates the program.
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
}
