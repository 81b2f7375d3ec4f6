#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/mixer/DeckEffectControls.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/TestMainWindow.h"

// The real start-up on a headless 1280 x 720 window on a 1920 x 1080 display, with a private
// data folder, the English texts, the test's dialog answers and a sound system without devices:
// the decks render only when a test asks them to.
class HeadlessProgramTest : public ::testing::Test {
protected:
    TempFolder temp;
    ZBDialogAnswerProvider answers;
    ZBFakeStreamBackend backend;
    std::unique_ptr<ZBHeadlessMainWindow> window;

    // Call with ASSERT_NO_FATAL_FAILURE: a start that did not build the engine stops the test.
    void startProgram()
    {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            oldDataHome = old;
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setPreferenceChangeListener(onPreferenceChanged);
        loadPreferences();
        preferencesLoaded();
        setDialogHandler(&answers);
        setStreamBackend(&backend);
        registerNodeClasses();
        resetDeckDisplays();
        shutdownStarted = false;   // an earlier test in this process may have ended its program
        window = makeTestMainWindow();
        window->setDisplaySize(1920, 1080);
        window->advanceFrames(1, 1.0f / 30);
        ASSERT_TRUE(engineInitialized);
    }
    void stopProgram()
    {
        if (window)
            window->close(true);
        window.reset();
        releaseEngineObjects();
        freeAudioDevices();
        setStreamBackend(nullptr);
        resetDeckDisplays();
        // The effects the decks' units chose outlive the program; the next one starts on its own.
        resetDeckEffectState();
        setDialogHandler(nullptr);
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        if (oldDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
        shutdownStarted = false;
        // The skin's pictures registered the toolkit's image handlers; with the toolkit up its
        // shutdown removes them, without it the handlers would outlive the test unowned.
        if (!wxTheApp)
            wxImage::CleanUpHandlers();
    }

    // Between the settings' load and the start: a test sets what start-up reads.
    virtual void preferencesLoaded() {}

    ZBControlInvoker invoker() { return ZBControlInvoker(*window->getSkin()); }
    // Runs frames until done holds (the decks' loaders work meanwhile); false after the limit.
    bool framesUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        return awaitCondition(
            [&] {
                window->advanceFrames(1, 1.0f / 30);
                return done();
            },
            limit);
    }

private:
    std::string oldDataHome;
};
