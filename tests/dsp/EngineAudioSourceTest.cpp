/*
 * Checks two things about the audio source interface: what a source answers when it overrides only
 * the required operations, and in what order a block drives several sources. MinimalSource writes
 * its name and the call into a journal shared by pointer, and runBlock plays the mixer's part. The
 * order test then compares the whole journal with the expected list, so a missing, extra or
 * misplaced call fails it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/engine/ZBAudioSource.h"

namespace {

// A source that supplies only what every source must, and records the calls it receives.
class MinimalSource : public ZBAudioSource {
public:
    // The journal is borrowed, so it must outlive the source; the tests declare it first.
    MinimalSource(std::string name, std::vector<std::string>* journal) : name(std::move(name)), journal(journal) {}
    void playPause(bool) override {}
    bool isLoaded() override { return false; }
    double getPosition() override { return 0.0; }
    int getLengthSamples() override { return 0; }
    double getLengthSeconds() override { return 0.0; }
    double getBpm() override { return 0.0; }
    bool getBeatInfo(double, int&, int&, int&, double&, double&, double&, double&, double&) override { return false; }
    void render(float*, int) override { journal->push_back(name + ":render"); }
    void syncPhase(int pass) override { journal->push_back(name + ":sync" + std::to_string(pass)); }

private:
    std::string name;
    std::vector<std::string>* journal;
};

// The mixer's block contract, as a mixer drives its list of sources.
void runBlock(const std::vector<ZBAudioSource*>& sources, float* buffer, int frames)
{
    // The pass loop is the outer one, so B has seen pass 0 before A gets pass 1. Swapping the
    // loops would journal A:sync0, A:sync1, A:sync2 before B:sync0.
    for (int pass = 0; pass < 3; ++pass)
        for (ZBAudioSource* source : sources)
            source->syncPhase(pass);
    for (ZBAudioSource* source : sources)
        source->render(buffer, frames);
}

}  // namespace

TEST(EngineAudioSource, DefaultOperationsGiveNeutralAnswers)
{
    std::vector<std::string> journal;
    MinimalSource source("a", &journal);
    ZBAudioSource& s = source;
    EXPECT_EQ(s.getSpeed(), 1.0);
    // Starting from 0 shows that the 4, 4 and 8 below were written by the call.
    int beats = 0, value2 = 0, value3 = 0;
    s.getTimeSignature(beats, value2, value3);
    EXPECT_EQ(beats, 4);
    EXPECT_EQ(value2, 4);
    EXPECT_EQ(value3, 8);
    EXPECT_EQ(s.snapToGrid(12345.5, 64, 0), 12345.5);
    EXPECT_EQ(s.getGridPosition(3, 2, 1), -1.0);
    EXPECT_EQ(s.getMixOutPosition(), -1.0);
    EXPECT_FALSE(s.reserved4());
    EXPECT_EQ(s.reserved23(), 0.0);
    EXPECT_EQ(s.reserved24(), -1.0);
    EXPECT_EQ(s.reserved25(), 0.0);
}

TEST(EngineAudioSource, AllThreePreparationPassesReachEverySourceBeforeAnyRenders)
{
    std::vector<std::string> journal;
    MinimalSource deckA("A", &journal), deckB("B", &journal);
    float buffer[2 * 64] = {};
    runBlock({&deckA, &deckB}, buffer, 64);
    const std::vector<std::string> expected{"A:sync0", "B:sync0", "A:sync1", "B:sync1",
                                            "A:sync2", "B:sync2", "A:render", "B:render"};
    EXPECT_EQ(journal, expected);
}
