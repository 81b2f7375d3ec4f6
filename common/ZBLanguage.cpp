/*
 * Scans a folder for language files, checks and installs them, and loads one into in-memory tables
 * that are read by id. Loading parses and converts the XML without the lock, then moves the
 * finished strings in under the exclusive lock; the string getters take the shared lock and return
 * copies. The folder scan fills a separate list that has no lock and belongs to the GUI thread, so
 * a scan must run before that list's getters have anything to give. Each function that parses a
 * file frees the document on every way out.
 */
#include "common/ZBLanguage.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "common/ZBXMLHelpers.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxPathBytes = 4095;

// The translated strings. Written while a file loads (GUI thread), read by any thread.
struct LanguageTables {
    // Getters hold this shared and loadLanguageFile holds it exclusively, so no reader meets a
    // string while it is being replaced.
    std::shared_mutex lock;
    std::array<ZBString, kZBActionCount> labels;
    std::array<ZBString, kZBActionCount> hints;
    std::array<ZBString, kZBTextIdCount> texts;
};

LanguageTables& tables()
{
    // C++ lets one thread construct a function-local static while others wait, so concurrent first
    // calls share one object. As no destructor runs at exit, a late reader still finds the tables.
    static LanguageTables* instance = new LanguageTables();   // lives until the process ends
    return *instance;
}

// The result of the last folder scan. GUI thread only.
struct LanguageFileList {
    std::array<ZBLanguageFileInfo, kZBMaxLanguageFiles> records;
    int count = 0;
    int defaultIndex = 0;
};

LanguageFileList& fileList()
{
    static LanguageFileList* instance = new LanguageFileList();
    return *instance;
}

const char* asText(const xmlChar* value)
{
    return reinterpret_cast<const char*>(value);
}

// The type is checked before the name because an element's children also include text nodes, such
// as the blanks between tags. A null node gives false, and the comparison is case-sensitive.
bool isNamed(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && std::strcmp(asText(node->name), name) == 0;
}

// The file's UTF-8 path, or false when it is too long for the program's path buffers.
bool utf8Path(const ZBString& path, std::string& utf8)
{
    utf8 = path.toStdString();
    return !utf8.empty() && utf8.size() <= kMaxPathBytes;
}

xmlDocPtr parseFile(const std::string& path)
{
    // The flags keep libxml2 off the network and stop it from reporting errors and warnings
    // itself.
    return readXMLFile(path.c_str(), XML_PARSE_NONET | XML_PARSE_NOWARNING | XML_PARSE_NOERROR, "language file");
}

// The document's root when it is "languagestrings", else null.
xmlNodePtr languageRoot(xmlDocPtr document)
{
    xmlNodePtr root = document ? xmlDocGetRootElement(document) : nullptr;
    return isNamed(root, "languagestrings") ? root : nullptr;
}

// The stored form of a value: at most kZBMaxLanguageValueBytes (never half a character), and
// every backslash-n a carriage return and line feed.
ZBString convertValue(const char* value)
{
    size_t length = std::strlen(value);
    if (length > static_cast<size_t>(kZBMaxLanguageValueBytes)) {
        length = kZBMaxLanguageValueBytes;
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx).
        // If a three-byte character starts at byte 5006, byte 5007 is a continuation, so length
        // falls to 5006 and the whole character goes.
        while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
            --length;
    }
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // Both characters must lie inside the kept length, so a backslash left last by the cut
        // stays a backslash. Two bytes replace two, so the result never outgrows length.
        if (value[i] == '\\' && i + 1 < length && value[i + 1] == 'n') {
            text += "\r\n";
            ++i;
        } else {
            text += value[i];
        }
    }
    return ZBString(text);
}

// The folder's "*.xml" entries that are not folders, by name without regard to case.
std::vector<std::string> listXmlFiles(const std::string& folder)
{
    std::vector<std::string> names;
    ZBFileList* list = nullptr;
    ZBString name;
    bool isFolder = false;
    for (bool more = findFirstFile(ZBString(folder), ZBString("*.xml"), &list, &name, &isFolder); more;
         more = findNextFile(list, &name, &isFolder)) {
        if (!isFolder)
            names.push_back(name.toStdString());
    }
    freeFileList(list);
    return names;
}

} // namespace

bool validateLanguageFile(const ZBString& path, bool deleteIfBad)
{
    std::string file;
    // Leaves before any deletion, so deleteIfBad touches only a file that was found and then
    // failed a check.
    if (!utf8Path(path, file) || !fileExistsA(file.c_str()))
        return false;

    xmlDocPtr document = parseFile(file);
    if (!document) {
        if (deleteIfBad)
            removeFile(file.c_str());
        ZBLOG("lang: xml is bad formed");
        return false;
    }
    xmlNodePtr root = xmlDocGetRootElement(document);
    const char* problem = nullptr;
    if (!root)
        problem = "lang: xml root element does not exist";
    else if (!isNamed(root, "languagestrings"))
        problem = "lang: xml root element is not languagestrings";
    // problem points to a string literal, so it can still be logged after the document is freed.
    if (problem) {
        xmlFreeDoc(document);
        if (deleteIfBad)
            removeFile(file.c_str());
        ZBLOG("%s", problem);
        return false;
    }
    // The attribute has to be read before xmlFreeDoc, which releases root along with the document.
    int32_t version = getXMLPropInt(root, "targetversion");
    xmlFreeDoc(document);
    if (version < kZBOldestLanguageVersion) {
        if (deleteIfBad)
            removeFile(file.c_str());
        ZBLOG("lang: xml targetversion is not correct - oldestCompatibleVer=%d, ver=%d",
              kZBOldestLanguageVersion, version);
        return false;
    }
    return true;
}

int findLanguageFiles(const ZBString& folder, ZBLanguageListControl* listControl)
{
    LanguageFileList& list = fileList();
    list.count = 0;
    list.defaultIndex = 0;
    if (listControl)
        listControl->clear();

    std::string base = folder.toStdString();
    if (base.empty() || base.back() != '/')
        base += '/';

    for (const std::string& name : listXmlFiles(base)) {
        // count grows only for accepted files, so skipped ones use up no slot. The check also
        // keeps the index into records below its size.
        if (list.count == kZBMaxLanguageFiles)
            break;
        std::string path = base + name;
        xmlDocPtr document = parseFile(path);
        xmlNodePtr root = languageRoot(document);
        bool found = false;
        ZBString language = root ? getXMLPropString(root, "language", &found) : ZBString();
        // found is still false when the document or its root was unusable, so this one test covers
        // those cases and a missing language attribute. The file is passed over, not deleted.
        if (!found) {
            freeXMLDoc(document);
            continue;
        }
        // found is reused: from here on it tells whether the file has a locale, which decides the
        // fallback to language below.
        ZBString locale = getXMLPropString(root, "locale", &found);
        int32_t version = getXMLPropInt(root, "targetversion");
        freeXMLDoc(document);
        // Files too old for this program are not offered at all (and never become the default).
        if (version < kZBOldestLanguageVersion)
            continue;

        // Records and list items are added together, so a row in the control has the same index as
        // its record. If the first file is too old and the second is good, the second becomes
        // record 0 and row 0.
        ZBLanguageFileInfo& record = list.records[list.count];
        record.language = language;
        record.locale = found ? locale : language;
        record.path = ZBString(path);
        record.targetVersion = version;
        // With several English files the last one recorded wins; with none, the index stays 0.
        if (language == ZBString("english"))
            list.defaultIndex = list.count;
        if (listControl)
            listControl->append(record.locale + ZBString(" (") + record.language + ZBString(")"));
        ++list.count;
    }
    if (listControl)
        listControl->select(list.defaultIndex);
    return list.count;
}

int getLanguageFileCount()
{
    return fileList().count;
}

ZBString getLanguageFilePath(int n)
{
    const LanguageFileList& list = fileList();
    return (n >= 0 && n < list.count) ? list.records[n].path : ZBString();
}

bool getLanguageFileInfo(int n, ZBLanguageFileInfo& info)
{
    const LanguageFileList& list = fileList();
    if (n < 0 || n >= list.count)
        return false;
    info = list.records[n];
    return true;
}

int getDefaultLanguageFileIndex()
{
    return fileList().defaultIndex;
}

ZBString getUserLanguageFilePath()
{
    return getAppDataFolder() + ZBString(kZBUserLanguageFileName);
}

bool installLanguageFile(const ZBString& source, const ZBString& dataFolder, ZBString* installedPath)
{
    std::string target = dataFolder.isEmpty() ? getAppDataFolder().toStdString() : dataFolder.toStdString();
    if (target.empty() || target.back() != '/')
        target += '/';
    target += kZBUserLanguageFileName;
    std::error_code error;
    // The overload with an error code reports a failed copy through error instead of throwing.
    fs::copy_file(fs::path(source.toStdString()), fs::path(target), fs::copy_options::overwrite_existing, error);
    if (error) {
        ZBLOG("lang: cannot copy '%s' to '%s': %s", source.toStdString().c_str(), target.c_str(),
              error.message().c_str());
        return false;
    }
    // Set only after a successful copy; on failure the caller's string keeps its old value.
    if (installedPath)
        *installedPath = ZBString(target);
    return true;
}

bool loadLanguageFile(const ZBString& path)
{
    std::string file;
    if (!utf8Path(path, file) || !fileExistsA(file.c_str()))
        return false;
    xmlDocPtr document = parseFile(file);
    // Only the root's name is checked here. The targetversion test belongs to validateLanguageFile
    // and is not repeated.
    xmlNodePtr root = languageRoot(document);
    if (!root) {
        freeXMLDoc(document);
        return false;
    }

    // Convert everything first so readers wait only for the stores.
    enum Table { Texts, Labels, Hints };
    struct Entry {
        Table table;
        int32_t id;
        ZBString value;
    };
    std::vector<Entry> entries;
    const int32_t cfg = getActionId("cfg");
    const int32_t cfg2 = getActionId("cfg2");
    // Only direct children of the root are read; unknown elements are skipped, and so are entries
    // lacking either attribute.
    for (xmlNodePtr node = root->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        Table table;
        if (isNamed(node, "string"))
            table = Texts;
        else if (isNamed(node, "label"))
            table = Labels;
        else if (isNamed(node, "hint"))
            table = Hints;
        else
            continue;
        xmlChar* name = xmlGetProp(node, BAD_CAST "action");
        xmlChar* value = xmlGetProp(node, BAD_CAST "value");
        if (name && value) {
            int32_t id = table == Texts ? getTextId(asText(name)) : getActionId(asText(name));
            if (id > 0) {
                entries.push_back({table, id, convertValue(asText(value))});
                // The second settings button shows what the first one does.
                if (id == cfg && table != Texts)
                    entries.push_back({table, cfg2, entries.back().value});
            }
        }
        // xmlGetProp returns allocated copies, so both are released for each element, used or not.
        // Either may be null, which the default xmlFree, being free(), ignores.
        xmlFree(name);
        xmlFree(value);
    }
    freeXMLDoc(document);

    LanguageTables& t = tables();
    std::unique_lock guard(t.lock);
    // Entries are applied in file order, so the last of several for one id wins. The cfg2 copy
    // sits right after its cfg entry: a cfg2 element later in the file replaces it, an earlier one
    // is overwritten.
    for (Entry& entry : entries) {
        switch (entry.table) {
        case Texts: t.texts[entry.id] = std::move(entry.value); break;
        case Labels: t.labels[entry.id] = std::move(entry.value); break;
        case Hints: t.hints[entry.id] = std::move(entry.value); break;
        }
    }
    return true;
}

ZBString getActionLabel(int32_t actionId)
{
    LanguageTables& t = tables();
    std::shared_lock guard(t.lock);
    // The returned string is built before guard is destroyed, so the copy is complete when a
    // loading thread can next change the table. The hint and text getters rely on the same order.
    return (actionId >= 0 && actionId < kZBActionCount) ? t.labels[actionId] : ZBString();
}

ZBString getActionHint(int32_t actionId)
{
    LanguageTables& t = tables();
    std::shared_lock guard(t.lock);
    return (actionId >= 0 && actionId < kZBActionCount) ? t.hints[actionId] : ZBString();
}

ZBString getLanguageText(int32_t textId)
{
    LanguageTables& t = tables();
    std::shared_lock guard(t.lock);
    return (textId >= 0 && textId < kZBTextIdCount) ? t.texts[textId] : ZBString();
}

ZBString languageText(const char* name)
{
    // An unknown name gets a negative id, which getLanguageText turns into an empty string.
    return getLanguageText(getTextId(name));
}

ZBString languageTextOrName(const char* name)
{
    const int32_t id = getTextId(name);
    // Only an unknown name falls back to itself; a known one that has no translation yet still
    // gives an empty string.
    return id >= 0 ? getLanguageText(id) : ZBString(name);
}
