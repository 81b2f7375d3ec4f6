/*
 * Drives the preview player through opening, underruns, early ends and seeks. PumpedPreview stands
 * in for the streaming thread: streamOnce decodes into the buffer and block renders out of it, so
 * the order of the two decides what is heard. The fake decoder delivers a ramp in which frame n
 * has the value n x 1e-6, so one sample tells which place in the track is playing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codecs/ZBDecoderManager.h"
#include "dsp/engine/ZBPreviewPlayer.h"
#include "tests/dsp/EngineDeckFixtures.h"
#include "tests/dsp/FakeDecoders.h"
#include "tests/dsp/PlayerFixtures.h"

using namespace players;

namespace {

struct Notified {
    int calls = 0;
    int flags = 0;
};
void recordNotification(int flags, int, int, void* user)
{
    auto* n = static_cast<Notified*>(user);
    ++n->calls;
    // Flags pile up while calls are counted, so one call with two flags can be told from two
    // calls.
    n->flags |= flags;
}

// A player without its thread: the test runs the streaming step itself.
struct PumpedPreview {
    PumpedPreview(int frames, int deliverable) : player(0, true, true)
    {
        fake = new FakeRampDecoder(frames, deliverable);
        player.decoderManager().addDecoder(fake);
        player.setNotifyFunction(&recordNotification, &notified);
    }
    std::vector<float> block(int frames)
    {
        // Filled with 7 so that a render which writes nothing cannot pass for silence.
        std::vector<float> out(size_t(frames) * 2, 7.0f);
        player.render(out.data(), frames);
        return out;
    }
    ZBPreviewPlayer player;
    FakeRampDecoder* fake;
    Notified notified;
};

bool silent(const std::vector<float>& block)
{
    for (float v : block)
        if (v != 0.0f)
            return false;
    return true;
}

} // namespace

TEST(PreviewPlayer, OpeningTheOpenFileClosesItAndEmptyFilesAreRefused)
{
    TempFolder folder;
    const std::string song = folder.file("song.wav");
    writeFloatWav(song, rampFrames(4410));
    const std::string empty = folder.file("empty.wav");
    writeFloatWav(empty, {});

    ZBPreviewPlayer player(1, true, true);
    ASSERT_TRUE(player.OpenFileName(ZBString(song)));
    EXPECT_TRUE(player.isLoaded());
    EXPECT_EQ(player.getLengthSamples(), 4410);
    // This open returns true although it unloads the file, so the result alone does not tell
    // whether one is loaded.
    EXPECT_TRUE(player.OpenFileName(ZBString(song)));
    EXPECT_FALSE(player.isLoaded());
    EXPECT_EQ(player.getLengthSamples(), 0);
    EXPECT_FALSE(player.OpenFileName(ZBString(empty)));
    EXPECT_FALSE(player.OpenFileName(ZBString(folder.file("missing.wav"))));
    EXPECT_EQ(player.getLengthSamples(), 0);

    // Region values keep both forms.
    player.setStartSeconds(1.5);
    EXPECT_EQ(player.getStartFrame(), 66150);
    player.setEndFrame(88200);
    EXPECT_DOUBLE_EQ(player.getEndSeconds(), 2.0);
}

TEST(PreviewPlayer, UnderrunMidFileIsOneSilentBlockAndAWakeUp)
{
    PumpedPreview p(441000, 441000);
    ASSERT_TRUE(p.player.OpenFileName(ZBString("ramp$")));
    const int wakes = p.player.getWakeRequests();
    EXPECT_TRUE(silent(p.block(256)));  // nothing decoded yet
    EXPECT_EQ(p.player.getWakeRequests(), wakes + 1);
    EXPECT_TRUE(p.player.isPlaying());
    p.player.streamOnce();
    EXPECT_EQ(p.player.getBufferedFrames(), 44100);
    const std::vector<float> block = p.block(256);
    // The silent block used up no track frames: the sound starts at frame 0 and the position is
    // then 256, not 512.
    EXPECT_FLOAT_EQ(block[0], 0.0f);
    EXPECT_FLOAT_EQ(block[2 * 255], 255e-6f);
    EXPECT_EQ(p.player.getPosition(), 256);
    EXPECT_EQ(p.notified.calls, 0);
}

TEST(PreviewPlayer, DecoderEndingEarlyStopsNearTheEndWithTheEndNotification)
{
    PumpedPreview p(100000, 50000);
    p.player.setNearEndThreshold(1000);
    ASSERT_TRUE(p.player.OpenFileName(ZBString("short$")));
    p.player.streamOnce();  // 44100 frames
    // 30 x 1470 = 44100, so the buffer is empty when the decoder delivers its last 5900 frames.
    for (int i = 0; i < 30; ++i)
        p.block(1470);      // all but 0 of them
    p.player.streamOnce();  // the rest of the 50000 frames
    p.player.streamOnce();  // nothing more: the end
    EXPECT_EQ(p.player.getDisplayPosition(), 100000 - 441);
    while (p.player.getBufferedFrames() >= 1470)
        p.block(1470);
    // Fewer than 1470 frames are left, so this render runs dry and the player stops.
    p.block(1470);
    EXPECT_FALSE(p.player.isPlaying());
    p.player.getPosition();
    EXPECT_EQ(p.notified.calls, 1);
    EXPECT_EQ(p.notified.flags, ZBPreviewPlayer::kEndReached | ZBPreviewPlayer::kNearEnd);
}

TEST(PreviewPlayer, SeekDuringAReadDiscardsTheOldPlacesAudio)
{
    PumpedPreview p(441000, 441000);
    ASSERT_TRUE(p.player.OpenFileName(ZBString("seek$")));
    bool seeked = false;
    // Seeks from inside the decoder's read, so the frames being read belong to the old place. The
    // hook runs within streamOnce, so seekToFrame must not wait for that read to finish, or the
    // test would hang.
    p.fake->duringRead = [&](int position) {
        if (!seeked && position == 0) {
            seeked = true;
            p.player.seekToFrame(200000);
        }
    };
    // The audio thread renders while the seek waits: silence, never the old place.
    p.player.streamOnce();
    EXPECT_TRUE(seeked);
    const std::vector<float> block = p.block(64);
    EXPECT_FLOAT_EQ(block[0], 0.2f);
    EXPECT_EQ(p.player.getPosition(), 200064);

    p.player.seekToFraction(0.5);
    // The seek drops the buffered audio, so nothing sounds until the next streamOnce. This silent
    // block does not advance the position: after the next one it is 220500 + 64 = 220564.
    EXPECT_TRUE(silent(p.block(64)));
    EXPECT_EQ(p.player.getDisplayPosition(), 220500);
    p.player.streamOnce();
    EXPECT_FLOAT_EQ(p.block(64)[0], 0.2205f);
    EXPECT_NEAR(p.player.getProgress(), 220564.0 / 441000.0, 1e-9);
}

TEST(PreviewPlayer, StreamingThreadFillsTheRingOnItsOwn)
{
    TempFolder folder;
    const std::string song = folder.file("tone.wav");
    writeFloatWav(song, toneFrames(440, 3 * 44100));
    ZBPreviewPlayer player(2, true, false);
    ASSERT_TRUE(player.OpenFileName(ZBString(song)));
    // Rendering sooner could meet an empty buffer and give the silence of an underrun.
    ASSERT_TRUE(deckfixtures::waitUntil([&] { return player.getBufferedFrames() >= 44100; }));
    std::vector<float> out(512);
    player.render(out.data(), 256);
    EXPECT_FALSE(silent(out));
    player.close();
    EXPECT_FALSE(player.isLoaded());
}
