/*
 * Keeps a tempo map as an ordered array of sections and converts between frame positions and bars,
 * beats and 1/64-beat steps. A section's tempo and first beat are the inputs; its range, lengths,
 * bar number and mark origins are derived from them. The edits change an input and then run
 * recompute, which rebuilds the derived fields from front to back and repaints the marks. The
 * queries find the section through the derived ranges and measure from its first beat. Nothing
 * here locks, so edits and queries on one grid must not overlap.
 */
#include "dsp/engine/ZBBeatGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/ZBLogging.h"

namespace {

constexpr double kBeatFramesPerBpm = 2646000.0;   // one beat at b bpm is 2,646,000 / b frames
constexpr double kMinBpm = 40.0;
constexpr double kMaxBpm = 240.0;
// Least distance between the starts of neighbouring sections; at 120 bpm, with 22050 frames a
// beat, it is 71662.5 frames.
constexpr double kSectionGapBeats = 3.25;

bool bpmInRange(double bpm) { return bpm >= kMinBpm && bpm <= kMaxBpm; }

int32_t floorToInt(double value) { return static_cast<int32_t>(std::floor(value)); }

// One cell covers 100 frames, rounded to the nearest: frame 44100 belongs to cell 441.
int markCell(double position) { return static_cast<int>(std::lround(position * 0.01)); }

}  // namespace

ZBBeatGrid::ZBBeatGrid() : sections(new ZBBeatGridSection[kMaxSections])
{
    const ZBBeatGridPairs initial{{120.0, 0.0}};
    setSections(&initial, 4, 4, 8);
}

ZBBeatGrid::~ZBBeatGrid() { delete[] sections; }

// The derived fields travel with the inputs, so no recompute is needed. The mark buffer is not
// part of the copy and is not repainted.
void ZBBeatGrid::copySectionsFrom(const ZBBeatGrid& other)
{
    std::copy(other.sections, other.sections + other.count, sections);
    count = other.count;
    beatsPerBar = other.beatsPerBar;
    signatureValue2 = other.signatureValue2;
    signatureValue3 = other.signatureValue3;
}

// The buffer stays the caller's and must outlive its use here. Nothing is painted until the next
// recompute.
void ZBBeatGrid::setMarkBuffer(float* cells, int cellCount)
{
    markBuffer = cells;
    markCount = cellCount;
}

// Pairs must come in ascending order of first beat, because a section's range ends where the next
// one starts. A null list leaves no sections, and the lookups then answer -1.
void ZBBeatGrid::setSections(const ZBBeatGridPairs* pairs, int bpb, int value2, int value3)
{
    int n = pairs ? static_cast<int>(pairs->size()) : 0;
    if (n > kMaxSections) {
        ZBLOG("warning: beat grid: %d sections given, keeping the first %d", n, kMaxSections);
        n = kMaxSections;
    }
    for (int k = 0; k < n; ++k) {
        const ZBBeatGridPair& pair = (*pairs)[k];
        sections[k] = ZBBeatGridSection{};
        if (bpmInRange(pair.bpm)) {
            sections[k].bpm = pair.bpm;
            sections[k].firstBeat = pair.firstBeat;
        } else {
            // A pair with an unusable tempo keeps its place in the list but loses its first beat
            // too. The substitute starts are four beats at 120 bpm apart, so index 2 gets frame
            // 176400.
            sections[k].bpm = 120.0;
            sections[k].firstBeat = k * 88200.0;
        }
    }
    count = n;
    // Bars of no beats would divide by zero everywhere below.
    beatsPerBar = bpb > 0 ? bpb : 4;
    signatureValue2 = value2;
    signatureValue3 = value3;
    recompute();
}

int ZBBeatGrid::getSections(ZBBeatGridPairs* pairs) const
{
    if (pairs) {
        pairs->clear();
        for (int i = 0; i < count; ++i)
            pairs->push_back({sections[i].bpm, sections[i].firstBeat});
    }
    return count;
}

int ZBBeatGrid::getTimeSignature(int& bpb, int& value2, int& value3) const
{
    bpb = beatsPerBar;
    value2 = signatureValue2;
    value3 = signatureValue3;
    return signatureValue3;
}

// Ranges include their start and exclude their end, so a position exactly on a boundary belongs to
// the later section. -1.0 marks an open side: the first section also covers what lies before its
// first beat, and the last has no end.
int ZBBeatGrid::findSection(double x) const
{
    if (count == 1)
        return 0;
    if (count <= 0)
        return -1;
    for (int i = 0; i < count; ++i) {
        const ZBBeatGridSection& s = sections[i];
        const bool afterStart = s.rangeStart == -1.0 || x >= s.rangeStart;
        const bool beforeEnd = s.rangeEnd == -1.0 || x < s.rangeEnd;
        if (afterStart && beforeEnd)
            return i;
    }
    return -1;
}

double ZBBeatGrid::getBpm(double x) const
{
    const int i = findSection(x);
    return i < 0 ? -1.0 : sections[i].bpm;
}

double ZBBeatGrid::getBeatLength(double x) const
{
    const int i = findSection(x);
    return i < 0 ? -1.0 : sections[i].beatLength;
}

double ZBBeatGrid::getSectionStart(int index, double* beatLength) const
{
    if (index < 0 || index >= count)
        return -1.0;
    if (beatLength)
        *beatLength = sections[index].beatLength;
    return sections[index].firstBeat;
}

// Needs a valid section index. Bar numbers skip 0: the bar at the first beat of section 0 is 1 and
// the one before it is -1. With 88200-frame bars and the first beat at 88200, position 66150 is
// bar -1, beat 4, bar phase 0.75.
ZBBeatGrid::BarBeat ZBBeatGrid::locate(int i, double x) const
{
    const ZBBeatGridSection& s = sections[i];
    BarBeat r{};
    if (i == 0 && x < s.firstBeat) {
        // The 1e-7 puts a position exactly on a bar line before the first beat into the bar that
        // starts there.
        const double u = (s.firstBeat - 1e-7 - x) / s.barLength;
        const double v = std::floor(u);
        const double w1 = (u - v) * s.barLength / s.beatLength;
        const double w = std::floor(w1);
        r.bar = -static_cast<int32_t>(v) - 1;
        r.beat = beatsPerBar - static_cast<int32_t>(w);
        r.barPhase = 1.0 - (u - v);
        r.beatPhase = 1.0 - (w1 - w);
    } else {
        const double e = (x - s.firstBeat) / s.barLength;
        const double d = std::floor(e);
        const double t = (e - d) * s.barLength / s.beatLength;
        const double c = std::floor(t);
        // Section 0 counts from 1 here because its firstBarNumber is derived from the stretch
        // between frame 0 and the first beat.
        r.bar = static_cast<int32_t>(d) + (i == 0 ? 1 : s.firstBarNumber);
        r.beat = static_cast<int32_t>(c) + 1;
        r.barPhase = e - d;
        r.beatPhase = t - c;
    }
    return r;
}

bool ZBBeatGrid::getBeatInfo(double x, int& section, int& bar, int& beat, double& barPhase,
                             double& beatPhase, double& bpm, double& barLength,
                             double& beatLength) const
{
    const int i = findSection(x);
    // The outputs are filled even without a section, so a caller that ignores the result reads no
    // stale values.
    if (i < 0) {
        section = -1;
        bar = 1;
        beat = 1;
        barPhase = beatPhase = 0.0;
        bpm = barLength = beatLength = 0.0;
        return false;
    }
    const BarBeat r = locate(i, x);
    section = i;
    bar = r.bar;
    beat = r.beat;
    barPhase = r.barPhase;
    beatPhase = r.beatPhase;
    bpm = sections[i].bpm;
    barLength = sections[i].barLength;
    beatLength = sections[i].beatLength;
    return true;
}

// The reverse of locate, with bar, beat and step counted from 1. At 120 bpm, four beats a bar and
// a first beat at 0, bar 2, beat 3, step 33 is 22050 * 6.5 = 143325.
double ZBBeatGrid::getGridPosition(int bar, int beat, int step) const
{
    if (count <= 0)
        return -1.0;
    int i = 0;
    for (int k = 1; k < count && bar >= sections[k].firstBarNumber; ++k)
        i = k;
    const ZBBeatGridSection& s = sections[i];
    int barIndex;
    if (i >= 1)
        barIndex = bar - s.firstBarNumber;
    else
        barIndex = bar > 0 ? bar - 1 : bar;   // bar 0 counts as bar 1
    return s.firstBeat
           + s.beatLength * (beatsPerBar * static_cast<double>(barIndex) + (beat - 1) + (step - 1) / 64.0);
}

// Counts whole 1/64-beat steps from bar 1, rounds down to a multiple of r and picks between that
// grid line and the next. With r 64, 120 bpm and a first beat at 0, position 30000 is step 87, so
// the candidates are 22050 and 44100 and the nearest is 22050.
double ZBBeatGrid::snapToGrid(double x, int r, int mode) const
{
    if (r <= 0)
        return x;
    const int i = findSection(x);
    if (i < 0)
        return x;
    const BarBeat where = locate(i, x);
    const int64_t stepsPerBar = 64LL * beatsPerBar;
    int64_t n = static_cast<int64_t>(std::floor(where.beatPhase * 64.0)) + 64LL * (where.beat - 1)
                + stepsPerBar * (where.bar > 0 ? where.bar - 1 : where.bar);
    // The remainder takes the sign of n, so a negative count needs one more r to round down: -10
    // with r 64 becomes -64.
    const int64_t rem = n % r;
    n = (n >= 0 || rem == 0) ? n - rem : n - rem - r;

    auto positionOfStep = [&](int64_t step) {
        // Division truncates towards zero, hence the correction for negative steps. Step -64 in a
        // bar of 256 gives bar index -1 and step 192 within it, which is beat 4 of bar -1.
        int64_t barIndex = step / stepsPerBar;
        if (step % stepsPerBar != 0 && step < 0)
            --barIndex;
        const int64_t inBar = step - barIndex * stepsPerBar;
        const int barNumber = static_cast<int>(barIndex >= 0 ? barIndex + 1 : barIndex);
        return getGridPosition(barNumber, static_cast<int>(inBar / 64) + 1, static_cast<int>(inBar % 64) + 1);
    };
    const double p0 = positionOfStep(n);
    const double p1 = positionOfStep(n + r);

    double result;
    switch (mode) {
    case -1: result = p0; break;
    // A tie goes to the earlier line.
    case 0: result = (p1 - x >= x - p0) ? p0 : p1; break;
    case 1: result = p1; break;
    default: result = x; break;
    }
    // A line before the start of the track is replaced by the next one: with the first beat at
    // 10000, -12050 + 22050 gives 10000.
    if (result < 0.0)
        result += r / 64.0 * sections[i].beatLength;
    return result;
}

// The first beat stays put, so the section's other beats stretch or shrink around it.
void ZBBeatGrid::setBpm(double x, double bpm)
{
    if (!bpmInRange(bpm))
        return;
    const int i = findSection(x);
    if (i < 0)
        return;
    sections[i].bpm = bpm;
    recompute();
}

void ZBBeatGrid::changeBeatLength(double x, double delta)
{
    const int i = findSection(x);
    if (i < 0)
        return;
    ZBBeatGridSection& s = sections[i];
    // At or beyond a tempo limit only a change back towards the range is accepted. A longer beat
    // is a slower tempo, so at the minimum a positive delta is refused.
    if (s.bpm > 0.0 && ((s.bpm <= kMinBpm && delta > 0.0) || (s.bpm >= kMaxBpm && delta < 0.0)))
        return;
    const double length = s.beatLength <= 0.0 ? 22050.0 : s.beatLength + delta;
    // A beat of no length (or less) has no tempo and would stall the mark painter.
    if (!(length > 0.0))
        return;
    s.beatLength = length;
    // recompute derives the beat length from the tempo, so the change has to be stored in bpm:
    // 24255 frames become about 109.09 bpm.
    s.bpm = kBeatFramesPerBpm / length;
    recompute();
}

// A change of beat length adds up over the beats from the first beat to x. Dividing by that
// distance moves the grid near x by about the requested amount: 200 frames at ten beats away gives
// a step of 20. Within one beat the amount is used whole.
double ZBBeatGrid::beatLengthStep(double x, double amount) const
{
    double step = amount > 0.0 ? amount : 200.0;
    const int i = findSection(x);
    if (i >= 0) {
        const double beats = std::fabs(x - sections[i].firstBeat) / sections[i].beatLength;
        if (beats >= 1.0)
            step /= beats;
    }
    return step;
}

void ZBBeatGrid::shortenBeat(double x, double amount) { changeBeatLength(x, -beatLengthStep(x, amount)); }

void ZBBeatGrid::lengthenBeat(double x, double amount) { changeBeatLength(x, beatLengthStep(x, amount)); }

void ZBBeatGrid::shiftFirstBeat(double x, double delta)
{
    const int i = findSection(x);
    if (i < 0)
        return;
    ZBBeatGridSection& s = sections[i];
    s.firstBeat += delta;
    // Moving by a whole bar keeps the grid's alignment while bringing the first beat back into
    // range: -2000 with 88200-frame bars becomes 86200.
    if (s.firstBeat < 0.0)
        s.firstBeat += s.barLength;
    if (s.rangeEnd > 0.0 && s.firstBeat >= s.rangeEnd)
        s.firstBeat -= s.barLength;
    recompute();
}

// For a later section x already lies at or after its start, so the start can only move later and
// the skipped stretch falls to the previous section. Section 0 can move either way.
void ZBBeatGrid::setFirstBeat(double x)
{
    const int a = findSection(x);
    if (a < 0)
        return;
    if (a >= 1 && x < sections[a - 1].firstBeat + kSectionGapBeats * sections[a].beatLength)
        return;
    sections[a].firstBeat = x;
    recompute();
}

// Splits the section holding x; both halves keep its tempo. Returns false and changes nothing when
// the array is full or x is too close to a neighbouring start.
bool ZBBeatGrid::addSection(double x)
{
    const int i = findSection(x);
    if (i < 0 || count >= kMaxSections)
        return false;
    const double minGap = kSectionGapBeats * sections[i].beatLength;
    if (std::fabs(x - sections[i].firstBeat) < minGap)
        return false;
    if (i < count - 1 && std::fabs(x - sections[i + 1].firstBeat) < minGap)
        return false;
    // Moves from the back so that no section is overwritten before it is copied.
    for (int k = count; k > i + 1; --k)
        sections[k] = sections[k - 1];
    sections[i + 1] = sections[i];
    // A split ahead of the very first beat must keep the order: section 0 takes x and the new
    // section keeps the old first beat.
    if (i == 0 && x < sections[0].firstBeat)
        sections[0].firstBeat = x;
    else
        sections[i + 1].firstBeat = x;
    ++count;
    recompute();
    return true;
}

void ZBBeatGrid::removeSection(double x)
{
    if (count <= 0)
        return;
    // The last remaining section is reset rather than removed, so the lookups still find one.
    if (count == 1) {
        sections[0] = ZBBeatGridSection{};
        sections[0].bpm = 120.0;
        sections[0].firstBeat = 0.0;
        recompute();
        return;
    }
    const int i = findSection(x);
    if (i < 0)
        return;
    // The previous section's range grows over the gap. If section 0 goes, its successor becomes
    // the first and its first beat becomes bar 1.
    for (int k = i; k < count - 1; ++k)
        sections[k] = sections[k + 1];
    --count;
    recompute();
}

// Must follow a change to a tempo, a first beat or the beats per bar. Sections are handled in
// order because a bar number builds on the previous section's.
void ZBBeatGrid::recompute()
{
    for (int i = 0; i < count; ++i) {
        ZBBeatGridSection& s = sections[i];
        s.rangeStart = i == 0 ? -1.0 : s.firstBeat;
        s.rangeEnd = i + 1 < count ? sections[i + 1].firstBeat : -1.0;
        s.beatLength = kBeatFramesPerBpm / s.bpm;
        s.stepLength = s.beatLength / 64.0;
        s.barLength = beatsPerBar * s.beatLength;
        if (i == 0) {
            // Section 0's marks start at the earliest beat line from frame 0, not at its first
            // beat. With 120 bpm, four beats a bar and a first beat at 50000, beatOrigin is 5900,
            // beatsBeforeFirst is 2 and the counter starts at 2, so it reaches 0 exactly on the
            // first beat.
            s.barOrigin = std::fmod(s.firstBeat, s.barLength);
            s.beatOrigin = std::fmod(s.firstBeat, s.beatLength);
            s.originBeatInBar = floorToInt(s.barOrigin / s.beatLength);
            s.beatsBeforeFirst = floorToInt(s.firstBeat / s.beatLength);
            s.originBeatCounter = (beatsPerBar - s.originBeatInBar) % beatsPerBar;
            s.firstBarNumber = -floorToInt(s.firstBeat / s.barLength);
            if (s.originBeatCounter != 0)
                s.firstBarNumber -= 1;
        } else {
            const ZBBeatGridSection& prev = sections[i - 1];
            s.barOrigin = s.beatOrigin = s.firstBeat;
            s.originBeatInBar = s.beatsBeforeFirst = s.originBeatCounter = 0;
            // A section starting at most half a beat after a bar line of the previous section
            // takes that bar's number; further on it takes the next one.
            s.firstBarNumber = static_cast<int32_t>(std::ceil(
                                   (s.firstBeat - prev.firstBeat - prev.beatLength / 2.0) / prev.barLength))
                               + 1;
            // The count so far is relative to the previous section. Section 0's first beat is bar
            // 1, so section 1 has nothing to add.
            if (i >= 2)
                s.firstBarNumber += prev.firstBarNumber - 1;
        }
    }
    if (markBuffer && markCount >= 0) {
        clearMarks();
        for (int i = 0; i < count; ++i)
            drawMarks(i);
    }
}

// Takes the mark weights off again and leaves the cell's own value. That value must stay below
// about 10, since 55 + 12 would be read as 65 + 2. The thresholds sit slightly low to absorb float
// rounding.
void ZBBeatGrid::clearMarks()
{
    if (!markBuffer || markCount < 0)
        return;
    for (int k = 0; k < markCount; ++k) {
        float& cell = markBuffer[k];
        if (cell >= 84.999f)
            cell -= 85.0f;
        if (cell >= 64.999f)
            cell -= 65.0f;
        if (cell >= 54.999f)
            cell -= 55.0f;
    }
}

// Adds to the cells, so old marks must be cleared first or they pile up. An index out of range
// draws all sections.
void ZBBeatGrid::drawMarks(int i)
{
    if (!markBuffer || markCount < 0)
        return;
    if (i < 0 || i >= count) {
        for (int k = 0; k < count; ++k)
            drawMarks(k);
        return;
    }
    const ZBBeatGridSection& s = sections[i];
    if (!(s.beatLength > 0.0))
        return;
    double limit = s.rangeEnd > 0.0 ? s.rangeEnd : (markCount - 1) / 0.01;
    if (i < count - 1)
        limit -= 0.75 * s.beatLength;   // a section's marks stop short of the next section
    double d = s.beatOrigin;
    int counter = s.originBeatCounter;
    for (int j = 0; d < limit; ++j, d += s.beatLength) {
        const int k = markCell(d);
        if (k >= 0 && k < markCount) {
            // The weight tells the marks apart: 55 for a beat inside a bar, 65 for a bar line, 85
            // for the section's first beat.
            if (counter != 0)
                markBuffer[k] += 55.0f;
            else if (j == s.beatsBeforeFirst)
                markBuffer[k] += 85.0f;
            else
                markBuffer[k] += 65.0f;
        }
        counter = (counter + 1) % beatsPerBar;
    }
}
