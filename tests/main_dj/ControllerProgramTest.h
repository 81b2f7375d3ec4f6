#pragma once

// The started program with fake MIDI and HID ports and a four-second tone to load on a deck: the
// ground of the tests that run controller scripts in the program. Derived fixtures put their
// scripts in place in SetUp after this one's.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "database/TZBDatabaseTrack.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "main_dj/controllers/ControllerFeedback.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ZBFrameUpdate.h"
#include "platform/ZBFakeHidBackend.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

class ControllerProgramTest : public HeadlessProgramTest {
protected:
    ZBFakeMidiBackend midi;
    ZBFakeHidBackend hid;
    std::string tone;

    void SetUp() override
    {
#if defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "V8 runs without ThreadSanitizer";
#endif
        tone = temp / "tone.wav";
        ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", tone, "synth", "4", "sine", "440"}));
        // What an earlier program in this process sent would not count as a change.
        resetControllerValues();
        resetControllerFeedback();
        setMidiBackend(&midi);
        setHidBackend(&hid);
    }
    void TearDown() override
    {
        resetControllerFeedback();
        stopProgram();
        resetFrameServices();
        resetControllerEnvironment();
        setMidiBackend(nullptr);
        setHidBackend(nullptr);
    }

    // Loads the tone on the deck and waits until the deck holds it.
    void loadTone(int32_t deck)
    {
        TZBDatabaseTrack track;
        loadTrackIntoDeck(ZBString(tone), ZBString(), &track, deck, 0.0f);
        ASSERT_TRUE(framesUntil([deck] {
            return deckPlayers[deck]->getLengthSamples() > 0 && deckPlayers[deck]->getLoadEvent() == 0;
        }));
    }
};
