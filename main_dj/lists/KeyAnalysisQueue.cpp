#include "main_dj/lists/KeyAnalysisQueue.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBStripeFile.h"
#include "dsp/analysis/ZBTrackAnalysisJob.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/shell/ZBFrameUpdate.h"

ZBKeyAnalysisQueue keyAnalysisQueue;
std::atomic<bool> analysisJobRenew{false};

namespace {

constexpr double kLowestGridBpm = 40.0;

std::atomic<bool> detectKeys{false};
std::atomic<bool> overwriteKeys{false};

// Set by tests between ticks; read by the "analyze" thread.
ZBAnalyzeFileStep analyzeFileStep;

// Paths ending in "$" name tracks without a file of their own; they count as present.
bool trackFileExists(const ZBString& path)
{
    if (path.endsWith(ZBString("$")))
        return true;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path.toStdString()), error);
}

ZBList* currentList()
{
    return activeListNode ? listOfListNode(activeListNode) : nullptr;
}

// The file names of the list's rows (only the selected ones when asked), in list order. Rows
// whose track the library no longer holds are left out.
std::vector<ZBString> fileNamesOfRows(ZBList& list, bool selectedOnly)
{
    std::vector<ZBString> names;
    names.reserve(size_t(selectedOnly ? list.getSelectedCount() : list.getCount()));
    ZBDatabase& library = *ZBDatabase::getInstance();
    list.beginIteration(selectedOnly);
    {
        // One shared hold of the library for the whole walk: the list lock comes first, as in
        // every other list walk that reads tracks.
        ZBDatabase::SharedLock libraryHold;
        ZBListItem item;
        while (list.nextItem(&item))
            if (const TZBDatabaseTrack* record = library.getTrackPtr(item.id))
                names.push_back(record->tag(TAG_FILENAME));
    }
    list.endIteration();
    return names;
}

// The thread's job, made on first use or anew when asked; null when it cannot be made.
ZBTrackAnalysisJob* analysisJob()
{
    if (trackAnalysisJob && !analysisJobRenew.exchange(false))
        return trackAnalysisJob;
    delete trackAnalysisJob;
    trackAnalysisJob = nullptr;
    try {
        trackAnalysisJob = makeTrackAnalysisJob();
    } catch (const std::exception& error) {
        ZBLOG("error: cannot make the analysis job (%s)", error.what());
    }
    return trackAnalysisJob;
}

}  // namespace

void ZBKeyAnalysisQueue::push(const ZBString& path)
{
    std::lock_guard guard(lock);
    paths.push_back(path);
}

void ZBKeyAnalysisQueue::push(std::vector<ZBString>&& more)
{
    std::lock_guard guard(lock);
    for (ZBString& path : more)
        paths.push_back(std::move(path));
}

bool ZBKeyAnalysisQueue::pop(ZBString& path)
{
    std::lock_guard guard(lock);
    if (paths.empty())
        return false;
    path = std::move(paths.front());
    paths.pop_front();
    return true;
}

size_t ZBKeyAnalysisQueue::size() const
{
    std::lock_guard guard(lock);
    return paths.size();
}

void ZBKeyAnalysisQueue::clear()
{
    std::deque<ZBString> dropped;
    std::lock_guard guard(lock);
    dropped.swap(paths);
}

void setKeyAnalysisOptions(bool detectKey, bool overwriteKey)
{
    detectKeys = detectKey;
    overwriteKeys = overwriteKey;
}

bool keyAnalysisDetectsKeys()
{
    return detectKeys;
}

void queueTracksForKeyAnalysis(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    ZBList* list = currentList();
    if (!list)
        return;
    if (list->getSelectedCount() > 0) {
        keyAnalysisQueue.push(fileNamesOfRows(*list, true));
        return;
    }
    const int32_t cursor = list->getCursor();
    ZBListItem item;
    TZBDatabaseTrack record;
    if (cursor >= 0 && cursor < list->getCount() && list->getTrackAt(cursor, &item, &record))
        keyAnalysisQueue.push(record.tag(TAG_FILENAME));
}

void queueAllTracksForKeyAnalysis(int32_t, int32_t, int32_t, ZBDrawNode*)
{
    ZBList* list = currentList();
    if (!list || list->getCount() < 1)
        return;
    if (!showMessageDialog(getLanguageText(getTextId("txt_confirm_analyze_all")), ZBString()))
        return;
    // The list may have changed while the question was open: it is walked afresh.
    if ((list = currentList()) != nullptr)
        keyAnalysisQueue.push(fileNamesOfRows(*list, false));
}

bool trackNeedsAnalysis(const ZBString& path, int32_t& trackId)
{
    return trackNeedsAnalysis(ZBDatabase::getInstance(), getStripesFolder(), path, trackId);
}

bool trackNeedsAnalysis(ZBDatabase* library, const ZBString& stripesFolder, const ZBString& path,
                        int32_t& trackId)
{
    trackId = -1;
    if (!library || !trackFileExists(path))
        return false;
    // Only the fields the rule reads are copied, under one shared hold of the library.
    bool measured = false;
    int32_t key = 0;
    ZBString stripe;
    library->enterShared();
    if (const TZBDatabaseTrack* record = library->getTrackPtr(library->findTrackIdNoLock(-1, path))) {
        trackId = record->id;
        measured = !record->bgs.empty() && record->bgs.front().bpm >= kLowestGridBpm &&
                   !record->tag(TAG_BPM).isEmpty() && record->duration_ms > 0 && record->pgainValid;
        key = record->pitch_key;
        stripe = record->stripe;
    }
    library->leaveShared();
    if (trackId < 0 || !measured)
        return true;
    if (keyAnalysisDetectsKeys() && key < 1)
        return true;
    if (stripe.isEmpty())
        return true;
    if (stripe.length() <= 2)
        return false;
    // A name that is not a stripe name is never made a path: its file counts as missing.
    return !stripeFileExists(stripesFolder, stripe);
}

void processKeyAnalysisQueue()
{
    size_t remaining = keyAnalysisQueue.size();
    ZBString path;
    // Checked before every pop, so that a path not yet taken stays queued.
    while (!shutdownStarted && keyAnalysisQueue.pop(path)) {
        setAnalyzeProgressText(int32_t(remaining));
        remaining = keyAnalysisQueue.size();
        int32_t trackId = -1;
        if (!trackNeedsAnalysis(path, trackId))
            continue;
        ZBTrackAnalysisJob* job = analysisJob();
        if (!job)
            continue;
        job->setKeyOptions(detectKeys, overwriteKeys);
        if (analyzeFileStep)
            analyzeFileStep(*job, path, trackId);
        else
            job->analyzeFile(path, trackId);
    }
    if (shutdownStarted)
        return;
    setAnalyzeProgressText(int32_t(remaining));
}

void setAnalyzeFileStep(ZBAnalyzeFileStep step)
{
    analyzeFileStep = std::move(step);
}
