#pragma once

#include <cstdlib>

// Set-up shared by the test programs that draw text. Each includes this from one source file of
// its own with NORVIK_TEXT_TEST_SETUP, which pins the fonts before anything loads fontconfig and
// gives the sanitizers their suppressions.

// Text metrics must not depend on the machine's fonts: fontconfig reads the tests' own file.
inline bool pinTestFonts()
{
    return setenv("FONTCONFIG_FILE", NORVIK_SOURCE_DIR "/tests/gui/data/fonts.conf", 1) == 0;
}

// The text libraries hand memory between their own threads (Pango loads the font configuration on
// a thread of its own; GLib's slice allocator passes blocks between threads) under GLib's
// futex-based locks, which ThreadSanitizer cannot see in these uninstrumented libraries. Their
// reports are about that hand-over, not about our code, which the tests still watch. Likewise
// the patterns fontconfig makes for Pango's font maps stay for the life of the process, held where
// LeakSanitizer sees no owner. A program that needs more ThreadSanitizer suppressions passes them
// to NORVIK_TEXT_TEST_SETUP_WITH as one string literal.
#define NORVIK_TEXT_TEST_SETUP NORVIK_TEXT_TEST_SETUP_WITH("")
#define NORVIK_TEXT_TEST_SETUP_WITH(moreThreadSuppressions)                                       \
    [[maybe_unused]] static const bool norvikFontsPinned = pinTestFonts();                       \
    extern "C" const char* __tsan_default_suppressions()                                         \
    {                                                                                            \
        return "called_from_lib:libglib-2.0.so.0\n"                                              \
               "called_from_lib:libgobject-2.0.so.0\n"                                           \
               "called_from_lib:libpango-1.0.so.0\n"                                             \
               "called_from_lib:libpangoft2-1.0.so.0\n"                                          \
               "called_from_lib:libpangocairo-1.0.so.0\n"                                        \
               "called_from_lib:libfontconfig.so.1\n"                                            \
               "called_from_lib:libharfbuzz.so.0\n"                                              \
               "called_from_lib:libcairo.so.2\n" moreThreadSuppressions;                         \
    }                                                                                            \
    extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }
