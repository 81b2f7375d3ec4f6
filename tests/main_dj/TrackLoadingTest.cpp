/*
 * Drives track loading through the started program: by button, by drop and by direct call, and
 * then reads the deck's labels, knobs, position bar and published controller values. A load runs
 * beside the test, so most tests start one, run frames until the deck and its displays have caught
 * up, and check afterwards. Questions to the user are queued as well and open when runPending is
 * called on the answer provider. Sound is rendered by hand, which is also what makes a seek or a
 * cue take effect. Decks, linked videos and the active list are globals, so the fixture sets them
 * up and clears them around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBTextUtils.h"
#include "common/ZBVocabulary.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "gui_nodes/ZBNodeRoundedProgress.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/controllers/ControllerValues.h"
#include "main_dj/deck/DeckDisplays.h"
#include "main_dj/mixer/DeckEffectTable.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/deck/DeckTransport.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/mixer/MixerControls.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "tests/support/PublishedControllerValues.h"
#include "tests/common/Await.h"
#include "soundio/ZBFakeStreamBackend.h"
#include "soundio/ZBStreamBackend.h"
#include "soundio/ZBAudioDevices.h"
#include "tests/common/TempFolder.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/support/RunQuietly.h"

namespace {

constexpr int kToneSeconds = 4;
// Also fixes the click file's length in samples, 10 * 44100 = 441000, which the time display test
// relies on.
constexpr int kClickSeconds = 10;

// The real start-up on a headless window with its real decks (no sound card: the decks render
// only when a test asks them to), a private data folder, the English texts, and the playlist and
// side list showing lists of the test's own. The audio files are made here with ffmpeg and sox.
class TrackLoadingTest : public HeadlessProgramTest {
protected:
    std::string mp3, wav, clicks, corrupt;
    ZBList* playlist = nullptr;
    ZBList* sidelist = nullptr;

    void SetUp() override
    {
        mp3 = temp / "tone 440.mp3";
        wav = temp / "tone 660.wav";
        clicks = temp / "clicks.wav";
        corrupt = temp / "corrupt.mp3";
        ASSERT_TRUE(runQuietly({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=" + std::to_string(kToneSeconds), "-ac", "2", "-ar",
                             "44100", "-b:a", "128k", "-metadata", "artist=Test Artist", "-metadata",
                             "title=Tone Title", mp3}))
            << "ffmpeg could not make the MP3";
        ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth",
                             std::to_string(kToneSeconds), "sine", "660"}))
            << "sox could not make the WAV";
        // A 10 ms click every half second: 120 BPM for ten seconds.
        ASSERT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", clicks, "synth", "0.01", "sine",
                             "1000", "pad", "0", "0.49", "repeat", std::to_string(2 * kClickSeconds - 1)}))
            << "sox could not make the click track";
        // The bytes come from bits 13 to 20 of a multiplied index, so the file is noise to a
        // decoder and yet the same on every run.
        std::string garbage(64 * 1024, '\0');
        for (size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = char((i * 2654435761u) >> 13);
        temp.write("corrupt.mp3", garbage);

        // Values left by an earlier test are cleared before start-up, and watching begins after
        // it, so that what start-up publishes is not taken for a test's own event.
        resetControllerValues();
        ASSERT_NO_FATAL_FAILURE(startProgram());
        watchPublishedControllerValues();
        ASSERT_NE(deckPlayers[0], nullptr);
        ASSERT_NE(deckPlayers[1], nullptr);

        // The browser hands its selected list to the list view at its first update (start-up runs
        // it for a hidden browser): that happens before the test's own lists go in.
        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1))) {
            // The guard lives in this block alone; showList below takes the skin lock for itself.
            ZBSkin::LockGuard guard(skin());
            browser->update();
        }
        playlist = ZBList::create(ZBString("test playlist"), false, 0, 0);
        sidelist = ZBList::create(ZBString("test sidelist"), false, 0, 0);
        showList("playlist", playlist);
        showList("sidelist", sidelist);
        activeListNode = invoker().node("playlist", -1);
        // These two are globals and outlast a fixture, so they are emptied here as well as in
        // TearDown.
        linkedVideoFiles.clear();
        linkedVideoNext = 0;
    }
    void TearDown() override
    {
        // The node belongs to the window, so the global pointer is dropped before the window can
        // go.
        activeListNode = nullptr;
        // The views let go of the lists before these are deleted, or they would be left with
        // pointers to freed memory. The window is checked because start-up may have failed.
        if (window) {
            showList("playlist", nullptr);
            showList("sidelist", nullptr);
        }
        // Either list is still null when SetUp stopped before creating it.
        for (ZBList* list : {playlist, sidelist})
            if (list) {
                ZBList::unregister(list);
                delete list;
            }
        linkedVideoFiles.clear();
        linkedVideoNext = 0;
        stopProgram();
    }

    ZBSkin& skin() { return *window->getSkin(); }
    std::string text(const char* name, int32_t deck) { return invoker().getText(name, deck).toStdString(); }
    // Goes through the text id, so the tests compare with whatever the loaded language says and
    // not with a copy of the wording.
    static std::string language(const char* name) { return getLanguageText(getTextId(name)).toStdString(); }
    void setPreference(const char* name, int32_t value)
    {
        getPreferences()->setInt(name, value, false, ZBPreferences::Program);
    }

    void showList(const char* control, ZBList* list)
    {
        auto* node = dynamic_cast<ZBNodePlaylist*>(invoker().node(control, -1));
        ASSERT_NE(node, nullptr) << control;
        ZBSkin::LockGuard guard(skin());
        node->setList(list);
        // Applied at once, so the view holds the list without waiting for a frame to pick it up.
        node->applyPendingList();
    }

    // The library's id for a file, added on first use.
    static int32_t trackId(const std::string& path)
    {
        ZBDatabase* library = ZBDatabase::getInstance();
        library->addFile(ZBString(path), nullptr);
        return library->findTrackId(-1, ZBString(path));
    }
    static TZBDatabaseTrack record(const std::string& path)
    {
        TZBDatabaseTrack found;
        EXPECT_TRUE(ZBDatabase::getInstance()->findTrack(trackId(path), ZBString(path), &found)) << path;
        return found;
    }
    static void append(ZBList* list, const std::string& path, float keyAdjustment = 0.0f)
    {
        ZBListItem item(trackId(path));
        item.kadj = keyAdjustment;
        // Position -1 puts the entry at the end, so rows follow the order of the append calls.
        list->insertItem(item, -1, true, true);
    }

    // Until the deck has the file whole, analysed, and every event shown.
    bool framesUntilLoaded(int32_t deck, const std::string& path)
    {
        CSoundSource* player = deckPlayers[deck];
        // Path, length and decoded frames describe the engine; the load event and the published
        // state describe the displays. An event of 0 means that none is waiting to be handled. The
        // length must be above zero because a deck with 0 of 0 frames decoded would otherwise
        // count as whole.
        return framesUntil([&] {
            return player->getLoadedPath().toStdString() == path && player->getLengthSamples() > 0 &&
                   player->getDecodedFrames() == player->getLengthSamples() && player->getLoadEvent() == 0 &&
                   publishedControllerState("justLoaded", deck) == CSoundSource::kLoadComplete;
        });
    }
    // Moves the deck's play position: the seek is taken over by the deck's next block.
    static void moveTo(int32_t deck, double position)
    {
        // No sound card asks for blocks here, so one frame is rendered by hand; the buffer has
        // room for 64 stereo frames.
        std::vector<float> block(2 * 64);
        deckPlayers[deck]->seek(position);
        deckPlayers[deck]->render(block.data(), 1);
    }
    ZBNodeSliderKnob* positionBar(int32_t deck)
    {
        // Null when the skin has no such node or the node is of another type, so callers check it
        // before use.
        return dynamic_cast<ZBNodeSliderKnob*>(invoker().node("deck_pos", deck));
    }
};

TEST_F(TrackLoadingTest, TheLoadButtonLoadsTheCursorEntryWithItsKeyAndTheDisplaysFollowTheDeck)
{
    append(playlist, wav);
    append(playlist, mp3, 0.5f);
    // The cursor stands on the second row, so a load that simply took the first entry would bring
    // the WAV and fail below.
    playlist->setCursor(1, false);
    ASSERT_TRUE(invoker().callSlot("deck_load", 1, ZBSlot::Release, 0));
    EXPECT_EQ(invoker().getValue("deck_pitch_key", 1), 2) << "half a semitone is two quarter steps";
    // No frame has run yet: the loading text and the empty artist are set within the button's own
    // call.
    EXPECT_EQ(text("deck_songname", 1), language("txt_loading1"));
    EXPECT_EQ(text("deck_artistname", 1), "");

    CSoundSource* deck = deckPlayers[1];
    ASSERT_TRUE(framesUntil([&] { return text("deck_songname", 1) == "Test Artist - Tone Title"; }));
    EXPECT_EQ(text("deck_artistname", 1), "Test Artist");
    EXPECT_EQ(text("deck_titlename", 1), "Tone Title");
    EXPECT_EQ(getControllerText("artist", 1), "Test Artist");
    EXPECT_EQ(getControllerText("title", 1), "Tone Title");
    const int length = deck->getLengthSamples();
    // MP3 encoders pad the stream, so the length may be somewhat off 4 * 44100 = 176400 samples.
    EXPECT_NEAR(length, kToneSeconds * 44100, 2000);
    int32_t minimum = 0, maximum = 0;
    ASSERT_TRUE(invoker().getRange("deck_pos", 1, minimum, maximum));
    // The bar has one step per 100 samples: 176400 samples give a maximum of 1764.
    EXPECT_EQ(maximum, length / 100);

    // Once the track is analysed the bar draws the whole track's envelope behind it.
    ASSERT_TRUE(framesUntilLoaded(1, mp3));
    ZBNodeSliderKnob* bar = positionBar(1);
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(bar->graphData, nullptr);
    // The point count is rounded while the bar's maximum is cut: 176470 samples would give 1765
    // points but a maximum of 1764.
    EXPECT_EQ(bar->graphCount, int32_t(std::lrint(length * 0.01)));
    float loudest = 0;
    for (int32_t i = 0; i < bar->graphCount; ++i)
        loudest = std::max(loudest, bar->graphData[i]);
    EXPECT_GT(loudest, 0.0f) << "a tone's envelope is not silent";
    EXPECT_TRUE(deckPlayers[0]->getLoadedPath().isEmpty()) << "deck 0 was not asked";
}

TEST_F(TrackLoadingTest, WithoutACursorTheSideListsFirstEntryLoadsAndWithNeitherNothing)
{
    // Both lists are still empty, so there is nothing to load and no reason to show a question or
    // the loading text.
    FDeckLoad(0, 0, 0, nullptr);
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(deckPlayers[0]->getLoadedPath().isEmpty());
    EXPECT_EQ(answers.questions().size(), 0u);
    EXPECT_NE(text("deck_songname", 0), language("txt_loading1"));

    append(playlist, mp3);
    // Cursor -1 means no row is chosen. The playlist does hold an entry, so the test also shows
    // that it is passed over in favour of the side list.
    playlist->setCursor(-1, false);
    append(sidelist, wav);
    append(sidelist, mp3);
    FDeckLoad(0, 0, 0, nullptr);
    ASSERT_TRUE(framesUntilLoaded(0, wav));
}

TEST_F(TrackLoadingTest, ATrackDroppedOnTheWheelLoadsAndTheQueryOrAnUnknownIdLoadsNothing)
{
    ZBDrawNode* wheel = invoker().node("deck_wheel", 1);
    ASSERT_NE(wheel, nullptr);
    ZBListItem item(trackId(mp3));
    item.kadj = -1.0f;
    // The same dragged object serves the query and the real drop, so the two differ in nothing but
    // the last argument.
    auto dragged = std::make_shared<ZBDragDropTrack>(nullptr, item, 0);
    // With the last argument true the callback just answers whether the wheel would take the
    // track.
    EXPECT_TRUE(deckDropCallback(wheel, dragged, 0, 0, true));
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(deckPlayers[1]->getLoadedPath().isEmpty()) << "a query loads nothing";

    // The private library has no track of this id, and an id is all that this kind of drag
    // carries, so the drop is refused.
    EXPECT_FALSE(deckDropCallback(wheel, std::make_shared<ZBDragDropTrackId>(nullptr, 2000000000), 0, 0, false));
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(deckPlayers[1]->getLoadedPath().isEmpty());

    EXPECT_TRUE(deckDropCallback(wheel, dragged, 0, 0, false));
    // A semitone is four steps of this control, so an adjustment of -1.0 becomes -4.
    EXPECT_EQ(invoker().getValue("deck_pitch_key", 1), -4);
    ASSERT_TRUE(framesUntilLoaded(1, mp3));
    EXPECT_EQ(text("deck_titlename", 1), "Tone Title");

    // A drop by id alone loads the track with no key change.
    EXPECT_TRUE(deckDropCallback(invoker().node("deck_pos", 0), std::make_shared<ZBDragDropTrackId>(nullptr, trackId(wav)),
                                 0, 0, false));
    // Both kinds of drop end in the same load; this one lands on the position bar and on the other
    // deck.
    EXPECT_EQ(invoker().getValue("deck_pitch_key", 0), 0);
    ASSERT_TRUE(framesUntilLoaded(0, wav));
}

TEST_F(TrackLoadingTest, AShortTrackAnalysedBetweenTwoFramesStillShowsItsTitle)
{
    // The deck keeps only its latest event: "analysed" overwrites "loaded" when no frame ran
    // between them.
    loadTrackIntoDeck(ZBString(mp3), ZBString(), nullptr, 0, 0.0f);
    // This wait runs no frames, unlike framesUntil, so the deck gets through both events with
    // nobody looking.
    ASSERT_TRUE(awaitCondition([] { return deckPlayers[0]->getLoadEvent() == CSoundSource::kLoadComplete; },
                               std::chrono::seconds(20)));
    // One frame now has to do what two events would have done: show the title, set the bar's range
    // and hand over the envelope.
    window->advanceFrames(1, 1.0f / 30);
    EXPECT_EQ(text("deck_songname", 0), "Test Artist - Tone Title");
    ASSERT_NE(positionBar(0), nullptr);
    EXPECT_NE(positionBar(0)->graphData, nullptr);
    int32_t minimum = 0, maximum = 0;
    ASSERT_TRUE(invoker().getRange("deck_pos", 0, minimum, maximum));
    EXPECT_EQ(maximum, deckPlayers[0]->getLengthSamples() / 100);
}

TEST_F(TrackLoadingTest, ACorruptFileShowsThatItWasNotLoaded)
{
    loadTrackIntoDeck(ZBString(corrupt), ZBString(), nullptr, 0, 0.0f);
    // The failure is awaited as a published value, since the labels checked below are changed by
    // the same event handling.
    ASSERT_TRUE(framesUntil([&] { return publishedControllerState("justLoaded", 0) == CSoundSource::kLoadFailed; }));
    EXPECT_EQ(text("deck_songname", 0), language("txt_file_not_loaded"));
    EXPECT_EQ(text("deck_titlename", 0), language("txt_file_not_loaded"));
    EXPECT_EQ(text("deck_artistname", 0), "");
    // The controllers get an empty title, while the deck's own labels show the error text.
    EXPECT_EQ(getControllerText("title", 0), "");
}

TEST_F(TrackLoadingTest, TooBigAndProgressEventsShowTheirTexts)
{
    // Setting the event by hand tests the display without a file of that size.
    deckPlayers[0]->setLoadEvent(kLoadEventTooBig);
    window->advanceFrames(1, 1.0f / 30);
    EXPECT_EQ(text("deck_songname", 0), language("txt_file_not_loaded"));
    EXPECT_EQ(answers.questions().size(), 0u) << "the message box waits until the frame is over";
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].message, language("txt_file_too_big"));

    // The progress goes to deck 1, whose labels the event on deck 0 has not touched. 0.426 is
    // shown rounded as 43%; cutting it would give 42%.
    deckPlayers[1]->onServiceTrackProgress(0.426f, nullptr);
    window->advanceFrames(1, 1.0f / 30);
    EXPECT_EQ(text("deck_titlename", 1), language("txt_loading1") + " 43%");
    EXPECT_EQ(publishedControllerState("justLoaded", 1), CSoundSource::kLoadDownloadProgress);
    EXPECT_EQ(deckPlayers[1]->getLoadEvent(), 0) << "each event is handled once";
}

TEST_F(TrackLoadingTest, OnlyAPlayingDeckOnAirBeforeItsLastTwoSecondsAsksAndADeclineKeepsItPlaying)
{
    loadTrackIntoDeck(ZBString(wav), ZBString(), nullptr, 0, 0.0f);
    // Both decks play the same WAV at first, so loading the MP3 later shows as a change of path.
    loadTrackIntoDeck(ZBString(wav), ZBString(), nullptr, 1, 0.0f);
    ASSERT_TRUE(framesUntilLoaded(0, wav));
    ASSERT_TRUE(framesUntilLoaded(1, wav));

    // Deck 0 on air but in its last two seconds: replaced without a question.
    invoker().setValue("crossfader", -1, 0);
    deckPlayers[0]->playPause(1);
    // 44100 samples before the end is one second, well inside the last two.
    moveTo(0, deckPlayers[0]->getLengthSamples() - 44100);
    loadTrackIntoDeck(ZBString(mp3), ZBString(), nullptr, 0, 0.0f);
    EXPECT_EQ(answers.questions().size(), 0u);
    ASSERT_TRUE(framesUntilLoaded(0, mp3));

    // Deck 1 playing from its start: off air at 16, on air at 17.
    deckPlayers[1]->playPause(1);
    invoker().setValue("crossfader", -1, 16);
    // The rule is also asked directly, with the deck's real position and length, so the border
    // between 16 and 17 is checked apart from the load path.
    EXPECT_FALSE(loadNeedsConsent(1, false, true, deckPlayers[1]->getPosition(), deckPlayers[1]->getLengthSamples(), 16));
    invoker().setValue("crossfader", -1, 17);
    loadTrackIntoDeck(ZBString(mp3), ZBString(), nullptr, 1, 0.0f);   // no answer queued: declined
    EXPECT_EQ(answers.questions().size(), 0u) << "the question waits until the event is over";
    answers.runPending();
    ASSERT_EQ(answers.questions().size(), 1u);
    EXPECT_EQ(answers.questions()[0].message, language("txt_confirm_load_deck"));
    // A load that went ahead in spite of the refusal would have stopped or replaced the track
    // within these frames.
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(deckPlayers[1]->isPlaying());
    EXPECT_EQ(deckPlayers[1]->getLoadedPath().toStdString(), wav);

    invoker().setValue("crossfader", -1, 16);
    loadTrackIntoDeck(ZBString(mp3), ZBString(), nullptr, 1, 0.0f);
    // The count still stands at the one question from before, and the load finishing with no
    // answer given shows that it was not held back.
    EXPECT_EQ(answers.questions().size(), 1u) << "off air, nothing more was asked";
    ASSERT_TRUE(framesUntilLoaded(1, mp3));
}

// Records whether a skin lock or a control callback was current when each question opened.
class LockWatchingAnswers : public ZBDialogAnswerProvider {
public:
    bool showMessageDialog(const ZBString& message, const ZBString& caption, wxWindow* parent) override
    {
        // Noted before the base class answers, while the thread is still in the state in which the
        // question was opened.
        underLock.push_back(ZBSkin::anyLockHeldByThisThread() || ZBNodeCallbackScope::isActive());
        return ZBDialogAnswerProvider::showMessageDialog(message, caption, parent);
    }
    // Holds one entry per opened question in order, so comparing the whole vector also finds a
    // question too many or too few.
    std::vector<bool> underLock;
};

TEST_F(TrackLoadingTest, TheLoadButtonsOnAirQuestionOpensAfterItsClickWithTheSkinLockFree)
{
    loadTrackIntoDeck(ZBString(wav), ZBString(), nullptr, 1, 0.0f);
    ASSERT_TRUE(framesUntilLoaded(1, wav));
    // 127 puts deck 1 on air; the deck then plays from its start, so loading over it has to be
    // confirmed.
    invoker().setValue("crossfader", -1, 127);
    deckPlayers[1]->playPause(1);
    append(playlist, mp3);
    playlist->setCursor(0, false);

    // The user's click on the deck's load button of the default skin, routed through the skin as
    // the window routes it.
    const std::string skins = NORVIK_SOURCE_DIR "/resources/skins/";
    ASSERT_TRUE(window->loadSkin(ZBString(skins + "NorvikDecks.xml"), ZBString(skins + "NorvikDecks_1280x720.png"),
                                 1280, 720, 1, 1.0f));
    // Looked up after the skin is loaded, since the click must hit a node of the skin it is routed
    // through.
    ZBDrawNode* button = invoker().node("deck_load", 1);
    ASSERT_NE(button, nullptr);
    const float x = button->getAbsoluteX() + button->width / 2, y = button->getAbsoluteY() + button->height / 2;
    {
        // The lock is held for the hit test alone. If it were still held when the questions open,
        // the watcher would record this test's own lock.
        ZBSkin::LockGuard guard(skin());
        ASSERT_EQ(skin().hitTest(skin().getRoot(), x, y), button) << "the default skin shows the load button";
    }
    LockWatchingAnswers watching;
    // From here on questions go to the watching provider and not to the fixture's, so the answers
    // have to be queued there too.
    setDialogHandler(&watching);
    const auto click = [&] {
        // A click is a press followed by a release at the same point; the load hangs on the
        // release, as the other tests' Release slot calls show.
        skin().processPointerEvent(0, x, y, 0, true, 0.0f, 0);
        skin().processPointerEvent(1, x, y, 0, false, 0.0f, 0);
    };

    click();   // no answer queued: declined
    EXPECT_TRUE(watching.questions().empty()) << "nothing is asked while the click is routed";
    // The return value is the number of questions opened, so a repeated one would show here.
    EXPECT_EQ(watching.runPending(), 1);
    ASSERT_EQ(watching.questions().size(), 1u);
    EXPECT_EQ(watching.questions()[0].message, language("txt_confirm_load_deck"));
    window->advanceFrames(3, 1.0f / 30);
    EXPECT_TRUE(deckPlayers[1]->isPlaying());
    EXPECT_EQ(deckPlayers[1]->getLoadedPath().toStdString(), wav);

    // The second click is the same as the first apart from the queued yes, so the load that
    // follows is due to the answer.
    ZBDialogAnswer yes;
    yes.ok = true;
    watching.queueAnswer(yes);
    click();
    EXPECT_EQ(watching.runPending(), 1);
    // The watching provider is a local object, so the fixture's provider must be back in place
    // before it goes out of scope.
    setDialogHandler(&answers);
    EXPECT_EQ(watching.underLock, (std::vector<bool>{false, false}));
    EXPECT_EQ(text("deck_songname", 1), language("txt_loading1")) << "the controls were reset on the yes";
    ASSERT_TRUE(framesUntilLoaded(1, mp3));
}

TEST_F(TrackLoadingTest, TheSameFileLoadsAndPlaysAgainAfterTheDeckIsUnloaded)
{
    append(playlist, wav);
    playlist->setCursor(0, false);
    CSoundSource* deck = deckPlayers[0];
    // The second round asks for the very path that the deck has just given up, which must count as
    // a new load and not as one already done.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("load " + std::to_string(round + 1));
        ASSERT_TRUE(invoker().callSlot("deck_load", 0, ZBSlot::Release, 0));
        ASSERT_TRUE(framesUntilLoaded(0, wav));
        deck->playPause(1);
        // 4410 stereo frames are a tenth of a second, or 66 periods of the 660 Hz tone, so the
        // block contains its peaks.
        std::vector<float> block(2 * 4410);
        deck->render(block.data(), 4410);
        EXPECT_GT(*std::max_element(block.begin(), block.end()), 0.05f) << "the tone plays";
        // The deck plays on air: the program asks before it unloads it.
        answers.queueAnswer({true});
        invoker().callSlot("deck_unload", 0, ZBSlot::Release, -1);
        answers.runPending();
        EXPECT_FALSE(deck->isPlaying());
        // The path and length go a little later than the playing state, so the next round starts
        // once both are gone.
        ASSERT_TRUE(framesUntil([&] { return deck->getLoadedPath().isEmpty() && deck->getLengthSamples() == 0; }));
    }
}

TEST_F(TrackLoadingTest, TracksWithoutAVideoGetTheLinkedVideosInTurn)
{
    setPreference("LinkVideoEnabled", 1);
    setPreference("LinkVideoRandom", 0);
    // The test follows the turn counter, so these files need not exist.
    linkedVideoFiles = {ZBString(temp / "v0.mp4"), ZBString(temp / "v1.mp4"), ZBString(temp / "v2.mp4")};
    TZBDatabaseTrack track = record(wav);
    track.hid = 0;
    std::vector<size_t> next;
    for (int load = 0; load < 4; ++load) {
        loadTrackIntoDeck(ZBString(wav), ZBString(), &track, 0, 0.0f);
        // Read straight after the call: the video is chosen when the load starts, not when it
        // finishes.
        next.push_back(linkedVideoNext);
        ASSERT_TRUE(framesUntil([&] { return publishedControllerState("justLoaded", 0) == CSoundSource::kLoadComplete; }));
        // Without this reset the next round would find the old kLoadComplete and stop waiting
        // before its own load was done.
        setControllerValue("justLoaded", 0, 0, 0, nullptr);
        watchPublishedControllerValues();
    }
    // The counter stays at 3 after the last video and goes back when it is next used. The fourth
    // load therefore takes video 0 and leaves 1.
    EXPECT_EQ(next, (std::vector<size_t>{1, 2, 3, 1})) << "videos 0, 1, 2, then 0 again";
}

TEST_F(TrackLoadingTest, ResetAfterLoadZeroesTheEqualizerGainFilterAndEffects)
{
    setPreference("ResetDeckAfterLoad", 1);
    const char* knobs[] = {"deck_eq_low", "deck_eq_mid", "deck_eq_high", "deck_gain", "deck_cutoff_filter"};
    // Everything the reset should touch is first moved away from its rest value; otherwise the
    // zeros below would prove nothing.
    for (const char* knob : knobs)
        invoker().setValue(knob, 1, 40);
    for (const ZBDeckEffect& effect : deckEffectTable) {
        ZBSkin::LockGuard guard(skin());
        setSwitchState(invoker().node(effect.onButton, 1), true, false);
    }
    invoker().setValue("deck_pitch", 1, 300);
    loadTrackIntoDeck(ZBString(wav), ZBString(), nullptr, 1, 0.0f);
    // No frame has run since the load call, so the reset happens within the call and not when the
    // track arrives.
    for (const char* knob : knobs)
        EXPECT_EQ(invoker().getValue(knob, 1), 0) << knob;
    for (const ZBDeckEffect& effect : deckEffectTable)
        EXPECT_FALSE(invoker().getSwitchState(effect.onButton, 1)) << effect.onButton;
    EXPECT_EQ(invoker().getValue("deck_pitch", 1), 0);
    EXPECT_EQ(getControllerState("reverse", 1), 0);
    EXPECT_EQ(getControllerState("brake", 1), 0);
    ASSERT_TRUE(framesUntilLoaded(1, wav));
}

TEST_F(TrackLoadingTest, ARememberedEqualizerAndTheMeasuredGainReachTheKnobs)
{
    setPreference("RememberSongEq", 1);
    setPreference("UseAutoGain", 1);
    TZBDatabaseTrack track = record(clicks);
    // Three different gains, so a band written to the wrong knob shows up.
    track.eql = -6.0f;
    track.eqm = 3.0f;
    track.eqh = 0.0f;
    loadTrackIntoDeck(ZBString(clicks), ZBString(), &track, 0, 0.0f);
    ASSERT_TRUE(framesUntilLoaded(0, clicks));
    // The last argument tells the band, from 1 for low to 3 for high, because the conversion takes
    // the band into account.
    EXPECT_EQ(invoker().getValue("deck_eq_low", 0), gainDbToKnob(-6.0, 0, 1));
    EXPECT_EQ(invoker().getValue("deck_eq_mid", 0), gainDbToKnob(3.0, 0, 2));
    EXPECT_EQ(invoker().getValue("deck_eq_high", 0), gainDbToKnob(0.0, 0, 3));
    // The gain is measured while the track is analysed, so it is read from the deck's record and
    // not from the one passed in.
    const TZBDatabaseTrack analysed = deckPlayers[0]->getCurrentDetails();
    ASSERT_TRUE(analysed.pgainValid) << "the clicks have a measurable loudness";
    // The knob counts tenths of a decibel: a measured gain of -3 dB gives (-3 + 7.5) * 10 = 45.
    EXPECT_EQ(invoker().getValue("deck_gain", 0), std::lround((analysed.pgain + 7.5f) * 10.0f))
        << "the knob's 0 sits 7.5 dB above the measured gain";
}

TEST_F(TrackLoadingTest, TimesTempoProgressAndPositionFollowThePlayPosition)
{
    // An empty deck shows no progress and zero times.
    window->advanceFrames(10, 1.0f / 30);
    auto* progress = dynamic_cast<ZBNodeRoundedProgress*>(invoker().node("deck_progress", 0));
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->getProgress(), 0.0f);
    EXPECT_EQ(text("deck_elapsed", 0), "00:00.0");
    EXPECT_EQ(text("deck_remained", 0), "00:00.0");
    EXPECT_EQ(text("deck_bpm", 0), "0.00");

    loadTrackIntoDeck(ZBString(clicks), ZBString(), nullptr, 0, 0.0f);
    ASSERT_TRUE(framesUntilLoaded(0, clicks));
    CSoundSource* deck = deckPlayers[0];
    const int length = deck->getLengthSamples();
    // A WAV has no encoder padding, so the length is exact here and the times below can be
    // compared as text.
    ASSERT_EQ(length, kClickSeconds * 44100);
    // 4.5 s is sample 198450 of 441000: 45% of the track, with 5.5 s to go. The bar would stand at
    // 1984.5, so either neighbouring whole step is accepted.
    moveTo(0, 4.5 * 44100);
    window->advanceFrames(10, 1.0f / 30);
    EXPECT_EQ(text("deck_elapsed", 0), "00:04.5");
    EXPECT_EQ(text("deck_remained", 0), "00:05.5");
    EXPECT_NEAR(progress->getProgress(), 0.45f, 0.001f);
    EXPECT_NEAR(invoker().getValue("deck_pos", 0), 4.5 * 441, 1);
    const double bpm = std::stod(text("deck_edit_bpm_value", 0));
    EXPECT_NEAR(bpm, 120.0, 0.5);
    // The label has two decimals and may differ from the exact tempo by 0.005, which the tolerance
    // just covers.
    EXPECT_NEAR(std::stod(text("deck_bpm", 0)), bpm, 0.006);

    // The slider holds the negated pitch: -800 plays 8 % faster.
    invoker().setValue("deck_pitch", 0, -800);
    timeDisplayMode = 1;
    window->advanceFrames(10, 1.0f / 30);
    // At 120 BPM this is 129.6. The play position has not moved, so the two times below merely
    // change places.
    EXPECT_NEAR(std::stod(text("deck_bpm", 0)), bpm * 1.08, 0.006);
    EXPECT_EQ(text("deck_elapsed", 0), "00:05.5") << "remaining time shown first";
    EXPECT_EQ(text("deck_remained", 0), "00:04.5");
    // The mode is a global and would carry over into later tests.
    timeDisplayMode = 0;
}

TEST(EndOfTrackCue, OnlyALoadedPlayingTrackAtItsEndGoesBackToItsCue)
{
    // The border lies between 43 and 44 samples from the end, both just under a millisecond at
    // 44.1 kHz: position 44057 is due and 44056 is not.
    const struct {
        int length;
        double position;
        bool playing, due;
    } cases[] = {
        {0, 0, true, false},          // an empty deck has nothing to cue
        {0, 0, false, false},
        {44100, 44100 - 43, false, false},   // paused at the end
        {44100, 44100 - 43, true, true},
        {44100, 44100 - 44, true, false},
        {44100, 1000, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endOfTrackCueDue(c.length, c.position, c.playing), c.due)
            << c.length << " " << c.position << " " << c.playing;
}

TEST_F(TrackLoadingTest, TheEndOfAPlayingTrackGoesBackToItsCueAndAnEmptyDeckStaysPut)
{
    loadTrackIntoDeck(ZBString(wav), ZBString(), nullptr, 0, 0.0f);
    ASSERT_TRUE(framesUntilLoaded(0, wav));
    CSoundSource* deck = deckPlayers[0];
    deck->playPause(1);
    // Ten samples before the end is inside the range in which the cue is due, and the deck is
    // playing.
    moveTo(0, deck->getLengthSamples() - 10);
    window->advanceFrames(2, 1.0f / 30);
    // The cue action takes effect in the deck's next block: it stops at its cue point.
    std::vector<float> block(2 * 64);
    deck->render(block.data(), 1);
    EXPECT_FALSE(deck->isPlaying());
    // No cue point was set, so the deck is expected back within the first second.
    EXPECT_LT(deck->getPosition(), 44100);

    // The empty deck 1 is never pressed: it stays without a track and not playing.
    window->advanceFrames(4, 1.0f / 30);
    EXPECT_FALSE(deckPlayers[1]->isPlaying());
    EXPECT_EQ(deckPlayers[1]->getLengthSamples(), 0);
}

TEST_F(TrackLoadingTest, StoppingByTextPausesOnlyTheDecksPlayingAMatchingFile)
{
    loadTrackIntoDeck(ZBString(wav), ZBString(), nullptr, 0, 0.0f);
    loadTrackIntoDeck(ZBString(mp3), ZBString(), nullptr, 1, 0.0f);
    ASSERT_TRUE(framesUntilLoaded(0, wav));
    ASSERT_TRUE(framesUntilLoaded(1, mp3));
    deckPlayers[0]->playPause(1);
    deckPlayers[1]->playPause(1);
    // A text that matches nothing comes first, to show that it does not stop every deck.
    stopDecksPlayingTrack(ZBString("no such file"));
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
    EXPECT_TRUE(deckPlayers[1]->isPlaying());
    // Part of the file name is enough. The other deck's file also begins with "tone", so the
    // number makes the difference.
    stopDecksPlayingTrack(ZBString("tone 440"));
    EXPECT_TRUE(deckPlayers[0]->isPlaying());
    EXPECT_FALSE(deckPlayers[1]->isPlaying());
}

TEST_F(TrackLoadingTest, ArtistAndTitleOfAnyLengthReachControllersCutOnACharacterBoundary)
{
    TZBDatabaseTrack track = record(mp3);
    std::string longTitle;
    // Each pass adds one character of two bytes and one of three, so a cut at a fixed byte count
    // can easily fall inside a character.
    while (longTitle.size() < 6000)
        longTitle += "\xC3\xA9\xE2\x82\xAC";   // "é€": two and three bytes
    track.tags[TAG_TITLE] = ZBString(longTitle);
    track.tags[TAG_ARTIST] = ZBString("Short");
    loadTrackIntoDeck(ZBString(mp3), ZBString(), &track, 0, 0.0f);
    ASSERT_TRUE(framesUntil([&] { return getControllerText("artist", 0) == "Short"; }));
    const std::string shown = getControllerText("title", 0);
    // The controller value table holds 511 bytes of text.
    EXPECT_LE(shown.size(), size_t(kZBControllerValueTextBytes - 1));
    // 102 repeats of the five bytes make 510, and the next character needs two more, so 511 bytes
    // cannot be filled. The lower bound allows for up to three bytes lost in this way.
    EXPECT_GE(shown.size(), size_t(kZBControllerValueTextBytes - 4));
    EXPECT_EQ(shown, longTitle.substr(0, shown.size()));
    EXPECT_EQ(ZBString(shown).toStdString(), shown) << "the cut leaves valid UTF-8";
    ASSERT_TRUE(framesUntilLoaded(0, mp3));
}

}  // namespace
