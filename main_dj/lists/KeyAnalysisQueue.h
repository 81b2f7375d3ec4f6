#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "common/ZBString.h"

class ZBDatabase;
class ZBDrawNode;
class ZBTrackAnalysisJob;

// Background key analysis: list commands queue track files on the GUI thread, and the "analyze"
// thread works through them, analysing (tempo, grid, gain, duration, stripe and, when asked, the
// key) only the tracks whose library record still lacks something. The per-frame update shows
// how many are left.

// The one hand-over between the GUI thread and the "analyze" thread: owned paths, first in first
// out. The lock is only ever held to move paths in or out, so a push never waits for an analysis.
class ZBKeyAnalysisQueue {
public:
    // Any thread.
    void push(const ZBString& path);
    void push(std::vector<ZBString>&& paths);
    // Takes the oldest path; false when the queue is empty.
    bool pop(ZBString& path);
    size_t size() const;
    // Drops every queued path (tests, a fresh start).
    void clear();

private:
    mutable std::mutex lock;
    std::deque<ZBString> paths;
};

// The process's queue; what stays in it when the thread stops is freed with the process.
extern ZBKeyAnalysisQueue keyAnalysisQueue;

// When set, the next analysed track makes the job anew (nothing sets it yet). Any thread.
extern std::atomic<bool> analysisJobRenew;

// The preferences "DetectMusicalKey" and "DetectMusicalKeyOverwrite" as the analysis reads them:
// the preference-change handler keeps them current from the GUI thread, and the analysis thread
// reads them again for every file.
void setKeyAnalysisOptions(bool detectKey, bool overwriteKey);
bool keyAnalysisDetectsKeys();

// List command: queues the file of every selected row of the current list (the list of
// activeListNode), in list order; without a selection the cursor row's, when the cursor lies
// inside the list. GUI thread.
void queueTracksForKeyAnalysis(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
// List command: after the user confirms, queues every row of the current list in list order.
// Nothing happens for an empty list or without one. GUI thread.
void queueAllTracksForKeyAnalysis(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);

// Whether the track of path still needs analysis; trackId receives its library id (-1 when the
// library does not know it). False without a library and for a missing file (names ending in
// "$" stand for tracks without a file and count as present); true for an unknown track, for a
// record without a usable grid, BPM text, duration or gain, for a keyless track while keys are
// detected, and when its stripe file is missing. Any thread.
bool trackNeedsAnalysis(const ZBString& path, int32_t& trackId);
// The same with the library and the stripes folder given (tests, benchmarks).
bool trackNeedsAnalysis(ZBDatabase* library, const ZBString& stripesFolder, const ZBString& path,
                        int32_t& trackId);

// One pass of the "analyze" thread after its main-window check: works through the queue until it
// is empty or shutdown starts, updating the progress text as it goes. "analyze" thread.
void processKeyAnalysisQueue();

// The step that analyses one file with the thread's job; a test replaces it to count the files
// (an empty function restores the job's own analysis).
using ZBAnalyzeFileStep = std::function<void(ZBTrackAnalysisJob& job, const ZBString& path, int32_t trackId)>;
void setAnalyzeFileStep(ZBAnalyzeFileStep step);
