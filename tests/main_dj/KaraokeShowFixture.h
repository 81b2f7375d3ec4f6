#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/video/KaraokeOverlaysHook.h"
#include "main_dj/video/KaraokeRotation.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/video/PreviewFillerPlayer.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

// The running program on a headless window with a fake sound card the test pumps, the side list
// showing the karaoke singers rotation, and songs made with sox: three short tones of different
// lengths (which tell a deck's new track from its old one) and one of 30 s (longer than the
// rotation's on-air margin of 20 s).
class KaraokeShowTest : public HeadlessProgramTest {
protected:
    static constexpr int kBlock = 128;
    static constexpr int kLongSong = 3;

    static inline std::unique_ptr<TempFolder> made;
    static inline std::vector<std::string> songs;
    static constexpr int kSongFrames[] = {44100, 66150, 88200, 1323000};

    static void SetUpTestSuite()
    {
        made = std::make_unique<TempFolder>();
        const char* const seconds[] = {"1", "1.5", "2", "30"};
        for (int n = 0; n < 4; ++n) {
            const std::string path = *made / ("song " + std::to_string(n) + ".wav");
            if (!runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", seconds[n], "sine",
                             std::to_string(330 + 110 * n)}))
                return;
            songs.push_back(path);
        }
    }
    static void TearDownTestSuite()
    {
        songs.clear();
        made.reset();
    }

    void SetUp() override
    {
        ASSERT_EQ(songs.size(), 4u) << "sox could not make the songs";
        ZBStreamDeviceDesc desc;
        desc.name = "Desk Out";
        desc.outputChannels = 2;
        desc.defaultSampleRate = 44100.0;
        desc.hostApiType = kZBHostApiAlsa;
        desc.defaultLowOutputLatency = 0.01;
        card = backend.addDevice(desc);
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_TRUE(backend.isRunning(card)) << "the program did not open the card";
        resetLastAddedSinger();
        setPreference("BMQKeepEmptySingers", 0);
        setPreference("BMQEnableFixedRotation", 1);
        setPreference("BMQEnableFillerPlayer", 0);
        // The decks stay where a test puts them: the analysis that ends a load would otherwise seek
        // a stopped deck back to its cue point, at a time of its own.
        for (CSoundSource* deck : {deckPlayers[0], deckPlayers[1]})
            deck->setAutoCueing(false);
        ZBSkin::LockGuard guard(skin());
        FSidelistDropdownOnChange(1, 0, -1, nullptr);
        ASSERT_NE(rotation(), nullptr);
        ASSERT_EQ(listOfListNode(node("sidelist")), rotation()) << "the side list shows the rotation";
    }
    void TearDown() override
    {
        setKaraokeOverlaysRefresh(nullptr);
        if (window) {
            ZBSkin::LockGuard guard(skin());
            for (ZBList* list : {rotation(), specialList(ZBNodeBrowser::Automix)})
                if (list)
                    list->clear();
        }
        stopProgram();
    }

    ZBSkin& skin() { return *window->getSkin(); }
    ZBDrawNode* node(const char* name) { return invoker().node(name, -1); }
    ZBList* specialList(int32_t kind)
    {
        auto* browser = dynamic_cast<ZBNodeBrowser*>(node("browser"));
        return browser ? browser->getSpecialList(kind) : nullptr;
    }
    ZBList* rotation() { return specialList(ZBNodeBrowser::KaraokeRotation); }

    static void setPreference(const char* name, int32_t value)
    {
        getPreferences()->setInt(name, value, false, ZBPreferences::Program);
    }
    // The library's track of a file (added on first use).
    static int32_t trackOf(const std::string& path)
    {
        ZBDatabase* library = ZBDatabase::getInstance();
        library->addFile(ZBString(path), nullptr);
        return library->findTrackId(-1, ZBString(path));
    }
    // A library track at a location nothing can play here.
    static int32_t trackAt(const std::string& location, int32_t mediaType = -1)
    {
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString(location);
        record.mediatype = mediaType;
        return ZBDatabase::getInstance()->addTrack(&record);
    }
    // A singer line as the rotation holds it.
    static ZBListItem singerLine(const char* singer, int32_t trackId, bool needsApproval = false)
    {
        ZBListItem line(trackId);
        line.singerName = ZBString(singer);
        line.needsApproval = needsApproval;
        return line;
    }
    static std::vector<std::string> singers(ZBList* list)
    {
        std::vector<std::string> names;
        for (const ZBListItem& item : list->getItems())
            names.push_back(item.singerName.toStdString());
        return names;
    }
    static std::string loadedPath(int32_t deck) { return deckPlayers[deck]->getLoadedPath().toStdString(); }

    // Plays the card's share of the given frames.
    void pump(int frames)
    {
        std::vector<float> block(2 * kBlock);
        for (int done = 0; done < frames; done += kBlock)
            EXPECT_TRUE(backend.pump(card, kBlock, nullptr, block.data()));
    }
    // Loads a file onto a deck and waits until the deck has it whole.
    bool loadDeck(int32_t deck, const std::string& path)
    {
        {
            ZBSkin::LockGuard guard(skin());
            loadTrackIntoDeck(ZBString(path), ZBString(), nullptr, deck, 0.0f);
        }
        return awaitLoaded(deck, path);
    }
    // Runs frames until the deck has the song whole: the deck names a requested track at once, while
    // the old one is still open.
    bool awaitLoaded(int32_t deck, const std::string& path)
    {
        CSoundSource* player = deckPlayers[deck];
        int frames = 0;
        for (size_t song = 0; song < songs.size(); ++song)
            if (songs[song] == path)
                frames = kSongFrames[song];
        return framesUntil([&] {
            return loadedPath(deck) == path && player->getLengthSamples() == frames &&
                   player->getDecodedFrames() == player->getLengthSamples() && player->getLoadEvent() == 0;
        });
    }
    // The deck playing from exactly that place: the seek is taken while it stands still.
    void playFrom(int32_t deck, double position)
    {
        deckPlayers[deck]->playPause(0);
        pump(kBlock);
        deckPlayers[deck]->seek(position);
        pump(kBlock);
        deckPlayers[deck]->playPause(1);
    }
    // A name question answered: OK with the text, or Cancel for an empty one.
    void answerName(const std::string& name) { answers.queueAnswer({!name.empty(), -1, name}); }
    size_t questionsOf(ZBDialogQuestion::Kind kind) const
    { return answers.questions(kind).size(); }

    int card = -1;
};
