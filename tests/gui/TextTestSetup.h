#pragma once

#include <cstdlib>

// Set-up shared by the test programs that draw text. Each includes this from one source file of
// its own with NORVIK_TEXT_TEST_SETUP, which pins the fonts before anything loads fontconfig and
// gives LeakSanitizer its suppression.

// Text metrics must not depend on the machine's fonts: fontconfig reads the tests' own file.
inline bool pinTestFonts()
{
    return setenv("FONTCONFIG_FILE", NORVIK_SOURCE_DIR "/tests/gui/data/fonts.conf", 1) == 0;
}

// The patterns fontconfig makes for Pango's font maps stay for the life of the process, held where
// LeakSanitizer sees no owner. ThreadSanitizer's suppressions for the text libraries live in
// scripts/tsan-suppressions.txt with the others.
#define NORVIK_TEXT_TEST_SETUP                                                                   \
    [[maybe_unused]] static const bool norvikFontsPinned = pinTestFonts();                       \
    extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
