#pragma once

#include <cstdint>
#include <vector>

// One (tempo, first beat) pair as the library, the analysis and the grid exchange them.
struct ZBBeatGridPair {
    double bpm = 0.0;
    double firstBeat = 0.0;   // frames at 44100 Hz
};
using ZBBeatGridPairs = std::vector<ZBBeatGridPair>;

// One tempo section of a grid. Only bpm and firstBeat are inputs; recompute() derives the rest.
struct ZBBeatGridSection {
    double bpm = 120.0;
    double firstBeat = 0.0;       // a downbeat: the section's first bar starts here
    double barLength = 0.0;
    double beatLength = 0.0;      // 2,646,000 / bpm frames
    double stepLength = 0.0;      // beatLength / 64
    double rangeStart = -1.0;     // -1: open to the left (section 0)
    double rangeEnd = -1.0;       // -1: open to the right (last section)
    double barOrigin = 0.0;
    double beatOrigin = 0.0;
    int32_t originBeatInBar = 0;
    int32_t beatsBeforeFirst = 0;
    int32_t originBeatCounter = 0;
    int32_t firstBarNumber = 0;
};

// The tempo map of one loaded track: up to 64 sections, each with its tempo and first beat.
// Positions are frames at 44100 Hz; a step is 1/64 beat. Bars are numbered from the first beat of
// section 0 (bar 1); bars before it are -1, -2, ... (there is no bar 0); beats 1..beatsPerBar.
//
// The grid has no lock of its own and never allocates after construction (getSections may grow
// the caller's list). Its owner serialises access.
class ZBBeatGrid {
public:
    static constexpr int kMaxSections = 64;

    ZBBeatGrid();
    ~ZBBeatGrid();
    ZBBeatGrid(const ZBBeatGrid&) = delete;
    ZBBeatGrid& operator=(const ZBBeatGrid&) = delete;

    // Takes other's sections and time signature (not its mark buffer); allocates nothing.
    void copySectionsFrom(const ZBBeatGrid& other);

    // The display stripe (one cell per 100 frames) into which marks are painted; not owned.
    void setMarkBuffer(float* cells, int cellCount);

    // Replaces the whole grid. A pair whose bpm lies outside 40..240 becomes (120, k * 88,200),
    // k being its index. Only the first 64 pairs are taken.
    void setSections(const ZBBeatGridPairs* pairs, int beatsPerBar, int value2, int value3);
    // Fills pairs (when given) with every section in order; returns the section count.
    int getSections(ZBBeatGridPairs* pairs) const;
    int getSectionCount() const { return count; }
    int getTimeSignature(int& beatsPerBar, int& value2, int& value3) const;

    int findSection(double position) const;
    double getBpm(double position) const;
    double getBeatLength(double position) const;
    double getSectionStart(int index, double* beatLength) const;
    bool getBeatInfo(double position, int& section, int& bar, int& beat, double& barPhase,
                     double& beatPhase, double& bpm, double& barLength, double& beatLength) const;
    double getGridPosition(int bar, int beat, int step) const;
    // resolution in steps (64 = one beat); mode -1 floor, 0 nearest (ties to the earlier point),
    // 1 next.
    double snapToGrid(double position, int resolution, int mode) const;

    // Edits; rule-breaking edits are ignored.
    void setBpm(double position, double bpm);
    void changeBeatLength(double position, double delta);
    void shortenBeat(double position, double amount);
    void lengthenBeat(double position, double amount);
    double beatLengthStep(double position, double amount) const;
    void shiftFirstBeat(double position, double delta);
    void setFirstBeat(double position);
    bool addSection(double position);
    void removeSection(double position);

    void recompute();
    void clearMarks();
    // Paints the marks of one section; an index outside the sections paints all of them.
    void drawMarks(int section);

private:
    struct BarBeat {
        int bar;
        int beat;
        double barPhase;
        double beatPhase;
    };
    BarBeat locate(int section, double position) const;

    ZBBeatGridSection* sections;
    int32_t count = 0;
    int32_t beatsPerBar = 4;
    int32_t signatureValue2 = 4;
    int32_t signatureValue3 = 8;
    float* markBuffer = nullptr;
    int32_t markCount = 0;
};
