/*
 * Checks the oversampling wrapper and the reverb engine through their public calls. The wrapper is
 * tested alone first, then the engine's gains, delays and line lengths, and last the sound that
 * comes out of process. Refused settings are recognised by the text on standard error together
 * with getters that still return the old values. Engines come from engineAt44k, so the expected
 * lengths hold for 44100 Hz without oversampling.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/effects/ZB_nrev.h"
#include "dsp/effects/ZB_src.h"

namespace {

using Samples = std::vector<float>;

// Captures what the engine writes to the standard error stream.
std::string logOf(const std::function<void()>& action)
{
    // GoogleTest allows one stderr capture at a time, so an action passed here must not call logOf
    // itself.
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

std::unique_ptr<ZB_nrev> engineAt44k()
{
    auto engine = std::make_unique<ZB_nrev>();
    // A factor of 1 keeps the internal rate at 44100 Hz; the delay and length figures expected
    // below depend on it.
    engine->setOversampling(1, 101);
    engine->setSampleRate(44100.0f);
    return engine;
}

} // namespace

TEST(OversamplingWrapper, PassThroughRepetitionAndRefusedFactors)
{
    ZB_src src;
    Samples l{1, 2, 3}, r{4, 5, 6}, outL(3), outR(3);
    // A wrapper that has had no setConverter call copies its input and returns the frame count.
    EXPECT_EQ(src.upsample(l.data(), r.data(), outL.data(), outR.data(), 3), 3);
    EXPECT_EQ(outL, l);
    EXPECT_EQ(outR, r);
    EXPECT_EQ(src.getLatency(), 0);

    src.setConverter(2, 3);
    Samples upL(4), upR(4), downL(2), downR(2);
    Samples inL{1, 2}, inR{3, 4};
    // The count is in frames at the low rate for both directions: here 2 frames become 4, and
    // downsample below reads 4 to write 2.
    src.upsample(inL.data(), inR.data(), upL.data(), upR.data(), 2);
    EXPECT_EQ(upL, (Samples{1, 1, 2, 2}));
    src.downsample(upL.data(), upR.data(), downL.data(), downR.data(), 2);
    EXPECT_EQ(downL, inL);
    EXPECT_EQ(downR, inR);

    // A refused factor must leave both the factor and the type from the earlier call in place, not
    // just one of them.
    for (int factor : {0, 300}) {
        const std::string log = logOf([&] { src.setConverter(factor, 101); });
        EXPECT_EQ(log, "libsamplerate: Sample rate change out of valid range:" + std::to_string(factor) + "\n");
        EXPECT_EQ(src.getFactor(), 2);
        EXPECT_EQ(src.getType(), 3);
    }

    const std::string failed = logOf([&] { src.setConverter(2, 10); });
    // Only a part of the log is compared, in which the converter's message appears twice with a
    // bar between.
    EXPECT_NE(failed.find("src_new(): Bad converter number.|Bad converter number."), std::string::npos);
}

TEST(OversamplingWrapper, FiltersAndSincConvertersRoundTripASlowTone)
{
    for (int type : {100, 101, 2}) {
        ZB_src src;
        logOf([&] { src.setConverter(2, type); });
        // Of the three types only 2 reports a delay; 100 and 101 must report none.
        if (type == 2) {
            EXPECT_GT(src.getLatency(), 0);
        } else {
            EXPECT_EQ(src.getLatency(), 0);
        }
        constexpr int kBlock = 256;
        Samples inL(kBlock), inR(kBlock), upL(2 * kBlock), upR(2 * kBlock), outL(kBlock), outR(kBlock);
        float peak = 0.0f;
        for (int b = 0; b < 40; ++b) {
            // The phase counts from the start of the whole run, so the tone continues smoothly
            // over block borders and the converters' carried state is exercised.
            for (int i = 0; i < kBlock; ++i)
                inL[i] = inR[i] = 0.5f * std::sin(2.0f * float(M_PI) * 200.0f * float(b * kBlock + i) / 44100.0f);
            src.upsample(inL.data(), inR.data(), upL.data(), upR.data(), kBlock);
            src.downsample(upL.data(), upR.data(), outL.data(), outR.data(), kBlock);
            // The first 21 blocks are left out so that start-up and latency do not count. The 19
            // remaining blocks hold 4864 frames, about 22 periods of the 200 Hz tone, enough to
            // meet its peak.
            if (b > 20)
                for (float v : outL)
                    peak = std::max(peak, std::fabs(v));
        }
        EXPECT_NEAR(peak, 0.5f, 0.02f) << "type " << type;
    }
}

TEST(ReverbBase, InitialDelayGainsAndLengths)
{
    auto engine = engineAt44k();
    const std::string log = logOf([&] { engine->setPreDelay(10.0f); });
    // 10 ms at 44100 Hz is 441 frames.
    EXPECT_NE(log.find("revbase::setInitialDelay(441) delayW(441))\n"), std::string::npos);
    EXPECT_EQ(engine->getInitialDelay(), 441);

    logOf([&] { engine->setInitialDelay(-100); });
    // A negative delay is accepted and kept with its sign: -100 frames read back as about -2.27
    // ms.
    EXPECT_NEAR(engine->getPreDelay(), -100.0f * 1000.0f / 44100.0f, 1e-3);

    engine->setWidth(0.0f);
    engine->setWetLinear(0.0f);
    // A linear gain of 0 has no finite decibel value; getWet answers 2.0 in that case.
    EXPECT_FLOAT_EQ(engine->getWet(), 2.0f);
    engine->setWet(-10.0f);
    // Decibels convert as 10^(dB / 20), so -10 dB gives 0.316228.
    EXPECT_NEAR(engine->getWetLinear(), 0.316228f, 1e-6);
    // At width 0 the wet gain is split evenly over the two factors; at width 1 the first takes all
    // of it and the second is 0.
    EXPECT_FLOAT_EQ(engine->getWet1(), engine->getWetLinear() / 2);
    EXPECT_FLOAT_EQ(engine->getWet2(), engine->getWetLinear() / 2);
    engine->setWidth(1.0f);
    EXPECT_FLOAT_EQ(engine->getWet1(), engine->getWetLinear());
    EXPECT_FLOAT_EQ(engine->getWet2(), 0.0f);

    logOf([&] {
        engine->setSampleRate(0.0f);
        engine->setOversampling(0);
    });
    EXPECT_EQ(engine->getSampleRate(), 44100.0f);
    EXPECT_EQ(engine->getOversampling(), 1);

    // 13 * 0.0001 would come to 0 frames, but a length never falls below 1 here.
    EXPECT_EQ(engine->scaledLength(13, 0.0001f), 1);
    EXPECT_EQ(engine->scaledPrimeLength(1433, 1.0f), 1433);
    // A prime such as 1433 is kept, and 1434 moves up to the next prime, 1439.
    EXPECT_EQ(engine->scaledPrimeLength(1434, 1.0f), 1439);

    engine->growWave(8820);
    engine->growWave(4410);
    // The smaller second request must not shrink the buffer.
    EXPECT_EQ(engine->inputCapacity(), 8820);
}

TEST(NRev, LengthsAndFeedbacksAt44k)
{
    auto engine = engineAt44k();
    const int combL[] = {2467, 2753, 3217, 3533, 3877, 4127};
    const int combR[] = {2503, 2777, 3251, 3557, 3907, 4153};
    const int allL[] = {599, 197, 67, 101, 97, 73, 67, 53, 37};
    const int allR[] = {619, 223, 89, 127, 113, 97, 89, 71, 59};
    // Each right line is longer than the left line of the same index, which makes the two sides
    // differ although they share one input.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(engine->combLeft(i).getLength(), combL[i]);
        EXPECT_EQ(engine->combRight(i).getLength(), combR[i]);
    }
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(engine->allpassLeft(i).getLength(), allL[i]);
        EXPECT_EQ(engine->allpassRight(i).getLength(), allR[i]);
    }
    EXPECT_NEAR(engine->dcGain(), 0.99803f, 2e-5);
    engine->setRoomSize(2.05f);
    const float feedbacks[] = {0.8282f, 0.8103f, 0.7821f, 0.7634f, 0.7436f, 0.7295f};
    // The expected values follow 10^(-3 * length / (room size * 44100)), so the room size acts as
    // the time in seconds for a 60 dB decay. For the first comb, 3 * 2467 / (2.05 * 44100) is
    // 0.0819, which gives 0.8282.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(engine->combLeft(i).getFeedback(), feedbacks[i], 1e-4);
    // Room size 0 would divide by zero in that formula; the feedback must be exactly 0 instead.
    engine->setRoomSize(0.0f);
    EXPECT_EQ(engine->combRight(5).getFeedback(), 0.0f);
    const std::string config = logOf([&] { engine->printConfig(); });
    // rfind with position 0 can match only at the start, so this is a prefix test and later lines
    // of the output are free to change.
    EXPECT_EQ(config.rfind("*** NRev config ***\nroomsize 0.000000 damp 0.500000", 0), 0u);
}

TEST(NRev, SignalProperties)
{
    constexpr int kFrames = 6000; // longer than the longest comb
    auto runImpulse = [](int channel, float wetLinear, float dryLinear) {
        auto engine = engineAt44k();
        engine->setWetLinear(wetLinear);
        engine->setDryLinear(dryLinear);
        Samples l(kFrames), r(kFrames), outL(kFrames), outR(kFrames);
        (channel == 0 ? l : r)[0] = 1.0f;
        engine->process(l.data(), r.data(), outL.data(), outR.data(), kFrames);
        return std::pair{outL, outR};
    };
    // The network hears the mono sum: an impulse on either side gives the same wet output.
    const auto left = runImpulse(0, 1.0f, 0.0f);
    const auto right = runImpulse(1, 1.0f, 0.0f);
    EXPECT_EQ(left, right);
    float energy = 0;
    for (float v : left.first)
        energy += v * v;
    EXPECT_GT(energy, 1e-6f);

    // Wet 0, dry 1: identity.
    auto engine = engineAt44k();
    engine->setWetLinear(0.0f);
    Samples l(kFrames), r(kFrames), outL(kFrames), outR(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        l[i] = std::sin(0.01f * i);
        r[i] = std::cos(0.02f * i);
    }
    engine->process(l.data(), r.data(), outL.data(), outR.data(), kFrames);
    EXPECT_EQ(outL, l);
    EXPECT_EQ(outR, r);

    // In place equals out of place; count 0 does nothing.
    auto a = engineAt44k(), b = engineAt44k();
    // Both engines need the same pre-delay, since their outputs are compared sample for sample.
    for (ZB_nrev* e : {a.get(), b.get()})
        logOf([&] { e->setPreDelay(5.0f); });
    Samples sepL(kFrames), sepR(kFrames), inL = l, inR = r;
    a->process(l.data(), r.data(), sepL.data(), sepR.data(), kFrames);
    // Input and output are the same buffers here, so the engine must not overwrite input it has
    // yet to read. The copies leave l and r intact.
    b->process(inL.data(), inR.data(), inL.data(), inR.data(), kFrames);
    EXPECT_EQ(sepL, inL);
    EXPECT_EQ(sepR, inR);
    b->process(inL.data(), inR.data(), inL.data(), inR.data(), 0);
    EXPECT_EQ(sepL, inL);

    // Silence after clear stays silent.
    b->clear();
    // The engine still held the tail of the previous signal before clear, so one leftover sample
    // in any line would break the exact comparison with zeros.
    Samples zeros(kFrames, 0.0f), zl(kFrames), zr(kFrames);
    b->process(zeros.data(), zeros.data(), zl.data(), zr.data(), kFrames);
    EXPECT_EQ(zl, zeros);
}
