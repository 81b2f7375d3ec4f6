/*
 * Feeds file-dialog filter strings through addUpperCasePatterns and compares the results, where
 * each label stays as given and its pattern list gains the missing upper-case forms.
 */
#include <gtest/gtest.h>

#include "common/ZBFileWildcard.h"

namespace {

TEST(FileWildcard, EveryPatternIsAlsoOfferedInUpperCase)
{
    const struct {
        const char* given;
        const char* offered;
    } cases[] = {
        {"List (*.ndl, *.m3u)|*.ndl;*.m3u", "List (*.ndl, *.m3u)|*.ndl;*.m3u;*.NDL;*.M3U"},
        {"Files|*.mp3|MPEG Layer 3 (*.mp3)|*.mp3", "Files|*.mp3;*.MP3|MPEG Layer 3 (*.mp3)|*.mp3;*.MP3"},
        // Patterns already there, and ones without letters, are not repeated.
        {"Audio|*.mp3;*.MP3;*.wav", "Audio|*.mp3;*.MP3;*.wav;*.WAV"},
        {"All|*", "All|*"},
        {"*.xml", "*.xml;*.XML"},
        {"Lieder (*.flac)|*.ä", "Lieder (*.flac)|*.ä;*.Ä"},
        {"", ""},
    };
    // A failing row prints its input, and the remaining rows still run.
    for (const auto& c : cases)
        EXPECT_EQ(addUpperCasePatterns(ZBString(c.given)).toStdString(), c.offered) << c.given;
}

} // namespace
