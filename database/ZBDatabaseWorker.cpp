#include <sys/stat.h>

#include "codecs/ZBTagFile.h"
#include "common/ZBFileSystem.h"
#include "common/ZBThread.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/libraryFileAdd.h"
#include "database/libraryLog.h"
#include "database/mediaFileTypes.h"

namespace {

constexpr int kWorkerPeriodMs = 190;
constexpr int kNormalPriority = 3;
// The library worker's own decoder: it reads no video, so it takes no video decoder.
constexpr int kWorkerDecoderOwner = 60;

// Video kinds stay out of folder walks and list imports; a deck loads them through addFile.
bool isAudioForList(const ZBString& path)
{
    return isMediaFile(path, false) && !hasVideoMediaExtension(path);
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

} // namespace

void ZBDatabase::startWorkerLocked()
{
    if (worker || workerStopped)
        return;
    workerTags = std::make_unique<ZBTagFile>();
    // Stopping cuts the running file's reads short, so it never waits for a long one.
    workerTags->setStopFlag(&workerStopping);
    workerDecoder = std::make_unique<ZBDecoderManager>(kWorkerDecoderOwner);
    worker = std::make_unique<ZBThread>([this](void*) { return processQueuedOps(); }, nullptr, 0, kWorkerPeriodMs,
                                        "asyncOpsDB");
}

void ZBDatabase::addFileAsync(const ZBString& path, ZBList* list)
{
    std::lock_guard guard(opsLock);
    if (workerStopped)
        return;
    ops.push_back(ZBDatabaseOp{0, path, list});
    startWorkerLocked();
}

void ZBDatabase::scanFolderAsync(const ZBString& path, ZBList* list, bool recursive)
{
    std::lock_guard guard(opsLock);
    if (workerStopped)
        return;
    ops.push_back(ZBDatabaseOp{recursive ? 2 : 1, path, list});
    startWorkerLocked();
    worker->wakeUp();
}

void ZBDatabase::addNamesAsync(const std::vector<ZBString>& paths, ZBList* list)
{
    if (paths.empty())
        return;
    std::lock_guard guard(opsLock);
    if (workerStopped)
        return;
    for (const ZBString& path : paths)
        ops.push_back(ZBDatabaseOp{3, path, list});
    startWorkerLocked();
    worker->wakeUp();
}

void ZBDatabase::stopWorker()
{
    std::unique_ptr<ZBThread> ending;
    size_t dropped = 0;
    {
        std::lock_guard guard(opsLock);
        workerStopped = true;
        workerStopping.store(true);
        dropped = ops.size();
        ops.clear();
        ending = std::move(worker);
    }
    // The reads of the running file stop at once; the worker, idle until now, runs at normal
    // priority to its end, as someone waits for it (where the system allows the change).
    if (ending)
        ending->changePriority(kNormalPriority);
    ending.reset();   // joins: the running walk gives up between files
    ZBLIBLOG("library worker stopped (%zu queued operations dropped)", dropped);
}

void ZBDatabase::resumeWorker()
{
    std::lock_guard guard(opsLock);
    if (worker)
        return;
    workerStopped = false;
    workerStopping.store(false);
}

bool ZBDatabase::listGone() const
{
    return workerStopping.load() || runningCancelled.load();
}

bool ZBDatabase::processQueuedOps()
{
    for (;;) {
        ZBDatabaseOp op;
        {
            std::lock_guard guard(opsLock);
            if (ops.empty() || workerStopping.load())
                return true;
            op = std::move(ops.front());
            ops.pop_front();
            runningList = op.list;
            runningCancelled.store(false);
        }
        if (op.op == 3)
            op.op = isDirectory(op.path) ? 2 : 0;
        if (op.op == 0) {
            addFileForList(op.path, op.list, true);
        } else if (op.op == 1 || op.op == 2) {
            walkedFolders.clear();
            scanFolder(op.path, op.op == 2, op.list);
        }
        if (op.list)
            ZBList::visitIfRegistered(op.list, &runningCancelled, [](ZBList* list) { list->notifyObservers(0, true); });
        std::lock_guard guard(opsLock);
        runningList = nullptr;
    }
}

void ZBDatabase::addFileForList(const ZBString& givenPath, ZBList* list, bool named)
{
    // Names come from other programs (file managers, playlists): whatever is not a playable
    // file is left out with one line, so the user can tell why a row did not appear.
    const ZBString path = libraryFileName(givenPath);
    const std::string name = path.toStdString();
    if (!isAudioForList(path)) {
        if (named)
            ZBLIBLOG("library worker: '%s' is no audio file, nothing added", name.c_str());
        return;
    }
    const int id = findTrackId(-1, path);
    if (id >= 0 && !changedSinceRead(id, name)) {
        addTrackToList(id, nullptr, list);
        return;
    }
    if (!exists(name)) {
        ZBLIBLOG("library worker: '%s' does not exist, nothing added", name.c_str());
        return;
    }
    // A named pipe would hold the worker until someone writes to it, and a device such as
    // /dev/zero never ends: only regular files are read (the refusal is logged).
    if (!isRegularFile(name.c_str(), "track"))
        return;
    auto rec = std::make_unique<TZBDatabaseTrack>();
    if (!readFileTags(path, rec.get(), workerTags.get())) {
        ZBLIBLOG("library worker: '%s' cannot be read, nothing added", name.c_str());
        return;
    }
    if (!measureWithDecoder(path, rec.get())) {
        if (!workerStopping.load())
            ZBLIBLOG("library worker: no decoder opens '%s', nothing added", name.c_str());
        return;
    }
    if (workerStopping.load())
        return;   // read while stopping: the reads may have been cut short
    addTrackToList(-1, rec.release(), list);
}

bool ZBDatabase::measureWithDecoder(const ZBString& path, TZBDatabaseTrack* rec)
{
    ZBCodecParams request;
    request.path = path;
    request.format = {44100, 2, 32, 32, 0, false};
    request.stopFlag = &workerStopping;
    if (!workerDecoder->open(request, 1.0f))
        return false;
    const ZBAudioFormat& source = workerDecoder->getSourceFormat();
    const int64_t frames = workerDecoder->getSourceFrames();
    workerDecoder->close();
    if (source.sampleRate <= 0 || frames <= 0)
        return false;
    // The decoder counts the frames it delivers: the tag reader's length is whole seconds and,
    // for MP3, includes the encoder's padding.
    rec->duration_ms = static_cast<int32_t>((frames * 1000 + source.sampleRate / 2) / source.sampleRate);
    rec->tag(TAG_TIME) = formatTrackTime(rec->duration_ms);
    if (rec->sr <= 0)
        rec->sr = source.sampleRate;
    if (rec->ch <= 0)
        rec->ch = source.channels;
    return true;
}

void ZBDatabase::addTrackToList(int id, TZBDatabaseTrack* rec, ZBList* list)
{
    std::unique_ptr<TZBDatabaseTrack> owned(rec);
    if (id == -1 && owned)
        id = addFileRecord(owned.get());
    owned.reset();
    if (!list || id < 0)
        return;
    // The database lock is free here: the entry goes in under the list's own lock only.
    ZBList::visitIfRegistered(list, &runningCancelled, [id](ZBList* target) {
        ZBListItem entry(id);
        target->insertItem(entry, -1, false, true);
    });
}

void ZBDatabase::scanFolder(const ZBString& folder, bool recursive, ZBList* list)
{
    if (listGone())
        return;
    // A folder reached twice (a link back up the tree) is walked once.
    struct stat info;
    if (stat(folder.toStdString().c_str(), &info) != 0)
        return;
    if (!walkedFolders.insert({static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)}).second) {
        ZBLIBLOG("library worker: folder '%s' was walked already (a link back up the tree), skipped",
                 folder.toStdString().c_str());
        return;
    }
    ZBString prefix = folder;
    prefix.addSeparatorAtEnd();
    for (bool folders : {true, false}) {
        if (folders && !recursive)
            continue;
        ZBFileList* entries = nullptr;
        ZBString name;
        bool isFolder = false;
        bool more = findFirstFile(folder, ZBString("*"), &entries, &name, &isFolder);
        while (more && !listGone()) {
            const bool skip = name == ZBString(".") || name == ZBString("..");
            if (!skip && isFolder == folders) {
                if (folders)
                    scanFolder(prefix + name, true, list);
                else
                    addFileForList(prefix + name, list, false);
            }
            more = findNextFile(entries, &name, &isFolder);
        }
        freeFileList(entries);
    }
}

bool ZBDatabase::changedSinceRead(int id, const std::string& name)
{
    struct stat info;
    if (stat(name.c_str(), &info) != 0)
        return false;
    std::shared_lock guard(lock);
    const TZBDatabaseTrack* rec = getTrackPtr(id);
    // A record of unknown size (from an older library file) is not read again on every walk.
    return rec && rec->size > 0 && rec->size != int64_t(info.st_size);
}

void ZBDatabase::addFile(const ZBString& givenPath, ZBList* list)
{
    const ZBString path = libraryFileName(givenPath);
    if (!isMediaFile(path, true))
        return;
    int id = findTrackId(-1, path);
    if (id == -1 || changedSinceRead(id, path.toStdString())) {
        ZBTagFile reader;
        TZBDatabaseTrack rec;
        if (readFileTags(path, &rec, &reader))
            id = addFileRecord(&rec);
    }
    if (list && id >= 0)
        list->insertItem(ZBListItem(id), -1, true, true);
}
