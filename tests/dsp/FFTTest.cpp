#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "dsp/effects/ZBLargeBuffers.h"
#include "dsp/effects/ZBOouraFFT.h"

namespace {

struct Spectrum {
    std::vector<double> re, im;
};

// Reference DFT in double with exact twiddle indices.
Spectrum naiveDft(const std::vector<float>& x)
{
    const size_t n = x.size();
    Spectrum s{std::vector<double>(n / 2 + 1), std::vector<double>(n / 2 + 1)};
    for (size_t k = 0; k <= n / 2; ++k) {
        double re = 0, im = 0;
        for (size_t j = 0; j < n; ++j) {
            const double angle = -2.0 * std::numbers::pi * double((j * k) % n) / double(n);
            re += x[j] * std::cos(angle);
            im += x[j] * std::sin(angle);
        }
        s.re[k] = re;
        s.im[k] = im;
    }
    return s;
}

std::vector<float> randomSignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

using Precision = ZBOouraFFT::Precision;
constexpr Precision kPrecisions[] = {Precision::Double, Precision::Single};

const char* nameOf(Precision precision) { return precision == Precision::Single ? "single" : "double"; }

// Sizes 2 .. 4096, each with the kernels this processor gets and with the two-lane ones, in
// double and in single precision.
class FFTSizes : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {
protected:
    void SetUp() override { ZBOouraFFT::useKernelSetForTesting(std::get<1>(GetParam()) ? ZBOouraFFT::KernelSet::TwoLanes : ZBOouraFFT::KernelSet::Widest); }
    void TearDown() override { ZBOouraFFT::useKernelSetForTesting(ZBOouraFFT::KernelSet::Widest); }
};

TEST_P(FFTSizes, ForwardMatchesNaiveDftAndInverseRestoresInput)
{
    const int log2n = std::get<0>(GetParam());
    const size_t n = size_t(1) << log2n;
    const bool single = std::get<2>(GetParam());
    const std::vector<float> x = randomSignal(n, 1234 + log2n);
    ZBOouraFFT fft;
    fft.setup(n, single ? Precision::Single : Precision::Double);
    ASSERT_EQ(fft.size(), n);

    std::vector<float> re(n / 2 + 1, 99.0f), im(n / 2 + 1, 99.0f);
    fft.forward(x.data(), re.data(), im.data());
    const Spectrum ref = naiveDft(x);
    // |X| can reach n; float output keeps about 7 digits of that, and a transform in single
    // precision adds a rounding per step.
    const double tolerance = 1e-6 * double(n) + (single ? 1e-4 : 1e-5);
    for (size_t k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(re[k], ref.re[k], tolerance) << "bin " << k << " of " << n;
        EXPECT_NEAR(im[k], ref.im[k], tolerance) << "bin " << k << " of " << n;
    }
    EXPECT_EQ(im[0], 0.0f);
    EXPECT_EQ(im[n / 2], 0.0f);

    // The slots that the packing cannot carry must not matter.
    im[0] = 1000.0f;
    im[n / 2] = -1000.0f;
    std::vector<float> back(n, 99.0f);
    fft.inverse(back.data(), re.data(), im.data());
    for (size_t j = 0; j < n; ++j)
        EXPECT_NEAR(back[j], x[j], single ? 1e-5 : 2e-6) << "sample " << j << " of " << n;
}

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, FFTSizes,
                         ::testing::Combine(::testing::Range(1, 13), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return "n" + std::to_string(1 << std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "TwoLanes" : "Chosen") +
                                    (std::get<2>(info.param) ? "Single" : "Double");
                         });

TEST(FFT, PureTonesLandInTheirBins)
{
    const int n = 2048;
    ZBOouraFFT fft;
    fft.setup(n);
    std::vector<float> x(n), re(n / 2 + 1), im(n / 2 + 1);

    struct Case {
        const char* what;
        double (*signal)(int j, int n);
        int bin;
        double expectRe, expectIm;
    };
    const Case cases[] = {
        {"constant 0.25", [](int, int) { return 0.25; }, 0, 0.25 * n, 0.0},
        {"cosine bin 37", [](int j, int n) { return std::cos(2 * std::numbers::pi * j * 37 / n); },
         37, n / 2.0, 0.0},
        {"sine bin 37", [](int j, int n) { return std::sin(2 * std::numbers::pi * j * 37 / n); },
         37, 0.0, -n / 2.0},
        {"alternating", [](int j, int) { return j % 2 == 0 ? 1.0 : -1.0; }, n / 2, double(n), 0.0},
    };
    for (const Case& c : cases) {
        for (int j = 0; j < n; ++j)
            x[j] = static_cast<float>(c.signal(j, n));
        fft.forward(x.data(), re.data(), im.data());
        for (int k = 0; k <= n / 2; ++k) {
            const double wantRe = k == c.bin ? c.expectRe : 0.0;
            const double wantIm = k == c.bin ? c.expectIm : 0.0;
            ASSERT_NEAR(re[k], wantRe, 2e-3) << c.what << " bin " << k;
            ASSERT_NEAR(im[k], wantIm, 2e-3) << c.what << " bin " << k;
        }
    }
}

TEST(FFT, SetupWithSameSizeKeepsStateAndBadSizesAreRefused)
{
    ZBOouraFFT fft;
    fft.setup(1000);
    EXPECT_EQ(fft.size(), 0u);
    std::vector<float> x(1024, 1.0f), re(513, 7.0f), im(513, 7.0f);
    fft.forward(x.data(), re.data(), im.data()); // unprepared: nothing written
    EXPECT_EQ(re[0], 7.0f);

    fft.setup(1024);
    fft.setup(1024);
    EXPECT_EQ(fft.size(), 1024u);
    fft.forward(x.data(), re.data(), im.data());
    EXPECT_FLOAT_EQ(re[0], 1024.0f);
    // The same size in the other precision is prepared again, and as exact here.
    fft.setup(1024, ZBOouraFFT::Precision::Single);
    re[0] = 7.0f;
    fft.forward(x.data(), re.data(), im.data());
    EXPECT_EQ(re[0], 1024.0f);

    // Resizing rebuilds everything: a smaller transform after a larger one is still exact.
    fft.setup(16);
    std::vector<float> y(16, 0.0f), re16(9), im16(9);
    y[1] = 1.0f; // a delayed impulse: X[k] = e^(-2 pi i k / 16)
    fft.forward(y.data(), re16.data(), im16.data());
    for (int k = 0; k <= 8; ++k) {
        EXPECT_NEAR(re16[k], std::cos(2 * std::numbers::pi * k / 16), 1e-6);
        EXPECT_NEAR(im16[k], -std::sin(2 * std::numbers::pi * k / 16), 1e-6);
    }
}

// A transform set up again for a smaller size keeps its larger work memory, with what the larger
// transforms left in it: it must give the bits of a transform set up for that size alone, from a
// size done in pieces to one done whole and between two whole ones.
TEST(FFT, ASmallerSizeAfterALargerOneGivesTheBitsOfAFreshTransform)
{
    for (const Precision precision : kPrecisions) {
        for (const auto& [larger, smaller] : {std::pair{20, 18}, {14, 13}}) {
            ZBOouraFFT reused;
            reused.setup(size_t(1) << larger, precision);
            const std::vector<float> big = randomSignal(size_t(1) << larger, 5);
            std::vector<float> bigSpectrum(big.size() + 2);
            reused.forward(big.data(), bigSpectrum.data(), bigSpectrum.data() + big.size() / 2 + 1);

            const size_t n = size_t(1) << smaller;
            reused.setup(n, precision);
            ZBOouraFFT fresh;
            fresh.setup(n, precision);
            const std::vector<float> x = randomSignal(n, 6);
            std::vector<float> a(n + 2), b(n + 2), restoredA(n), restoredB(n);
            reused.forward(x.data(), a.data(), a.data() + n / 2 + 1);
            fresh.forward(x.data(), b.data(), b.data() + n / 2 + 1);
            reused.inverse(restoredA.data(), a.data(), a.data() + n / 2 + 1);
            fresh.inverse(restoredB.data(), b.data(), b.data() + n / 2 + 1);
            const std::string what = "2^" + std::to_string(smaller) + " after 2^" + std::to_string(larger) + " " +
                                     nameOf(precision);
            EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * 4)) << what;
            EXPECT_EQ(0, std::memcmp(restoredA.data(), restoredB.data(), restoredA.size() * 4)) << what;
        }
    }
}

// The transforms and the analysers read and write whole cache lines only when their buffers
// start on one: every size, below and above the huge-page threshold, side by side with other
// allocations that would push an ordinary heap block off the line.
TEST(LargeBuffers, EveryBufferStartsOnACacheLine)
{
    std::vector<ZBLargeVector<float>> buffers;
    std::vector<std::vector<char>> between;
    for (const size_t floats : {size_t(1), size_t(3), size_t(1025), size_t(88200), size_t(1) << 19, size_t(3) << 19}) {
        buffers.emplace_back(floats, 1.0f);
        between.emplace_back(floats % 40 + 1);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(buffers.back().data()) % 64) << floats << " floats";
    }
}

// Transforms prepared on several threads at once share their tables: every one of them must come
// out the same as a transform prepared alone.
TEST(FFT, TransformsPreparedOnSeveralThreadsAgree)
{
    constexpr uint64_t kSize = uint64_t(1) << 15;
    std::vector<float> x(kSize);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (float& v : x)
        v = value(rng);
    constexpr int kThreads = 4;
    std::vector<std::vector<float>> spectra(kThreads, std::vector<float>(kSize + 2));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ZBOouraFFT fft;
            fft.setup(kSize);
            fft.forward(x.data(), spectra[t].data(), spectra[t].data() + kSize / 2 + 1);
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(spectra[t], spectra[0]) << "thread " << t;
    EXPECT_NEAR(spectra[0][0], std::accumulate(x.begin(), x.end(), 0.0), 1e-2); // the DC term
}

// The largest transforms compute the twiddles of their first and split steps as they go and run
// in pieces after in-place first steps, and the tempo estimators give one buffer as input and
// output: none of it may move a bit of the result. Each size runs forward and inverse with the
// tables and as the largest sizes run (pieces of at most 4 and 16 points: one or two Stockham
// steps, radix 2 or 4, left in each piece), in separate buffers and in one shared buffer, with
// both kernel sets. The blocks of computed twiddles are 512 and 1,024 values long, so the sizes
// take them whole, in part and many times over. 2^20 is past the sizes whose tables are kept: it
// runs in pieces by itself, and must give the same bits in pieces of other lengths.
TEST(FFT, TransformsInPiecesWithComputedTwiddlesAndSharedBuffersGiveTheSameBits)
{
    struct Run {
        std::vector<float> spectrum, restored;
    };
    const auto run = [](const std::vector<float>& x, int pieceLength, bool shared, Precision precision) {
        ZBOouraFFT::runAsLargestSizesForTesting(pieceLength);
        const size_t n = x.size();
        ZBOouraFFT fft;
        fft.setup(n, precision);
        ZBOouraFFT::runAsLargestSizesForTesting(0);
        Run result{std::vector<float>(n + 2), std::vector<float>(n)};
        if (shared) {
            std::vector<float> buffer(n + 2);
            std::copy(x.begin(), x.end(), buffer.begin());
            fft.forward(buffer.data(), buffer.data(), buffer.data() + n / 2 + 1);
            result.spectrum = buffer;
            fft.inverse(buffer.data(), buffer.data(), buffer.data() + n / 2 + 1);
            result.restored.assign(buffer.begin(), buffer.begin() + long(n));
        } else {
            fft.forward(x.data(), result.spectrum.data(), result.spectrum.data() + n / 2 + 1);
            fft.inverse(result.restored.data(), result.spectrum.data(), result.spectrum.data() + n / 2 + 1);
        }
        return result;
    };
    for (const Precision precision : kPrecisions) {
        for (const bool generic : {false, true}) {
            ZBOouraFFT::useKernelSetForTesting(generic ? ZBOouraFFT::KernelSet::TwoLanes : ZBOouraFFT::KernelSet::Widest);
            for (const int log2n : {2, 3, 5, 6, 11, 12, 13, 14, 17, 18, 20}) {
                if (generic && log2n == 20)
                    continue; // the largest size once is enough
                const std::vector<float> x = randomSignal(size_t(1) << log2n, 77 + log2n);
                const Run tables = run(x, 0, false, precision);
                for (const auto& [pieceLength, shared] :
                     {std::pair{4, false}, {16, false}, {0, true}, {4, true}, {16, true}}) {
                    const Run other = run(x, pieceLength, shared, precision);
                    // Compared as bits: equal floats that differ (a zero's sign) count too.
                    const std::string what = "2^" + std::to_string(log2n) + " pieces " + std::to_string(pieceLength) +
                                             " shared " + std::to_string(shared) + " generic " +
                                             std::to_string(generic) + " " + nameOf(precision);
                    EXPECT_EQ(0, std::memcmp(other.spectrum.data(), tables.spectrum.data(), tables.spectrum.size() * 4))
                        << what;
                    EXPECT_EQ(0, std::memcmp(other.restored.data(), tables.restored.data(), tables.restored.size() * 4))
                        << what;
                }
            }
        }
    }
    ZBOouraFFT::useKernelSetForTesting(ZBOouraFFT::KernelSet::Widest);
}

// The wider kernel sets run the same operations in the same order as the two-lane ones, only on
// more lanes at once: each set this processor runs must give the two-lane bits, forward (whole,
// a band, windowed as it reads) and inverse, for every size from 2 to 2^13 and for 2^20, with
// tables and in pieces, in both precisions. A window applied as the transform reads gives the
// bits of the input windowed first.
TEST(FFT, EveryKernelSetGivesTheTwoLaneKernelsBits)
{
    using Set = ZBOouraFFT::KernelSet;
    // Spectrum (n + 2), band (n + 2), restored input (n) and windowed spectrum (n + 2), unwritten
    // values NaN.
    const auto transform = [](Set set, const std::vector<float>& x, int pieceLength, Precision precision) {
        ZBOouraFFT::useKernelSetForTesting(set);
        ZBOouraFFT::runAsLargestSizesForTesting(pieceLength);
        const size_t n = x.size();
        const int half = static_cast<int>(n / 2);
        ZBOouraFFT fft;
        fft.setup(n, precision);
        ZBOouraFFT::runAsLargestSizesForTesting(0);
        std::vector<float> out(4 * n + 6, std::numeric_limits<float>::quiet_NaN());
        float* const spectrum = out.data();
        float* const band = spectrum + n + 2;
        float* const restored = band + n + 2;
        float* const windowed = restored + n;
        fft.forward(x.data(), spectrum, spectrum + half + 1);
        fft.forwardBins(x.data(), band, band + half + 1, half / 4, std::min(half, half / 2 + 3));
        fft.inverse(restored, spectrum, spectrum + half + 1);
        const std::vector<float> window = randomSignal(n, 900);
        fft.forwardWindowedBins(x.data(), window.data(), windowed, windowed + half + 1, 0, half);
        std::vector<float> product(n), expected(n + 2);
        for (size_t i = 0; i < n; ++i)
            product[i] = x[i] * window[i];
        fft.forward(product.data(), expected.data(), expected.data() + half + 1);
        EXPECT_EQ(0, std::memcmp(windowed, expected.data(), expected.size() * sizeof(float)))
            << n << " points, " << nameOf(precision);
        ZBOouraFFT::useKernelSetForTesting(Set::Widest);
        return out;
    };
    int compared = 0;
    for (const Set set : {Set::Avx2, Set::Avx512}) {
        if (!ZBOouraFFT::kernelSetRunsHere(set))
            continue;
        ++compared;
        for (const int log2n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20}) {
            const std::vector<float> x = randomSignal(size_t(1) << log2n, 500 + log2n);
            for (const int pieceLength : {0, 16}) {
                for (const Precision precision : kPrecisions) {
                    const std::vector<float> plain = transform(Set::TwoLanes, x, pieceLength, precision);
                    const std::vector<float> wide = transform(set, x, pieceLength, precision);
                    EXPECT_EQ(0, std::memcmp(wide.data(), plain.data(), plain.size() * sizeof(float)))
                        << "set " << static_cast<int>(set) << " 2^" << log2n << " pieces " << pieceLength << " "
                        << nameOf(precision);
                }
            }
        }
    }
    if (compared == 0)
        GTEST_SKIP() << "this processor runs only the two-lane kernels";
}

// A band of the forward transform: the bins asked for carry forward()'s bits, the others are
// left as they were (marked with NaN, compared as bits).
TEST(FFT, ForwardBinsWritesTheBandWithTheSameBitsAndNothingElse)
{
    struct Band {
        int log2n, from, to;
    };
    for (const auto& [band, precision] :
         {std::pair{Band{11, 4, 371}, Precision::Double}, {Band{11, 0, 1024}, Precision::Double},
          {Band{11, 1020, 1024}, Precision::Double}, {Band{5, 0, 3}, Precision::Double},
          {Band{5, 3, 3}, Precision::Double}, {Band{20, 1000, 5000}, Precision::Double},
          {Band{11, 4, 371}, Precision::Single}, {Band{20, 1000, 5000}, Precision::Single}}) {
        const size_t n = size_t(1) << band.log2n;
        const std::vector<float> x = randomSignal(n, 5 + band.log2n);
        ZBOouraFFT fft;
        fft.setup(n, precision);
        std::vector<float> whole(n + 2);
        fft.forward(x.data(), whole.data(), whole.data() + n / 2 + 1);
        std::vector<float> part(n + 2, std::numeric_limits<float>::quiet_NaN());
        fft.forwardBins(x.data(), part.data(), part.data() + n / 2 + 1, band.from, band.to);
        for (size_t k = 0; k <= n / 2; ++k) {
            const bool inside = int(k) >= band.from && int(k) <= band.to;
            for (const size_t at : {k, n / 2 + 1 + k}) {
                const float expected = inside ? whole[at] : std::numeric_limits<float>::quiet_NaN();
                EXPECT_EQ(0, std::memcmp(&part[at], &expected, sizeof(float)))
                    << "2^" << band.log2n << " bin " << k << " of " << band.from << ".." << band.to << " "
                    << nameOf(precision);
            }
        }
    }
}

} // namespace
