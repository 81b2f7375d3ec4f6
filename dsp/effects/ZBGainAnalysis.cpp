#include "dsp/effects/ZBGainAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "dsp/effects/ZBDenormals.h"
#include "dsp/effects/ZBMonoGainRun.h"
#include "dsp/effects/ZBSectionCascade.h"

namespace {

constexpr int kRates[9] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// The equal-loudness filters of the ReplayGain reference analysis, one row per rate in the order
// above. Yule-Walker rows: b0, a1, b1, a2, b2, ..., a10, b10. Butterworth rows: b0, a1, b1, a2, b2.
constexpr float kYule[9][21] = {
    {0.03857599435200f, -3.84664617118067f, -0.02160367184185f, 7.81501653005538f,
     -0.00123395316851f, -11.34170355132042f, -0.00009291677959f, 13.05504219327545f,
     -0.01655260341619f, -12.28759895145294f, 0.02161526843274f, 9.48293806319790f,
     -0.02074045215285f, -5.87257861775999f, 0.00594298065125f, 2.75465861874613f,
     0.00306428023191f, -0.86984376593551f, 0.00012025322027f, 0.13919314567432f,
     0.00288463683916f},
    {0.05418656406430f, -3.47845948550071f, -0.02911007808948f, 6.36317777566148f,
     -0.00848709379851f, -8.54751527471874f, -0.00851165645469f, 9.47693607801280f,
     -0.00834990904936f, -8.81498681370155f, 0.02245293253339f, 6.85401540936998f,
     -0.02596338512915f, -4.39470996079559f, 0.01624864962975f, 2.19611684890774f,
     -0.00240879051584f, -0.75104302451432f, 0.00674613682247f, 0.13149317958808f,
     -0.00187763777362f},
    {0.15457299681924f, -2.37898834973084f, -0.09331049056315f, 2.84868151156327f,
     -0.06247880153653f, -2.64577170229825f, 0.02163541888798f, 2.23697657451713f,
     -0.05588393329856f, -1.67148153367602f, 0.04781476674921f, 1.00595954808547f,
     0.00222312597743f, -0.45953458054983f, 0.03174092540049f, 0.16378164858596f,
     -0.01390589421898f, -0.05032077717131f, 0.00651420667831f, 0.02347897407020f,
     -0.00881362733839f},
    {0.30296907319327f, -1.61273165137247f, -0.22613988682123f, 1.07977492259970f,
     -0.08587323730772f, -0.25656257754070f, 0.03282930172664f, -0.16276719120440f,
     -0.00915702933434f, -0.22638893773906f, -0.02364141202522f, 0.39120800788284f,
     -0.00584456039913f, -0.22138138954925f, 0.06276101321749f, 0.04500235387352f,
     -0.00000828086748f, 0.02005851806501f, 0.00205861885564f, 0.00302439095741f,
     -0.02950134983287f},
    {0.33642304856132f, -1.49858979367799f, -0.25572241425570f, 0.87350271418188f,
     -0.11828570177555f, 0.12205022308084f, 0.11921148675203f, -0.80774944671438f,
     -0.07834489609479f, 0.47854794562326f, -0.00469977914380f, -0.12453458140019f,
     -0.00589500224440f, -0.04067510197014f, 0.05724228140351f, 0.08333755284107f,
     0.00832043980773f, -0.04237348025746f, -0.01635381384540f, 0.02977207319925f,
     -0.01760176568150f},
    {0.44915256608450f, -0.62820619233671f, -0.14351757464547f, 0.29661783706366f,
     -0.22784394429749f, -0.37256372942400f, -0.01419140100551f, 0.00213767857124f,
     0.04078262797139f, -0.42029820170918f, -0.12398163381748f, 0.22199650564824f,
     0.04097565135648f, 0.00613424350682f, 0.10478503600251f, 0.06747620744683f,
     -0.01863887810927f, 0.05784820375801f, -0.03193428438915f, 0.03222754072173f,
     0.00541907748707f},
    {0.56619470757641f, -1.04800335126349f, -0.75464456939302f, 0.29156311971249f,
     0.16242137742230f, -0.26806001042947f, 0.16744243493672f, 0.00819999645858f,
     -0.18901604199609f, 0.45054734505008f, 0.30931782841830f, -0.33032403314006f,
     -0.27562961986224f, 0.06739368333110f, 0.00647310677246f, -0.04784254229033f,
     0.08647503780351f, 0.01639907836189f, -0.03788984554840f, 0.01807364323573f,
     -0.00588215443421f},
    {0.58100494960553f, -0.51035327095184f, -0.53174909058578f, -0.31863563325245f,
     -0.14289799034253f, -0.20256413484477f, 0.17520704835522f, 0.14728154134330f,
     0.02377945217615f, 0.38952639978999f, 0.15558449135573f, -0.23313271880868f,
     -0.25344790059353f, -0.05246019024463f, 0.01628462406333f, -0.02505961724053f,
     0.06920467763959f, 0.02442357316099f, -0.03721611395801f, 0.01818801111503f,
     -0.00749618797172f},
    {0.53648789255105f, -0.25049871956020f, -0.42163034350696f, -0.43193942311114f,
     -0.00275953611929f, -0.03424681017675f, 0.04267842219415f, -0.04678328784242f,
     -0.10214864179676f, 0.26408300200955f, 0.14590772289388f, 0.15113130533216f,
     -0.02459864859345f, -0.17556493366449f, -0.11202315195388f, -0.18823009262115f,
     -0.04060034127000f, 0.05477720428674f, 0.04788665548180f, 0.04704409688120f,
     -0.02217936801134f},
};

constexpr float kButter[9][5] = {
    {0.98621192462708f, -1.97223372919527f, -1.97242384925416f, 0.97261396931306f, 0.98621192462708f},
    {0.98500175787242f, -1.96977855582618f, -1.97000351574484f, 0.97022847566350f, 0.98500175787242f},
    {0.97938932735214f, -1.95835380975398f, -1.95877865470428f, 0.95920349965459f, 0.97938932735214f},
    {0.97531843204928f, -1.95002759149878f, -1.95063686409857f, 0.95124613669835f, 0.97531843204928f},
    {0.97316523498161f, -1.94561023566527f, -1.94633046996323f, 0.94705070426118f, 0.97316523498161f},
    {0.96454515552826f, -1.92783286977036f, -1.92909031105652f, 0.93034775234268f, 0.96454515552826f},
    {0.96009142950541f, -1.91858953033784f, -1.92018285901082f, 0.92177618768381f, 0.96009142950541f},
    {0.95856916599601f, -1.91542108074780f, -1.91713833199203f, 0.91885558323625f, 0.95856916599601f},
    {0.94597685600279f, -1.88903307939452f, -1.89195371200558f, 0.89487434461664f, 0.94597685600279f},
};

constexpr float kReferenceLevelDb = 64.82f;

// One channel of the equal-loudness filter over m samples: the Yule-Walker filter
// y[n] = b0 x[n] + sum over k of (bk x[n-k] - ak y[n-k]), then the Butterworth high-pass
// z[n] = b0 y[n] - a1 z[n-1] + b1 y[n-1] - a2 z[n-2] + b2 y[n-2], both in single precision with
// the terms added in exactly this order, and the squares of z summed in double. x, y and z may
// reach ten values back.
//
// The Yule-Walker recursion is one long chain of dependent additions per sample, so a loop that
// runs the filters one after the other mostly waits. Doing both filters and the sum for a sample
// before the next one lets the high-pass and the squares hide in that wait, and running the two
// channels of a stereo block side by side in one loop keeps two independent chains in flight.
struct ChannelFilter {
    const float* x;
    float* y;
    float* z;
    double sum;
};

template <int Channels>
void filterChannels(ChannelFilter* ch, int count, const float* yule, const float* butter)
{
    float c[21];
    std::copy_n(yule, 21, c);
    const float b0 = butter[0], a1 = butter[1], b1 = butter[2], a2 = butter[3], b2 = butter[4];
    for (int n = 0; n < count; ++n) {
        for (int i = 0; i < Channels; ++i) {
            const float* x = ch[i].x + n;
            float* y = ch[i].y + n;
            float* z = ch[i].z + n;
            float acc = c[0] * x[0];
            for (int k = 1; k <= 10; ++k) {
                acc = acc + c[2 * k] * x[-k];
                acc = acc - c[2 * k - 1] * y[-k];
            }
            y[0] = acc;
            const float out = b0 * acc - a1 * z[-1] + b1 * y[-1] - a2 * z[-2] + b2 * y[-2];
            z[0] = out;
            const float square = out * out;
            ch[i].sum += square;
        }
    }
}

void zeroHistories(ZBGainAnalysis* state)
{
    for (int ch = 0; ch < 2; ++ch) {
        std::fill_n(state->inputHistory[ch], ZBGainAnalysis::kHistory, 0.0f);
        std::fill_n(state->yuleBuffer[ch], ZBGainAnalysis::kHistory, 0.0f);
        std::fill_n(state->butterBuffer[ch], ZBGainAnalysis::kHistory, 0.0f);
    }
}

} // namespace

int gainInit(ZBGainAnalysis* state, int sampleRate)
{
    zeroHistories(state);
    const int* rate = std::find(std::begin(kRates), std::end(kRates), sampleRate);
    if (rate == std::end(kRates))
        return 0;
    state->rateRow = static_cast<int32_t>(rate - std::begin(kRates));
    state->sampleWindow = static_cast<int32_t>(std::ceil(sampleRate * 0.05));
    state->leftSum = state->rightSum = 0.0;
    state->samplesInWindow = 0;
    std::fill(std::begin(state->histogram), std::end(state->histogram), 0u);
    return 1;
}

int gainAnalyzeSamples(ZBGainAnalysis* state, const float* left, const float* right, uint64_t count,
                       int channels, const ZBSectionCascadeJob* alongside)
{
    if (count == 0)
        return 1;
    if (channels == 1)
        right = left;
    else if (channels != 2)
        return 0;
    // A silent stretch leaves the recursions decaying towards zero: keep them out of the slow
    // denormal range.
    const ZBScopedDenormalsOff denormalsOff;
    ZBGainBlockWalk walk(state, left, right, count);
    // A mono block over filters that hold the same state needs only one channel filtered: the
    // other's outputs are the same bit for bit.
    if (left == right && walk.channelsMatch()) {
        if (!alongside) {
            ZBMonoGainRun<0>(walk, nullptr).finish();
        } else if (alongside->design->sectionCount == 2) {
            ZBMonoGainRun<2>(walk, alongside).finish();
        } else {
            ZBMonoGainRun<4>(walk, alongside).finish();
        }
        return walk.ok() ? 1 : 0;
    }
    // Only a mono filter takes a cascade into its loop: run it on its own.
    if (alongside)
        runSectionCascade(*alongside, 0, static_cast<int>(count));
    const float* yule = walk.yuleCoefficients();
    const float* butter = walk.butterCoefficients();
    for (ZBGainStretch stretch = walk.first(); stretch.length > 0;) {
        ChannelFilter filters[2];
        for (int ch = 0; ch < 2; ++ch)
            filters[ch] = {stretch.x[ch], stretch.y[ch], stretch.z[ch], 0.0};
        filterChannels<2>(filters, stretch.length, yule, butter);
        stretch = walk.next(filters[0].sum, filters[1].sum);
    }
    return walk.ok() ? 1 : 0;
}

ZBGainBlockWalk::ZBGainBlockWalk(ZBGainAnalysis* state, const float* left, const float* right, uint64_t count)
    : state(state), input{left, right}, count(count)
{
    constexpr int H = ZBGainAnalysis::kHistory;
    const int head = static_cast<int>(std::min<uint64_t>(count, H));
    for (int ch = 0; ch < 2; ++ch)
        std::memcpy(state->inputHistory[ch] + H, input[ch], head * sizeof(float));
    plan();
}

bool ZBGainBlockWalk::channelsMatch() const
{
    constexpr int H = ZBGainAnalysis::kHistory;
    const size_t tail = H * sizeof(float);
    const int at = state->samplesInWindow;
    return std::memcmp(state->inputHistory[0], state->inputHistory[1], tail) == 0
           && std::memcmp(state->yuleBuffer[0] + at, state->yuleBuffer[1] + at, tail) == 0
           && std::memcmp(state->butterBuffer[0] + at, state->butterBuffer[1] + at, tail) == 0;
}

const float* ZBGainBlockWalk::yuleCoefficients() const { return kYule[state->rateRow]; }

const float* ZBGainBlockWalk::butterCoefficients() const { return kButter[state->rateRow]; }

void ZBGainBlockWalk::plan()
{
    constexpr int H = ZBGainAnalysis::kHistory;
    int m = static_cast<int>(std::min<uint64_t>(count - pos, state->sampleWindow - state->samplesInWindow));
    const bool fromHistory = pos < H;
    if (fromHistory)
        m = std::min(m, H - static_cast<int>(pos));
    const int at = H + state->samplesInWindow;
    for (int ch = 0; ch < 2; ++ch) {
        stretch.x[ch] = fromHistory ? state->inputHistory[ch] + H + pos : input[ch] + pos;
        stretch.y[ch] = state->yuleBuffer[ch] + at;
        stretch.z[ch] = state->butterBuffer[ch] + at;
    }
    stretch.length = m;
}

ZBGainStretch ZBGainBlockWalk::nextMono(double sum)
{
    // The second channel's filters only ever read their last outputs as history, so the newest
    // ones are all it needs; the ones before them were copied with the stretches before.
    const int kept = std::min(stretch.length, ZBGainAnalysis::kHistory);
    const int from = stretch.length - kept;
    std::memcpy(stretch.y[1] + from, stretch.y[0] + from, kept * sizeof(float));
    std::memcpy(stretch.z[1] + from, stretch.z[0] + from, kept * sizeof(float));
    return next(sum, sum);
}

ZBGainStretch ZBGainBlockWalk::next(double leftSum, double rightSum)
{
    constexpr int H = ZBGainAnalysis::kHistory;
    state->leftSum += leftSum;
    state->rightSum += rightSum;
    pos += stretch.length;
    state->samplesInWindow += stretch.length;
    stretch = {};
    if (state->samplesInWindow == state->sampleWindow) {
        const double level =
            1000.0 * std::log10((state->leftSum + state->rightSum) / state->samplesInWindow * 0.5 + 1e-37);
        // Written so that a NaN level lands in step 0.
        int step = 0;
        if (level >= 0.0)
            step = level > ZBGainAnalysis::kSteps - 1 ? ZBGainAnalysis::kSteps - 1 : static_cast<int>(level);
        ++state->histogram[step];
        state->leftSum = state->rightSum = 0.0;
        for (int ch = 0; ch < 2; ++ch) {
            std::memmove(state->yuleBuffer[ch], state->yuleBuffer[ch] + state->sampleWindow, H * sizeof(float));
            std::memmove(state->butterBuffer[ch], state->butterBuffer[ch] + state->sampleWindow, H * sizeof(float));
        }
        state->samplesInWindow = 0;
    }
    if (state->samplesInWindow > state->sampleWindow) {
        failed = true;
        return stretch;
    }
    if (pos < count) {
        plan();
        return stretch;
    }
    for (int ch = 0; ch < 2; ++ch) {
        float* history = state->inputHistory[ch];
        if (count < static_cast<uint64_t>(H))
            std::memmove(history, history + count, H * sizeof(float)); // old tail, then the new samples
        else
            std::memcpy(history, input[ch] + count - H, H * sizeof(float));
    }
    return stretch;
}

float gainGetTitleGain(ZBGainAnalysis* state)
{
    uint64_t total = 0;
    for (uint32_t count : state->histogram)
        total += count;

    float gain = kGainNotMeasured;
    if (total > 0) {
        // The loudest 5 % of the windows, rounded up, counted exactly: total * (1 - 0.95) in
        // floating point lands just above a whole number whenever total is a multiple of 20
        // and would take one window too many.
        int64_t remaining = static_cast<int64_t>((total + 19) / 20);
        int step = ZBGainAnalysis::kSteps - 1;
        for (; step > 0; --step) {
            remaining -= state->histogram[step];
            if (remaining <= 0)
                break;
        }
        gain = kReferenceLevelDb - static_cast<float>(step) / 100.0f;
    }

    std::fill(std::begin(state->histogram), std::end(state->histogram), 0u);
    zeroHistories(state);
    state->leftSum = state->rightSum = 0.0;
    state->samplesInWindow = 0;
    return gain;
}
