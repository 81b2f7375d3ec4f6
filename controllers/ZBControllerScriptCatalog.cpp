/*
 * Builds the list of controller scripts and answers which script file fits a device. Entries come
 * from two sources: scanFolder runs the scripts of a folder and asks each for its metadata through
 * queryScriptInfo, while loadCache reads the same data from an XML file that saveCache wrote. Both
 * append to one vector, and the find methods return the first match, so whatever is added first
 * wins. File paths taken from a cache must pass ScriptPathGuard before they become entries. A
 * script stopped by a limit sets scriptsStoppedByLimit, which stays set until clear.
 */
#include "controllers/ZBControllerScriptCatalog.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <new>
#include <optional>

#include <dirent.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBProgramVersion.h"
#include "common/ZBSafeFile.h"
#include "common/ZBXMLHelpers.h"

namespace {

// One byte more than the largest script, for the terminating zero that loadScript adds.
constexpr size_t kScriptBufferBytes = size_t(ZBControllerScriptCatalog::kMaxScriptBytes) + 1;
constexpr size_t kReadChunkBytes = 8192;
// Metadata answers land in buffers of this size (at most 127 bytes of text).
constexpr int32_t kMetadataBytes = 128;

#define CATALOG_LOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

// Folds only A to Z, so the result does not depend on the locale; bytes outside that range, such
// as UTF-8 sequences, must be identical.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool endsWithSeparator(const std::string& folder)
{
    return !folder.empty() && folder.back() == char(kZBPathSeparator);
}

// An empty folder would become a lone separator, which is the root directory; ScriptPathGuard
// therefore tests for an empty path before it calls this.
std::string withSeparator(std::string folder)
{
    if (!endsWithSeparator(folder))
        folder += char(kZBPathSeparator);
    return folder;
}

// The path with links and ".." resolved as far as it exists; empty when it cannot be resolved.
std::filesystem::path resolved(const std::string& path)
{
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    return error ? std::filesystem::path() : result;
}

// Decides whether a script named by a cache may be run: a ".js" file inside one of the allowed
// folders once links and ".." are resolved. The scripts of one cache share a few folders, so each
// folder is resolved and listed once (its links noted) instead of a stat per script.
class ScriptPathGuard {
public:
    // Folders that cannot be resolved are left out. The rest get a trailing separator, so that a
    // root "/a/ctl/" does not also admit "/a/ctl2/x.js" in the prefix comparison of allows.
    explicit ScriptPathGuard(const std::vector<std::string>& folders)
    {
        for (const std::string& folder : folders) {
            const std::string real = folder.empty() ? std::string() : resolved(folder).string();
            if (!real.empty())
                allowed.push_back(withSeparator(real));
        }
    }

    // Splits the path at its last separator, resolves the folder part through the table of known
    // folders and compares folder plus name with the allowed roots. With "/a/ctl/../x/s.js" the
    // folder resolves to "/a/x/", so "/a/x/s.js" is what gets compared and the ".." cannot hide
    // where the file lies.
    bool allows(const std::string& file)
    {
        // The comparison is exact, so ".JS" is refused, as in scanFolder. It also means the name
        // part cannot be "..".
        if (file.size() < 3 || file.compare(file.size() - 3, 3, ".js") != 0)
            return false;
        const size_t slash = file.rfind(char(kZBPathSeparator));
        const std::string parent = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
        auto known = folders.find(parent);
        // The first script of a folder pays for resolving and listing it; later ones with the same
        // folder text reuse the result, even when that result is "unknown".
        if (known == folders.end())
            known = folders.emplace(parent, listFolder(parent)).first;
        const Folder& folder = known->second;
        if (folder.real.empty())
            return false;
        std::string where = folder.real + name;
        // A link must lead somewhere real: a dangling one could be pointed anywhere later.
        if (folder.links.count(name)) {
            // Here the whole path must exist, since canonical reports an error for a missing
            // target, whereas resolved accepts a path whose tail is missing.
            std::error_code error;
            where = std::filesystem::canonical(where, error).string();
            if (error)
                return false;
        }
        for (const std::string& root : allowed)
            if (where.size() > root.size() && where.compare(0, root.size(), root) == 0)
                return true;
        return false;
    }

private:
    struct Folder {
        std::string real;              // resolved, with a trailing separator; empty when unknown
        std::set<std::string> links;   // entries that are links, or whose kind the listing hides
    };

    // The real path stays empty when the folder cannot be resolved, and allows then refuses what
    // is in it.
    static Folder listFolder(const std::string& path)
    {
        Folder folder;
        const std::filesystem::path real = resolved(path);
        if (real.empty())
            return folder;
        folder.real = withSeparator(real.string());
        // Some file systems do not report an entry's kind. Such entries are noted with the links,
        // which costs them an extra resolution in allows but lets no link pass as a plain file.
        if (DIR* listing = opendir(folder.real.c_str())) {
            while (const dirent* entry = readdir(listing))
                if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                    folder.links.insert(entry->d_name);
            closedir(listing);
        }
        return folder;
    }

    // Resolved roots, each ending in a separator.
    std::vector<std::string> allowed;
    // Keyed by the folder text as written in the path, so two spellings of one folder are resolved
    // and listed separately.
    std::map<std::string, Folder> folders;
};

// An attribute's text, empty when missing.
std::string attribute(xmlNodePtr node, const char* name)
{
    // libxml2 returns a copy that the caller must release with xmlFree, hence the detour through
    // text.
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    if (!value)
        return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

} // namespace

ZBControllerScriptCatalog::ZBControllerScriptCatalog(ZBJavaScriptRegistration natives)
    : registerNatives(std::move(natives))
{
}

void ZBControllerScriptCatalog::clear()
{
    // The limit flag describes the scans that filled the list, so the two are reset together.
    entries.clear();
    scriptsStoppedByLimit = false;
}

void ZBControllerScriptCatalog::addEntry(const ZBControllerScriptInfo& entry) { entries.push_back(entry); }

int32_t ZBControllerScriptCatalog::count() const { return int32_t(entries.size()); }

// Reads the file whole, skips a byte order mark, creates the engine and registers the given
// functions in it. The caller owns the returned engine; null means failure, with a reason logged.
// stoppedByLimit may be null and becomes true only when the engine was created but a limit stopped
// it, which tells the caller that the script itself may be fine.
ZBJavaScript* ZBControllerScriptCatalog::loadScript(const std::string& file, const ZBJavaScriptRegistration& registration,
                                                    void* user, bool* stoppedByLimit)
{
    if (stoppedByLimit)
        *stoppedByLimit = false;
    FILE* stream = openRegularFileStream(file.c_str(), "rb", "controller script");
    if (!stream) {
        CATALOG_LOG("error reading js script '%s'", file.c_str());
        return nullptr;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kScriptBufferBytes]);
    if (!buffer) {
        std::fclose(stream);
        CATALOG_LOG("error allocating memory for js script");
        return nullptr;
    }
    // The text and its terminator must fit the buffer: a longer script is refused whole rather
    // than evaluated cut short.
    size_t length = 0;
    bool tooLarge = false;
    for (;;) {
        // Leaves the last byte of the buffer free for the terminator.
        const size_t room = kScriptBufferBytes - 1 - length;
        if (room == 0) {
            // A full buffer does not yet mean the script is too long. One more byte is tried: a
            // file of exactly kMaxScriptBytes gives none and is accepted, a file one byte longer
            // is refused.
            char probe;
            tooLarge = std::fread(&probe, 1, 1, stream) == 1;
            break;
        }
        const size_t got = std::fread(buffer.get() + length, 1, std::min(room, kReadChunkBytes), stream);
        if (got == 0)
            break;
        length += got;
    }
    std::fclose(stream);
    if (tooLarge) {
        CATALOG_LOG("error - script larger than %d bytes '%s'", kMaxScriptBytes, file.c_str());
        return nullptr;
    }
    buffer[length] = '\0';

    // The mark is three bytes, so the text starts at offset 3 when bom is 1 and at 0 otherwise.
    const int bom = length >= 3 && std::memcmp(buffer.get(), "\xEF\xBB\xBF", 3) == 0 ? 1 : 0;
    ZBJavaScript* engine = createJavaScriptEngine(buffer.get() + 3 * bom);
    // The text is freed here, before the registration and the check, so nothing below may point
    // into it.
    buffer.reset();
    if (!engine) {
        CATALOG_LOG("error - script object was not created ok BOM=%d '%s'", bom, file.c_str());
        return nullptr;
    }
    if (registration)
        registration(engine, user);
    if (!engine->isOk()) {
        CATALOG_LOG("error - script was not evaluated ok BOM=%d '%s'", bom, file.c_str());
        // Has to be read before the engine is deleted.
        if (stoppedByLimit)
            *stoppedByLimit = engine->wasStoppedByLimit();
        delete engine;
        return nullptr;
    }
    return engine;
}

// Loads the script, puts its metadata questions to it and turns the answers into one entry. It
// returns false and adds nothing when the script does not load, speaks another language version or
// runs into a limit. The engine lives only for this call.
bool ZBControllerScriptCatalog::queryScriptInfo(const std::string& file)
{
    bool stoppedWhileLoading = false;
    std::unique_ptr<ZBJavaScript> engine(loadScript(file, registerNatives, this, &stoppedWhileLoading));
    if (!engine) {
        // The flag is only ever raised here, so one stopped script is still remembered after later
        // ones load well.
        scriptsStoppedByLimit = scriptsStoppedByLimit || stoppedWhileLoading;
        return false;
    }
    // Answers cut short by the call budget or the heap cap are no answers of the script's.
    auto stoppedByLimit = [&] {
        if (!engine->wasStoppedByLimit())
            return false;
        CATALOG_LOG("error - js script stopped by the call budget or the heap cap, asked again at the next start '%s'",
                    file.c_str());
        scriptsStoppedByLimit = true;
        return true;
    };

    ZBJavaScriptParam zero;   // the one argument of the indexed queries: the integer 0
    auto integer = [&](const char* function, bool indexed, int32_t defaultValue) {
        int32_t value = defaultValue;
        engine->callFunctionGetInt(function, indexed ? 1 : 0, indexed ? &zero : nullptr, &value, defaultValue, true);
        return value;
    };
    // Answers whether the script gave a text.
    auto text = [&](const char* function, bool indexed, const char* defaultText, char (&answer)[kMetadataBytes]) {
        return engine->callFunctionGetString(function, indexed ? 1 : 0, indexed ? &zero : nullptr, answer,
                                             kMetadataBytes, defaultText, true);
    };

    // The default of -1 makes a script that gives no version fail the test below. The limit is
    // checked first, so that a stopped script is not reported as one with a wrong version.
    const int32_t languageVersion = integer("getLanguageVersion", false, -1);
    if (stoppedByLimit())
        return false;
    if (languageVersion != 1) {
        CATALOG_LOG("error - js script getLanguageVersion: %d", languageVersion);
        return false;
    }
    integer("getFileVersion", false, 0);
    const int32_t decks = integer("getTotalDecks", false, 2);
    char name[kMetadataBytes], type[kMetadataBytes];
    text("getControllerUserFriendlyName", false, "", name);
    text("getControllerType", false, "midi", type);
    // Zero stands for "not given"; addPair below drops a pair in which either id is zero.
    const uint32_t midiVid = uint32_t(integer("getSupportedMidiDeviceVID", true, 0));
    const uint32_t midiPid = uint32_t(integer("getSupportedMidiDevicePID", true, 0));
    const uint32_t midiVid2 = uint32_t(integer("getSupportedMidiDeviceVID2", true, 0));
    const uint32_t midiPid2 = uint32_t(integer("getSupportedMidiDevicePID2", true, 0));
    const uint32_t hidVid = uint32_t(integer("getSupportedHidDeviceVID", true, 0));
    const uint32_t hidPid = uint32_t(integer("getSupportedHidDevicePID", true, 0));
    const uint32_t hidVid2 = uint32_t(integer("getSupportedHidDeviceVID2", true, 0));
    const uint32_t hidPid2 = uint32_t(integer("getSupportedHidDevicePID2", true, 0));
    // The SysEx buffers start empty because the second question is put only after the first gave a
    // text, and both are read later in any case.
    char hidName[kMetadataBytes], sysex[kMetadataBytes] = "", sysex2[kMetadataBytes] = "";
    text("getSupportedHidDeviceName", true, "", hidName);
    if (text("getSupportedMidiSysExIdString", true, "", sysex))
        text("getSupportedMidiSysExIdString2", true, "", sysex2);
    char input[kMetadataBytes] = "", output[kMetadataBytes] = "", input2[kMetadataBytes] = "",
         output2[kMetadataBytes] = "";
    // The && stops at the first missing answer. A script that names an input but no output is not
    // asked for its second pair, yet the input already in the buffer is still recorded below with
    // an empty output.
    if (text("getSupportedMidiDeviceNameForInput", true, "", input) &&
        text("getSupportedMidiDeviceNameForOutput", true, "", output)) {
        text("getSupportedMidiDeviceNameForInput2", true, "", input2);
        text("getSupportedMidiDeviceNameForOutput2", true, "", output2);
    }

    // One check after the whole round is enough, since the answers are not used before it.
    if (stoppedByLimit())
        return false;

    ZBControllerScriptInfo entry;
    // Only these three spellings select HID; any other text, an empty one included, makes a MIDI
    // entry.
    const bool hid = std::strcmp(type, "hid") == 0 || std::strcmp(type, "HID") == 0 || std::strcmp(type, "Hid") == 0;
    entry.type = hid ? ZBControllerScriptInfo::Hid : ZBControllerScriptInfo::Midi;
    entry.decks = decks;
    entry.name = name;
    entry.file = file;
    auto addPair = [&entry](uint32_t vid, uint32_t pid) {
        if (vid != 0 && pid != 0)
            entry.usbIds.emplace_back(vid, pid);
    };
    if (hid) {
        addPair(hidVid, hidPid);
        addPair(hidVid2, hidPid2);
        // A HID device has one name. Stored on both sides, it is found by the input lookup, the
        // output lookup and the lookup of the pair.
        if (hidName[0])
            entry.midiNames.emplace_back(hidName, hidName);
    } else {
        addPair(midiVid, midiPid);
        addPair(midiVid2, midiPid2);
        for (const char* prefix : {sysex, sysex2})
            if (prefix[0])
                entry.sysexIds.emplace_back(prefix);
        // One name is enough for a pair to be kept. The empty side then matches only an empty name
        // in findByMidiNames.
        if (input[0] || output[0])
            entry.midiNames.emplace_back(input, output);
        if (input2[0] || output2[0])
            entry.midiNames.emplace_back(input2, output2);
    }
    addEntry(entry);
    return true;
}

// Returns how many scripts were added. A script that is refused is logged and the scan goes on, so
// one broken file does not hide the others. Entries go to the end of the list in the order of the
// listing.
int32_t ZBControllerScriptCatalog::scanFolder(const std::string& folder)
{
    ZBFileList* list = nullptr;
    ZBString name;
    bool isFolder = false;
    int32_t added = 0;
    for (bool more = findFirstFile(ZBString(folder), ZBString("*.js"), &list, &name, &isFolder); more;
         more = findNextFile(list, &name, &isFolder)) {
        const std::string path = withSeparator(folder) + name.toStdString();
        // The listing ignores case; only a lower-case ".js" is a script.
        if (isFolder || path.size() < 3 || path.compare(path.size() - 3, 3, ".js") != 0)
            continue;
        if (queryScriptInfo(path))
            ++added;
        else
            CATALOG_LOG("script NOT loaded '%s'", path.c_str());
    }
    freeFileList(list);
    return added;
}

// Current means that the file exists, could be read whole and carries this program's version. The
// scripts themselves are not compared, so a script changed without a new program version leaves
// the cache current.
bool ZBControllerScriptCatalog::isCacheCurrent(const std::string& cachePath)
{
    if (!fileExists(ZBString(cachePath)))
        return false;
    // Stays empty when the root is not reached, and so differs from the program's version.
    std::string version;
    // The elements are of no interest here, but reading through them is what shows whether the
    // file stays within the caps.
    const ZBXMLElementsRead outcome = readXMLElements(
        cachePath.c_str(), "controllers", "controller", {kMaxCacheEntries, kMaxCacheBytes},
        [&version](xmlNodePtr root) { version = getXMLPropString(root, "version").toStdString(); },
        [](xmlNodePtr) {}, "controller script cache");
    // A cache beyond the caps is made again from the scripts, as an outdated one is.
    if (outcome == ZBXMLElementsRead::Cut)
        CATALOG_LOG("warning: controller script cache '%s' holds more than %zu scripts or %lld bytes; it is made again",
                    cachePath.c_str(), kMaxCacheEntries, static_cast<long long>(kMaxCacheBytes));
    return outcome == ZBXMLElementsRead::Whole && version == kZBProgramVersion;
}

// Writes the entries in list order, so a reload gives the lookups the same precedence. Without
// hasPath only the file name is stored and loadCache joins it to a folder, which lets the cache
// move together with its scripts.
std::string ZBControllerScriptCatalog::cacheText(bool hasPath) const
{
    std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    text += std::string("<controllers version=\"") + kZBProgramVersion + "\" has_path=\"" + (hasPath ? "yes" : "no") +
            "\">\n";
    for (const ZBControllerScriptInfo& entry : entries) {
        const std::string file = hasPath ? entry.file : ZBString(entry.file).getNameAndExt().toStdString();
        text += "  <controller name=\"" + escapedXMLText(entry.name) + "\" type=\"" +
                (entry.type == ZBControllerScriptInfo::Hid ? "HID" : "MIDI") + "\" decks=\"" +
                std::to_string(entry.decks) + "\" file=\"" + escapedXMLText(file) + "\" >\n";
        for (const auto& [vid, pid] : entry.usbIds) {
            char ids[16];
            // A hexadecimal form of the low 16 bits of each id: 4660 and 22136 give "1234:5678",
            // ten bytes with the terminator. loadCache does not read it but takes the decimal vid
            // and pid attributes.
            std::snprintf(ids, sizeof ids, "%04hX:%04hX", static_cast<unsigned short>(vid),
                          static_cast<unsigned short>(pid));
            text += std::string("    <usb vid_pid=\"") + ids + "\" vid=\"" + std::to_string(vid) + "\" pid=\"" +
                    std::to_string(pid) + "\" />\n";
        }
        for (const std::string& id : entry.sysexIds)
            text += "    <sysex id=\"" + escapedXMLText(id) + "\" />\n";
        for (const auto& [in, out] : entry.midiNames)
            text += "    <name in=\"" + escapedXMLText(in) + "\" out=\"" + escapedXMLText(out) + "\" />\n";
        text += "  </controller>\n";
    }
    text += "</controllers>\n";
    return text;
}

bool ZBControllerScriptCatalog::saveCache(const std::string& cachePath, bool hasPath) const
{
    // The cache is derived data, but a half-written one would hide the shipped scripts until the
    // next release: it is replaced whole or not at all.
    return writeFileSafely(cachePath, cacheText(hasPath));
}

// An empty list counts as set too: a cache with full paths then yields no entries, because no root
// is left to match.
void ZBControllerScriptCatalog::setScriptFolders(std::vector<std::string> folders)
{
    scriptFolders = std::move(folders);
    scriptFoldersSet = true;
}

// The folders from which a cache with full paths may name scripts: those given to
// setScriptFolders, else the program's and the user's controller folders.
std::vector<std::string> ZBControllerScriptCatalog::trustedFolders() const
{
    if (scriptFoldersSet)
        return scriptFolders;
    return {getProgramFilePath(ZBString("controllers")).toStdString(), getControllersFolder().toStdString()};
}

// Reads a cache and appends its entries behind those already present, so earlier entries keep
// precedence. Returns the number added; a missing file, a failed read or a wrong version gives 0
// and leaves the list as it was.
int32_t ZBControllerScriptCatalog::loadCache(const std::string& cachePath, const std::string& folder)
{
    if (!fileExists(ZBString(cachePath))) {
        CATALOG_LOG("error: load controller scripts: xml file not found");
        return 0;
    }
    std::string version;
    bool hasPath = false;
    std::optional<ScriptPathGuard> guard;
    // Entries are gathered here first, so a read that fails halfway adds nothing to the catalogue.
    std::vector<ZBControllerScriptInfo> read;
    std::string base = folder;
    // Has to run before the first onController, which uses the version, the base folder and the
    // guard set up here.
    const auto onRoot = [&](xmlNodePtr root) {
        version = getXMLPropString(root, "version").toStdString();
        hasPath = getXMLPropBool(root, "has_path");
        // With neither full paths nor a given folder, the scripts are looked for beside the cache
        // file.
        if (!hasPath && base.empty())
            base = withSeparator(ZBString(cachePath).getPath().toStdString());
        // A cache names files the program will run: with full paths only scripts of the controller
        // folders, without them only scripts inside the folder they are joined to.
        guard.emplace(hasPath ? trustedFolders() : std::vector<std::string>{base});
    };
    const auto onController = [&](xmlNodePtr node) {
        // Entries of another version are skipped unread; the mismatch itself is logged once, after
        // the read.
        if (version != kZBProgramVersion)
            return;
        ZBControllerScriptInfo entry;
        entry.name = attribute(node, "name");
        entry.file = attribute(node, "file");
        // An empty name is left empty instead of becoming the bare folder path; the guard refuses
        // it for lack of the ".js" ending.
        if (!hasPath && !entry.file.empty())
            entry.file = base + entry.file;
        // The fallback is the reverse of queryScriptInfo's: here anything but "midi", in any case,
        // becomes HID, a missing attribute included.
        entry.type = equalsIgnoringAsciiCase(attribute(node, "type"), "midi")
                         ? ZBControllerScriptInfo::Midi
                         : ZBControllerScriptInfo::Hid;
        entry.decks = getXMLPropInt(node, "decks");
        // A missing or unusable count becomes 2, the default queryScriptInfo uses when a script
        // gives none.
        if (entry.decks < 1)
            entry.decks = 2;
        for (xmlNodePtr child = node->children; child; child = child->next) {
            // The line breaks and indentation that cacheText writes arrive as text nodes between
            // the elements.
            if (child->type != XML_ELEMENT_NODE)
                continue;
            const char* kind = reinterpret_cast<const char*>(child->name);
            if (std::strcmp(kind, "usb") == 0)
                entry.usbIds.emplace_back(uint32_t(getXMLPropInt(child, "vid")), uint32_t(getXMLPropInt(child, "pid")));
            else if (std::strcmp(kind, "sysex") == 0)
                entry.sysexIds.push_back(attribute(child, "id"));
            else if (std::strcmp(kind, "name") == 0)
                entry.midiNames.emplace_back(attribute(child, "in"),
                                             attribute(child, "out"));
        }
        // Checked after the join, so a relative name cannot climb out: base "/p/c/" with "../x.js"
        // resolves to "/p/x.js", which is outside "/p/c/". Only this entry is dropped; the read
        // continues.
        if (!guard->allows(entry.file)) {
            CATALOG_LOG("error: load controller scripts: script outside the controller folders dropped '%s'",
                        entry.file.c_str());
            return;
        }
        read.push_back(std::move(entry));
    };
    const ZBXMLElementsRead outcome = readXMLElements(cachePath.c_str(), "controllers", "controller",
                                                      {kMaxCacheEntries, kMaxCacheBytes}, onRoot, onController,
                                                      "controller script cache");
    // Whatever was gathered before the failure is discarded with read.
    if (outcome == ZBXMLElementsRead::Failed) {
        CATALOG_LOG("error: load controller scripts: xml file not loaded");
        return 0;
    }
    if (version != kZBProgramVersion) {
        CATALOG_LOG("error: load controller scripts: version not correct (%s)", version.c_str());
        return 0;
    }
    // Unlike isCacheCurrent, which rejects a cut cache, this keeps the entries read before the cap
    // was reached.
    if (outcome == ZBXMLElementsRead::Cut)
        CATALOG_LOG("warning: load controller scripts: '%s' holds more than %zu scripts or %lld bytes; the first %zu "
                    "are used",
                    cachePath.c_str(), kMaxCacheEntries, static_cast<long long>(kMaxCacheBytes), read.size());
    // Only the elements are moved from; read keeps its size, so the count returned below is right.
    entries.insert(entries.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return int32_t(read.size());
}

// Returns the file of the first entry of that type holding exactly this pair of ids, or an empty
// string.
std::string ZBControllerScriptCatalog::findByVidPid(int32_t type, int32_t vendorId, int32_t productId) const
{
    // Ids of zero or below stand for an unknown device. Without this test 0:0 would match a cache
    // element whose ids are missing, since loadCache keeps such pairs.
    if (vendorId <= 0 || productId <= 0)
        return {};
    for (const ZBControllerScriptInfo& entry : entries)
        if (entry.type == type)
            for (const auto& [vid, pid] : entry.usbIds)
                if (vid == uint32_t(vendorId) && pid == uint32_t(productId))
                    return entry.file;
    return {};
}

namespace {

using MidiPortNames = std::pair<std::string, std::string>;   // input, output

// The first entry of the type with a port name on the given side equal to name (ASCII case
// ignored); empty when none has one or the name is empty.
std::string findByMidiPortName(const std::vector<ZBControllerScriptInfo>& entries, int32_t type,
                               const std::string& name, std::string MidiPortNames::*side)
{
    // Entries may hold an empty name on one side, and an empty search text would match the first
    // of them.
    if (name.empty())
        return {};
    for (const ZBControllerScriptInfo& entry : entries)
        if (entry.type == type)
            for (const MidiPortNames& names : entry.midiNames)
                if (equalsIgnoringAsciiCase(names.*side, name))
                    return entry.file;
    return {};
}

}  // namespace

std::string ZBControllerScriptCatalog::findByMidiInName(int32_t type, const std::string& name) const
{
    return findByMidiPortName(entries, type, name, &MidiPortNames::first);
}

std::string ZBControllerScriptCatalog::findByMidiOutName(int32_t type, const std::string& name) const
{
    return findByMidiPortName(entries, type, name, &MidiPortNames::second);
}

// Matches by prefix: an id "ab12" fits the reply "ab1234" but not the shorter "ab1". Case counts
// here, unlike in the name lookups. The first match wins, not the longest, so a short prefix early
// in the list hides a longer one behind it.
std::string ZBControllerScriptCatalog::findBySysExId(int32_t type, const std::string& replyText) const
{
    if (type != ZBControllerScriptInfo::Midi || replyText.empty())
        return {};
    for (const ZBControllerScriptInfo& entry : entries)
        if (entry.type == ZBControllerScriptInfo::Midi)
            for (const std::string& prefix : entry.sysexIds)
                // An empty prefix (possible only in a hand-edited cache) would claim every device.
                if (!prefix.empty() && replyText.compare(0, prefix.size(), prefix) == 0)
                    return entry.file;
    return {};
}

// Both names must match within the same pair. One of them may be empty and then fits only a pair
// that is empty on that side: ("X", "") finds a stored ("X", "") but not ("X", "Y").
std::string ZBControllerScriptCatalog::findByMidiNames(int32_t type, const std::string& inputName,
                                                       const std::string& outputName) const
{
    if (inputName.empty() && outputName.empty())
        return {};
    for (const ZBControllerScriptInfo& entry : entries)
        if (entry.type == type)
            for (const auto& [in, out] : entry.midiNames)
                if (equalsIgnoringAsciiCase(in, inputName) && equalsIgnoringAsciiCase(out, outputName))
                    return entry.file;
    return {};
}

// Compares the path exactly as stored, so it suits the strings the find methods return. When
// nothing matches, entry is left untouched.
bool ZBControllerScriptCatalog::getScriptInfo(const std::string& file, ZBControllerScriptInfo& entry) const
{
    for (const ZBControllerScriptInfo& candidate : entries)
        if (candidate.file == file) {
            entry = candidate;
            return true;
        }
    return false;
}
