#pragma once

// The real program on a JACK server with the dummy driver: the headless window's first frame
// starts the engine on the server's "system" device. Suites built on it run serially (their
// names say Jack).

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "soundio/ZBAudioDevices.h"
#include "soundio/ZBStreamBackend.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/TestMainWindow.h"
#include "tests/soundio/JackServer.h"

class JackProgramTest : public ::testing::Test {
protected:
    // Starts the server and the program; beforeStart sets preferences once they are read.
    // Callers check HasFatalFailure() afterwards.
    void startProgram(int rate, int period, const std::function<void()>& beforeStart = {})
    {
        server = std::make_unique<jacktools::DummyServer>(rate, period);
        ASSERT_TRUE(server->ready) << "the JACK dummy server did not start (jackd from jackd2)";
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ASSERT_TRUE(loadLanguageFile(ZBString(NORVIK_SOURCE_DIR "/resources/languages/english.xml")));
        setDialogHandler(&answers);
        registerNodeClasses();
        setStreamBackend(nullptr);
        setPreferenceChangeListener(onPreferenceChanged);
        loadPreferences();
        getPreferences()->setString("AudioDevice", "system", false, ZBPreferences::Program);
        if (beforeStart)
            beforeStart();
        window = makeTestMainWindow();
        window->advanceFrames(1, 1.0f / 30);
        ASSERT_TRUE(engineInitialized);
        ASSERT_NE(audioEngine, nullptr);
    }
    void TearDown() override
    {
        if (window)
            window->close(true);
        window.reset();
        releaseEngineObjects();
        freeAudioDevices();
        deletePreferences();
        setPreferenceChangeListener(nullptr);
        setDialogHandler(nullptr);
        shutdownStarted = false;
        server.reset();
        unsetenv("XDG_DATA_HOME");
    }

    TempFolder temp;
    ZBDialogAnswerProvider answers;
    std::unique_ptr<jacktools::DummyServer> server;
    std::unique_ptr<ZBHeadlessMainWindow> window;
};
