#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBPreferences.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/KeyNotation.h"
#include "dsp/engine/CSoundSource.h"
#include "main_dj/deck/BeatGridControls.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/deck/ZBBeatGridDialogs.h"
#include "main_dj/deck/ZBTapTempo.h"
#include "tests/support/PublishedControllerValues.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

// Stands in for the BPM dialog and the beat-grid editor and records what the deck controls ask.
class RecordingBeatGridDialogs : public ZBBeatGridDialogs {
public:
    struct Opening {
        bool editor;
        int32_t deck;
        std::string bpmText;
        bool operator==(const Opening&) const = default;
    };

    void openBpmDialog(int32_t deck, const ZBString& bpmText) override
    {
        shown = {true, false, deck};
        openings.push_back({false, deck, bpmText.toStdString()});
    }
    void openBeatGridEditor(int32_t deck) override
    {
        shown = {true, true, deck};
        openings.push_back({true, deck, ""});
    }
    OpenWindow openWindow() const override { return shown; }
    void setBpmText(const ZBString& text) override { bpmTexts.push_back(text.toStdString()); }
    void setSectionEntries(const std::vector<ZBString>& newEntries) override
    {
        entries.clear();
        for (const ZBString& entry : newEntries)
            entries.push_back(entry.toStdString());
    }
    void selectSection(int32_t index) override { selectedSections.push_back(index); }
    void close() { shown = {}; }

    OpenWindow shown;
    std::vector<Opening> openings;
    std::vector<std::string> bpmTexts;
    std::vector<std::string> entries;
    std::vector<int32_t> selectedSections;
};

// The real program on a headless window with a fake sound card the test pumps, and two click
// tracks made with sox: 120 BPM in Alt Key 8A on deck 0 and 125 BPM in 9A on deck 1. The grid
// tests need room for 64 sections, so the tracks run 56 s. Each test plays its own copies: the
// library keeps a track's grid by its path for the whole process.
class ClickDecksTest : public HeadlessProgramTest {
protected:
    static constexpr int kBlock = 128;
    static constexpr int kRate = 44100;

    static inline std::unique_ptr<TempFolder> tracks;
    static inline std::string madeClicks120, madeClicks125;

    static void SetUpTestSuite()
    {
        tracks = std::make_unique<TempFolder>();
        madeClicks120 = *tracks / "clicks 120.wav";
        madeClicks125 = *tracks / "clicks 125.wav";
        // A 10 ms tone burst and silence up to the next beat: 0.5 s (120 BPM) and 0.48 s (125 BPM).
        const bool made =
            runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", madeClicks120, "synth", "0.01", "sine", "1000",
                        "pad", "0", "0.49", "repeat", "111"}) &&
            runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", madeClicks125, "synth", "0.01", "sine", "1000",
                        "pad", "0", "0.47", "repeat", "116"});
        if (!made)
            madeClicks120.clear();
    }
    static void TearDownTestSuite() { tracks.reset(); }

    void SetUp() override
    {
        ASSERT_FALSE(madeClicks120.empty()) << "sox could not make the click tracks";
        clicks120 = temp / "clicks 120.wav";
        clicks125 = temp / "clicks 125.wav";
        std::filesystem::copy_file(madeClicks120, clicks120);
        std::filesystem::copy_file(madeClicks125, clicks125);
        ZBStreamDeviceDesc card;
        card.name = "Desk Out";
        card.outputChannels = 2;
        card.defaultSampleRate = 44100.0;
        card.hostApiType = kZBHostApiAlsa;
        card.defaultLowOutputLatency = 0.01;
        out = backend.addDevice(card);
        resetControllerValues();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        watchPublishedControllerValues();
        ASSERT_TRUE(backend.isRunning(out)) << "the program did not open the card";
        setKeyNotation(4, false);   // Alt Key: "8A"
        setBeatGridDialogs(&dialogs);
        deckTapTempo().reset();
        // Without key lock the deck's output is the track resampled, beat for beat.
        setPreference("KeyLockA", 0);
        setPreference("KeyLockB", 0);
        ASSERT_TRUE(loadDeck(0, clicks120, "8A"));
        ASSERT_TRUE(loadDeck(1, clicks125, "9A"));
    }
    void TearDown() override
    {
        setBeatGridDialogs(nullptr);
        deckTapTempo().setClock(nullptr);
        deckTapTempo().reset();
        stopProgram();
        setKeyNotation(1, false);
    }

    void setPreference(const char* name, int32_t value)
    {
        getPreferences()->setInt(name, value, false, ZBPreferences::Program);
    }
    std::string text(const char* name, int32_t deck) { return invoker().getText(name, deck).toStdString(); }

    // Loads a file as the library knows it, with the key given in Alt Key notation ("" none) and
    // the hot cues given in frames from pad 1 on (0 unset), and runs frames until the deck has it
    // decoded and analysed.
    bool loadDeck(int32_t deck, const std::string& path, const char* key, const std::vector<int32_t>& hotCues = {})
    {
        ZBDatabase* library = ZBDatabase::getInstance();
        TZBDatabaseTrack record;
        if (!library || hotCues.size() > size_t(TZBDatabaseTrack::kCueCount))
            return false;
        library->addFile(ZBString(path), nullptr);
        if (!library->findTrack(-1, ZBString(path), &record))
            return false;
        record.pitch_key = getKeyFromText(key);
        std::copy(hotCues.begin(), hotCues.end(), record.cue);
        loadTrackIntoDeck(ZBString(path), ZBString(), &record, deck, 0.0f);
        CSoundSource* player = deckPlayers[deck];
        return framesUntil([&] {
            return player->getLoadedPath().toStdString() == path && player->getLengthSamples() > 0 &&
                   player->getDecodedFrames() == player->getLengthSamples() && player->getLoadEvent() == 0 &&
                   publishedControllerState("justLoaded", deck) == CSoundSource::kLoadComplete;
        });
    }

    // The card's output: blocks of the master mix, left channel only.
    std::vector<float> pump(int frames)
    {
        std::vector<float> block(2 * kBlock), left;
        for (int done = 0; done < frames; done += kBlock) {
            EXPECT_TRUE(backend.pump(out, kBlock, nullptr, block.data()));
            for (int i = 0; i < kBlock; ++i)
                left.push_back(block[2 * size_t(i)]);
        }
        return left;
    }
    // Puts a deck's play position at a place: the audio thread takes the seek with its next block.
    void moveTo(int32_t deck, double seconds)
    {
        deckPlayers[deck]->seek(seconds * kRate);
        pump(kBlock);
    }

    RecordingBeatGridDialogs dialogs;
    std::string clicks120, clicks125;
    int out = -1;
};
