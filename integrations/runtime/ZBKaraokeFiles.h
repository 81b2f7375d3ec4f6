#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "integrations/runtime/ZBIntegrationPlugin.h"

// File handling shared by the karaoke clients that download songs into their own folders: files
// made for one download alone, whole files read into memory streams for the decks, and single
// entries taken out of downloaded archives. Any thread; nothing is shared between calls.

struct ZBServiceConfig;

// A name that stays inside its folder: no separators, ".", "..", or control characters.
bool isPlainFileName(const std::string& name);

// A download's file, created for this download alone (never an existing file or a link) and
// removed again unless it was moved into place.
class ZBPartialFile {
public:
    // logPrefix begins the log line of a failed removal ("kcp").
    explicit ZBPartialFile(std::string logPrefix) : logPrefix(std::move(logPrefix)) {}
    ~ZBPartialFile();
    ZBPartialFile(const ZBPartialFile&) = delete;
    ZBPartialFile& operator=(const ZBPartialFile&) = delete;

    // "<folder><stem>_<random>.<extension>"; false when no such file could be made.
    bool create(const std::string& folder, const std::string& stem, const std::string& extension);
    int descriptor() const { return fd; }
    const std::string& getPath() const { return path; }
    bool closeFile();
    // Moves the whole file onto target (replacing a file there); afterwards nothing is left to
    // remove.
    bool moveTo(const std::string& target);

private:
    const std::string logPrefix;
    int fd = -1;
    std::string path;
};

// Removes what downloads cut short by a crash left in folder (ending in a separator): regular
// files named as ZBPartialFile names them, "<stem>_<digits>.<extension>", with that extension
// (null: any extension of letters and digits). Nothing else is touched, links and folders
// included. For a client's start-up, before its first download; logs one line when it removed
// any. Returns how many it removed.
int sweepPartialFiles(const std::string& folder, const char* extension, const char* logPrefix);

// The whole regular file in one malloc'd block; null when it cannot be read or is empty.
char* readWholeFile(const std::string& path, int64_t* size);
// A stream a deck plays from that owns bytes (freed with the stream); null without memory, when
// bytes is freed at once.
std::shared_ptr<std::istream> memoryTrackStream(char* bytes, int64_t size);
// Posts done(stream, no record, error) on queue when done was given.
void postTrackDone(ZBDispatchQueueBase* queue, const ZBIntegrationPlugin::DoneCallback& done,
                   std::shared_ptr<std::istream> stream, const char* error);

// Extracts the archive's one entry named entryName to target. Every entry is checked first of
// all: one with an absolute path, "..", a link, or beyond the archive's limits refuses the whole
// archive, as does an archive without the entry or with it twice; then nothing is left at target.
// logPrefix begins the log line of a refused entry.
bool extractSingleZipEntry(const std::string& archivePath, const std::string& entryName, const std::string& target,
                           const char* logPrefix);

// How a body streamed into a file ended.
enum class ZBFileTransfer { complete, canceled, failed };
// Streams url's body into fd in 4,096-byte blocks with the config's connect time-out and transport
// settings. Only a whole 2xx body counts (a body shorter than its announced length does not); a
// body larger than the config's maxDownloadBytes is refused, before a byte is written when its
// length says so. A transfer cut, reset or stalled is taken up again where the file stops (a
// range request, at most 3 times) when the server announced the length and "Accept-Ranges:
// bytes". The cancel flag (also the transfer's abort flag, so a stalled transfer ends at once)
// and stopping end it. Whatever the outcome other than complete, fd may hold part of the body:
// the caller removes the file. progress (may be empty) hears the bytes so far and the announced
// length (-1 when unknown) after each block; received (may be null) gets the bytes written. Log
// lines begin with logPrefix; the address is logged without its query.
ZBFileTransfer streamUrlToFile(const std::string& url, int fd, const ZBServiceConfig& config,
                               const std::shared_ptr<std::atomic<bool>>& cancel, const std::function<bool()>& stopping,
                               const std::function<void(int64_t, int64_t)>& progress, const char* logPrefix,
                               int64_t* received = nullptr);
