#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controllers/ZBControllerScriptInfo.h"
#include "controllers/ZBJavaScript.h"

// Every controller script the program knows and the devices each one serves. Each script is run
// once to ask its metadata functions; the answers become one entry per script. The entries of
// the scripts shipped with the program are kept in a cache file tagged with the program's
// version, so a start only evaluates them again after an update.
//
// Threads: filled on the start-up thread, read-only afterwards; the lookups then run on any
// thread without a lock. Paths are UTF-8.
class ZBControllerScriptCatalog {
public:
    // The largest script, in bytes, that loadScript accepts.
    static constexpr int32_t kMaxScriptBytes = 131071;

    // registerNatives is applied to every engine the catalogue builds (may be empty).
    explicit ZBControllerScriptCatalog(ZBJavaScriptRegistration registerNatives);

    void clear();
    void addEntry(const ZBControllerScriptInfo& entry);
    int32_t count() const;
    const std::vector<ZBControllerScriptInfo>& getEntries() const { return entries; }

    // Reads and evaluates one script and applies registration (when given) with user. The
    // caller owns the engine; null, with a log line, when the file cannot be read, is too large,
    // or does not build or evaluate. stoppedByLimit (when given) tells whether its text was
    // stopped by the call budget or the heap cap rather than failing by itself.
    static ZBJavaScript* loadScript(const std::string& file, const ZBJavaScriptRegistration& registration,
                                    void* user, bool* stoppedByLimit = nullptr);
    // Evaluates one script, asks its metadata and appends its entry. False, with no entry, when
    // it does not load, does not speak language version 1, or was stopped by a limit on the way.
    bool queryScriptInfo(const std::string& file);
    // A script queried since the last clear() was stopped by the call budget or the heap cap (a
    // slow first start, say): its missing entry says nothing about it, so these entries must not
    // be cached as the whole folder.
    bool hasScriptsStoppedByLimit() const { return scriptsStoppedByLimit; }
    // queryScriptInfo for every "*.js" of folder in listing order; the number of entries added.
    int32_t scanFolder(const std::string& folder);

    // A cache is read up to this many scripts and this many bytes: a program ships a few hundred,
    // and a larger cache would cost the start-up seconds and memory for nothing.
    static constexpr size_t kMaxCacheEntries = 10000;
    static constexpr int64_t kMaxCacheBytes = int64_t(16) << 20;

    // The cache exists, parses within the caps, and carries this program's version.
    static bool isCacheCurrent(const std::string& cachePath);
    // Writes every entry to the cache; with hasPath false only the script's file name. False when
    // the file could not be written (the previous one is then untouched).
    bool saveCache(const std::string& cachePath, bool hasPath) const;
    // Appends the entries of the cache. Without stored paths the names are joined to folder (the
    // cache's own folder when empty). Entries naming a file outside the controller folders are
    // dropped. A cache beyond the caps (logged) gives its first entries. Returns the entries
    // read, 0 on failure.
    int32_t loadCache(const std::string& cachePath, const std::string& folder);

    // Folders whose scripts a cache with full paths may name; by default the program's
    // "controllers" folder and the user's controller folder.
    void setScriptFolders(std::vector<std::string> folders);

    // Each answers with the file of the first matching entry, or an empty text. Names compare
    // ignoring ASCII case; identity prefixes compare byte for byte.
    std::string findByVidPid(int32_t type, int32_t vendorId, int32_t productId) const;
    std::string findByMidiInName(int32_t type, const std::string& name) const;
    std::string findByMidiOutName(int32_t type, const std::string& name) const;
    std::string findBySysExId(int32_t type, const std::string& replyText) const;
    std::string findByMidiNames(int32_t type, const std::string& inputName, const std::string& outputName) const;
    // Copies the entry whose file equals file exactly.
    bool getScriptInfo(const std::string& file, ZBControllerScriptInfo& entry) const;

    // The cache's content as saveCache writes it.
    std::string cacheText(bool hasPath) const;

private:
    std::vector<std::string> trustedFolders() const;

    std::vector<ZBControllerScriptInfo> entries;
    ZBJavaScriptRegistration registerNatives;
    std::vector<std::string> scriptFolders;
    bool scriptFoldersSet = false;
    bool scriptsStoppedByLimit = false;
};
