/*
 * Calls the rules around loading a deck as plain functions, with no program, window or sound card
 * started. They decide whether a load has to ask first, whether a deck can take a location, and
 * whether a dragged payload may be dropped. The last test reads its result from the global
 * deckAutomaticLoad, the others from return values.
 */
#include <gtest/gtest.h>

#include <memory>

#include "database/ZBListItem.h"
#include "gui/ZBDragDropCustomData.h"
#include "gui_nodes/ZBDragDropTrack.h"
#include "gui_nodes/ZBDragDropTrackId.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/deck/DeckLoading.h"
#include "tests/common/TempFolder.h"

namespace {

TEST(DeckLoadingTest, OnlyAManualLoadOntoAPlayingDeckOnAirBeforeItsLastTwoSecondsAsks)
{
    // One minute is 2,646,000 samples, so the last two seconds begin at 2,557,800. The first row
    // stands at 2,557,801, just inside them, and does not ask.
    constexpr int kLength = 44100 * 60;
    const struct {
        int32_t deck;
        bool automatic, playing;
        double position;
        int32_t crossfader;
        bool asks;
    } cases[] = {
        {0, false, true, kLength - 88200 + 1, 0, false},   // deck 0 in its last 2 s
        {0, false, true, 1000, 0, true},
        {0, false, true, 1000, 111, true},
        {0, false, true, 1000, 112, false},                // deck 0 off air
        {1, false, true, 1000, 16, false},                 // deck 1 off air at 16
        {1, false, true, 1000, 17, true},
        {1, false, false, 1000, 127, false},               // not playing
        {1, true, true, 1000, 127, false},                 // an automatic load asks nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("deck " + std::to_string(c.deck) + " crossfader " + std::to_string(c.crossfader) +
                     " position " + std::to_string(c.position));
        EXPECT_EQ(loadNeedsConsent(c.deck, c.automatic, c.playing, c.position, kLength, c.crossfader), c.asks);
    }
    EXPECT_FALSE(loadNeedsConsent(0, false, true, 0, 0, 0)) << "a deck without a track";
}

TEST(DeckLoadingTest, LocationsThatADeckCanTake)
{
    TempFolder temp;
    // The content is not audio, so acceptance rests on the file being there, not on whether it can
    // be decoded.
    const std::string file = temp.write("tone.wav", "x");
    EXPECT_TRUE(resolveIpodLibraryUrl(ZBString(file)));
    EXPECT_TRUE(resolveIpodLibraryUrl(ZBString("---$")));
    EXPECT_TRUE(resolveIpodLibraryUrl(ZBString("ipod-library://item/1")));
    EXPECT_FALSE(resolveIpodLibraryUrl(ZBString(temp / "missing.wav")));
    EXPECT_FALSE(resolveIpodLibraryUrl(ZBString()));
}

// A payload that is neither a track nor a track id, refused whatever the last argument is.
class OtherPayload : public ZBDragDropCustomData {
public:
    OtherPayload() : ZBDragDropCustomData(nullptr) {}
    const char* getTypeName() const override { return "file"; }
};

TEST(DeckLoadingTest, DropsAcceptOnlyTracksAndRefuseUnknownIds)
{
    ZBListItem item;
    item.id = 12345678;
    auto track = std::make_shared<ZBDragDropTrack>(nullptr, item, 0);
    auto byId = std::make_shared<ZBDragDropTrackId>(nullptr, 87654321);
    // With true as the last argument only the kind of payload counts: the same ids are refused
    // below with false.
    EXPECT_TRUE(deckDropCallback(nullptr, track, 0, 0, true));
    EXPECT_TRUE(deckDropCallback(nullptr, byId, 0, 0, true));
    EXPECT_FALSE(deckDropCallback(nullptr, std::make_shared<OtherPayload>(), 0, 0, true));
    EXPECT_FALSE(deckDropCallback(nullptr, std::make_shared<OtherPayload>(), 0, 0, false));
    EXPECT_FALSE(deckDropCallback(nullptr, nullptr, 0, 0, true));
    // No library holds these ids.
    EXPECT_FALSE(deckDropCallback(nullptr, track, 0, 0, false));
    EXPECT_FALSE(deckDropCallback(nullptr, byId, 0, 0, false));
}

TEST(DeckLoadingTest, TheLoadButtonWithNothingToLoadOnlyMarksTheLoad)
{
    // The first argument is the button's value and the third the deck: 1 sets the mark of deck 1,
    // 0 clears it.
    FDeckLoad(1, 0, 1, nullptr);
    EXPECT_EQ(deckAutomaticLoad[1], 1);
    FDeckLoad(0, 0, 1, nullptr);
    EXPECT_EQ(deckAutomaticLoad[1], 0);
    // Nothing is checked afterwards: a deck number out of range only has to return.
    FDeckLoad(1, 0, 5, nullptr);
}

}  // namespace
