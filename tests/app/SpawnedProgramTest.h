#pragma once

// The program started as a process of its own on a private X server with a window manager, its
// settings and data in a temporary folder, driven from outside with xdotool.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/app/ProgramSupport.h"
#include "tests/common/TempFolder.h"
#include "tests/common/XvfbDisplay.h"

class SpawnedProgramTest : public ::testing::Test {
protected:
    static constexpr const char* kWindowTitle = "SOLVO 3 RE x64";

    XvfbDisplay xvfb{apptest::kTestScreen};
    TempFolder temp;
    std::string data = temp / "data/KOVA-QUA3/";
    apptest::ProgramEnvironment environment{temp.path()};
    pid_t manager = -1;
    pid_t program = -1;

    void SetUp() override
    {
        ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
        manager = apptest::startWindowManager();
        ASSERT_GT(manager, 0) << "openbox did not start";
        std::filesystem::create_directories(temp / "home/.config");
        temp.write("data/KOVA-QUA3/language.xml",
                   TempFolder::read(NORVIK_SOURCE_DIR "/resources/languages/english.xml"));
    }
    void TearDown() override
    {
        apptest::stopProgram(program);
        apptest::stopProgram(manager);
    }

    std::string log() { return TempFolder::read(data + "Logs/znd.log.txt"); }
    std::string preferences() { return TempFolder::read(data + "Settings/preferences.xml"); }

    // Starts the program (run numbers its output file) and waits for its finished start; the
    // library is empty, so the add dialog it asks first is closed. The window and its area.
    bool start(std::string& window, apptest::Rect& area, int run = 1)
    {
        // The log of an earlier run must not tell of this run's start.
        std::error_code ignored;
        std::filesystem::remove(data + "Logs/znd.log.txt", ignored);
        program = apptest::spawnProgram({NORVIK_PROGRAM}, temp / ("program" + std::to_string(run) + ".log"));
        if (program <= 0)
            return false;
        return apptest::waitForWindow(
                   kWindowTitle, 1280, 0,
                   [&] { return log().find("dbg13 (init finished ok)") != std::string::npos; }, window, area) &&
               apptest::closeWindowOnceShown("Add music");
    }

    // Alt+F4 and OK to the question; empty once the program ended with 0, else what went wrong.
    std::string close(const std::string& window)
    {
        if (!apptest::closeThroughExitQuestion(kWindowTitle, window))
            return "no exit question; log tail:\n" + logTail();
        const int code = apptest::waitForExit(program, std::chrono::seconds(30));
        if (code != -1)
            program = -1;
        if (code == 0)
            return std::string();
        return "exit code " + std::to_string(code) + "; log tail:\n" + logTail();
    }
    std::string logTail()
    {
        const std::string text = log();
        return text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }

    apptest::ScreenPart grab(const apptest::Rect& area)
    {
        apptest::ScreenPart part;
        EXPECT_TRUE(apptest::grabScreen(area, part));
        return part;
    }
};
