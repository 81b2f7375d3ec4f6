#include "common/ZBXMLHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <string>

#include <libxml/parser.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBNumberText.h"
#include "common/ZBTextUtils.h"

namespace {

// libxml2 must set itself up once before threads parse at the same time; do it while the
// program is still single-threaded.
const bool xmlParserReady = (xmlInitParser(), true);

// Attribute values longer than this are cut (a skin or list never needs more).
constexpr size_t kMaxAttributeBytes = 8191;

const char* asText(const xmlChar* value)
{
    return reinterpret_cast<const char*>(value);
}

// At most kMaxAttributeBytes of a UTF-8 value, never ending in half a character.
ZBString boundedString(const char* value)
{
    size_t length = std::strlen(value);
    if (length <= kMaxAttributeBytes)
        return ZBString(value);
    length = kMaxAttributeBytes;
    while (length > 0 && (static_cast<unsigned char>(value[length]) & 0xC0) == 0x80)
        --length;
    return ZBString(std::string(value, length));
}

bool isTrueWord(const char* value)
{
    return equalsUpperCased(value, "OK") || equalsUpperCased(value, "YES") || equalsUpperCased(value, "Y") ||
           equalsUpperCased(value, "TRUE") || equalsUpperCased(value, "1");
}

// Runs convert over the attribute's value when it exists, else gives missing.
template <typename T, typename Convert>
T withProp(xmlNodePtr node, const char* name, bool* found, T missing, Convert convert)
{
    xmlChar* value = getXMLProp(node, name, found);
    if (!value)
        return missing;
    T result = convert(asText(value));
    xmlFree(value);
    return result;
}

template <typename T, typename Convert>
T withReaderAttr(xmlTextReaderPtr reader, const char* name, bool* found, T missing, Convert convert)
{
    if (found)
        *found = false;
    if (!reader || !name || xmlTextReaderMoveToAttribute(reader, BAD_CAST name) != 1)
        return missing;
    xmlChar* value = xmlTextReaderValue(reader);
    if (!value)
        return missing;
    if (found)
        *found = true;
    T result = convert(asText(value));
    xmlFree(value);
    return result;
}

// Appends piece when it fits before the terminator; false (nothing written) when it does not.
bool appendPiece(char* buffer, size_t bufferSize, size_t& used, const char* piece, size_t length)
{
    if (used + length + 1 > bufferSize)
        return false;
    std::memcpy(buffer + used, piece, length);
    used += length;
    return true;
}

} // namespace

bool openXMLFile(const char* path, const char* rootName, xmlDocPtr* document, xmlNodePtr* node,
                 bool intoChildren, bool showDebugInfo)
{
    if (showDebugInfo)
        ZBLOG("openXMLFile starting (showDebugInfo=true)");
    if (!path || !rootName || !document || !node) {
        if (showDebugInfo)
            ZBLOG("error: params not ok (NULL)");
        return false;
    }
    if (!fileExistsA(path)) {
        if (showDebugInfo)
            ZBLOG("error: file does not exist");
        return false;
    }
    *node = nullptr;
    // A file that does not parse is logged below, in one line naming it: libxml2's own messages
    // would only add its parser's lines to stderr.
    *document = readXMLFile(path, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING, "XML file");
    if (showDebugInfo)
        ZBLOG("xmlParseFile finished");
    if (!*document) {
        ZBLOG("error: XML not parsed successfully '%s'", path);
        return false;
    }
    xmlNodePtr root = xmlDocGetRootElement(*document);
    if (showDebugInfo)
        ZBLOG("xmlDocGetRootElement finished");
    if (!root) {
        ZBLOG("error: XML is empty '%s'", path);
        xmlFreeDoc(*document);
        *document = nullptr;
        return false;
    }
    if (std::strcmp(asText(root->name), rootName) != 0) {
        ZBLOG("error: XML root node is NOT '%s' in '%s'", rootName, path);
        xmlFreeDoc(*document);
        *document = nullptr;
        return false;
    }
    *node = root;
    if (intoChildren) {
        *node = root->children;
        if (showDebugInfo)
            ZBLOG("getting xmlChildrenNode finished");
    }
    if (showDebugInfo)
        ZBLOG("XML parsed OK");
    return true;
}

xmlDocPtr readXMLFile(const char* path, int options, const char* what, int64_t maxBytes)
{
    const int fd = openRegularFile(path, O_RDONLY, what);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || int64_t(info.st_size) > maxBytes) {
        ZBLOG("refused to read %s '%s': %lld bytes is more than %lld", what ? what : "XML file", path,
              (long long)info.st_size, (long long)maxBytes);
        close(fd);
        return nullptr;
    }
    xmlDocPtr document = xmlReadFd(fd, path, nullptr, options);
    close(fd);
    return document;
}

namespace {

bool isElementNamed(xmlTextReaderPtr reader, const char* name)
{
    const xmlChar* nodeName = xmlTextReaderConstName(reader);
    return xmlTextReaderNodeType(reader) == XML_READER_TYPE_ELEMENT && nodeName &&
           std::strcmp(asText(nodeName), name) == 0;
}

// A file's bytes up to a cap, for the reader: past the cap the file seems to end.
struct CappedSource {
    int fd;
    int64_t left;
    bool capped = false;
};

int readCapped(void* context, char* buffer, int length)
{
    auto* source = static_cast<CappedSource*>(context);
    if (source->left == 0) {
        source->capped = true;
        return 0;
    }
    const size_t wanted = size_t(std::min<int64_t>(length, source->left));
    ssize_t got = 0;
    do
        got = read(source->fd, buffer, wanted);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return -1;
    source->left -= got;
    return int(got);
}

// The parser runs ahead of the elements the reader hands out: a read ends at the first element
// found past this much before the byte cap, so that a file of ordinary elements is cut cleanly
// there; the cap itself only stops an element that would run on past it.
int64_t cleanCutBytes(int64_t maxBytes)
{
    constexpr int64_t kParserLead = 64 * 1024;
    return maxBytes - std::min(kParserLead, maxBytes / 2);
}

// Whole or Failed as the reader saw it; the caller turns a failure at the byte cap, past the
// root, into Cut.
ZBXMLElementsRead readElements(xmlTextReaderPtr reader, const char* rootName, const char* elementName,
                               const ZBXMLElementCaps& caps, const std::function<void(xmlNodePtr)>& onRoot,
                               const std::function<void(xmlNodePtr)>& onElement, bool& rootSeen)
{
    const int64_t cutBytes = cleanCutBytes(caps.maxBytes);
    int status = xmlTextReaderRead(reader);
    while (status == 1 && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
        status = xmlTextReaderRead(reader);
    if (status != 1 || !isElementNamed(reader, rootName))
        return ZBXMLElementsRead::Failed;
    rootSeen = true;
    onRoot(xmlTextReaderCurrentNode(reader));
    size_t taken = 0;
    status = xmlTextReaderRead(reader);
    while (status == 1) {
        if (xmlTextReaderDepth(reader) != 1 || xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
            status = xmlTextReaderRead(reader);
            continue;
        }
        if (isElementNamed(reader, elementName)) {
            if (taken == caps.maxElements || xmlTextReaderByteConsumed(reader) > cutBytes)
                return ZBXMLElementsRead::Cut;
            const xmlNodePtr element = xmlTextReaderExpand(reader);
            if (!element)
                return ZBXMLElementsRead::Failed;
            onElement(element);
            ++taken;
        }
        status = xmlTextReaderNext(reader);
    }
    return status == 0 ? ZBXMLElementsRead::Whole : ZBXMLElementsRead::Failed;
}

}  // namespace

ZBXMLElementsRead readXMLElements(const char* path, const char* rootName, const char* elementName,
                                  const ZBXMLElementCaps& caps, const std::function<void(xmlNodePtr)>& onRoot,
                                  const std::function<void(xmlNodePtr)>& onElement, const char* what)
{
    CappedSource source{openRegularFile(path, O_RDONLY, what), caps.maxBytes};
    if (source.fd < 0)
        return ZBXMLElementsRead::Failed;
    xmlTextReaderPtr reader = xmlReaderForIO(readCapped, nullptr, &source, path, nullptr,
                                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ZBXMLElementsRead result = ZBXMLElementsRead::Failed;
    bool rootSeen = false;
    if (reader) {
        result = readElements(reader, rootName, elementName, caps, onRoot, onElement, rootSeen);
        xmlFreeTextReader(reader);
    }
    close(source.fd);
    // An element the byte cap cut is dropped, with any the reader had not handed out yet.
    if (result == ZBXMLElementsRead::Failed && source.capped && rootSeen)
        result = ZBXMLElementsRead::Cut;
    if (result == ZBXMLElementsRead::Failed)
        ZBLOG("error: %s '%s' could not be read as XML", what, path);
    return result;
}

void freeXMLDoc(xmlDocPtr document)
{
    if (document)
        xmlFreeDoc(document);
}

bool createXMLFile(std::ofstream& stream, const ZBString& path)
{
    if (stream.is_open()) {
        stream.setstate(std::ios::failbit);
        return false;
    }
    stream.open(std::filesystem::path(path.toStdString()), std::ios::binary | std::ios::out | std::ios::trunc);
    if (!stream.is_open()) {
        stream.setstate(std::ios::failbit);
        return false;
    }
    stream.imbue(std::locale::classic());
    stream << "\xEF\xBB\xBF" << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n";
    stream.setf(std::ios::fixed, std::ios::floatfield);
    stream.setf(std::ios::showpoint);
    stream.precision(5);
    return true;
}

xmlChar* getXMLProp(xmlNodePtr node, const char* name, bool* found)
{
    if (found)
        *found = false;
    if (!node || !name)
        return nullptr;
    xmlChar* value = xmlGetProp(node, BAD_CAST name);
    if (value && found)
        *found = true;
    return value;
}

ZBString getXMLPropString(xmlNodePtr node, const char* name, bool* found)
{
    return withProp(node, name, found, ZBString(), boundedString);
}

int32_t getXMLPropInt(xmlNodePtr node, const char* name, bool* found)
{
    return withProp(node, name, found, int32_t(-1), parseIntC);
}

double getXMLPropFloat(xmlNodePtr node, const char* name, bool* found)
{
    return withProp(node, name, found, 0.0, [](const char* value) { return parseDoubleC(value); });
}

bool getXMLPropBool(xmlNodePtr node, const char* name, bool* found)
{
    return withProp(node, name, found, false, isTrueWord);
}

int32_t getXMLPropAlignment(xmlNodePtr node, const char* name, bool* found)
{
    return withProp(node, name, found, int32_t(-1), [](const char* value) { return int32_t(parseAlignment(value)); });
}

int32_t getXMLPropFontStyle(xmlNodePtr node, const char* name, bool* found)
{
    return withProp(node, name, found, int32_t(-1), [](const char* value) { return int32_t(parseFontStyle(value)); });
}

void getXMLPropColour(xmlNodePtr node, const char* name, float rgba[4], bool* found)
{
    xmlChar* value = getXMLProp(node, name, found);
    parseColour(reinterpret_cast<const char*>(value), rgba);
    if (value)
        xmlFree(value);
}

ZBString getReaderAttrString(xmlTextReaderPtr reader, const char* name, bool* found)
{
    return withReaderAttr(reader, name, found, ZBString(), boundedString);
}

int32_t getReaderAttrInt(xmlTextReaderPtr reader, const char* name, bool* found)
{
    return withReaderAttr(reader, name, found, int32_t(-1), parseIntC);
}

double getReaderAttrFloat(xmlTextReaderPtr reader, const char* name, bool* found)
{
    return withReaderAttr(reader, name, found, 0.0, [](const char* value) { return parseDoubleC(value); });
}

bool getReaderAttrBool(xmlTextReaderPtr reader, const char* name, bool* found)
{
    return withReaderAttr(reader, name, found, false, isTrueWord);
}

void getReaderAttrColour(xmlTextReaderPtr reader, const char* name, float rgba[4], bool* found)
{
    uint8_t bytes[4] = {0, 0, 0, 255};
    withReaderAttr(reader, name, found, 0, [&bytes](const char* value) {
        parseColourRGBA(value, &bytes[0], &bytes[1], &bytes[2], &bytes[3]);
        return 0;
    });
    for (int i = 0; i < 4; ++i)
        rgba[i] = static_cast<float>(bytes[i]) / 255.0f;
}

int32_t getXMLNodeInt(xmlNodePtr node)
{
    if (!node)
        return 0;
    xmlChar* content = xmlNodeGetContent(node);
    if (!content)
        return 0;
    int32_t value = parseIntC(asText(content));
    xmlFree(content);
    return value;
}

void getXMLNodeString(xmlNodePtr node, ZBString& text)
{
    if (!node)
        return;
    xmlChar* content = xmlNodeGetContent(node);
    if (!content)
        return;
    text = ZBString(asText(content));
    xmlFree(content);
}

bool isXMLNodeTrue(xmlNodePtr node)
{
    return node && node->name && std::strcmp(asText(node->name), "true") == 0;
}

int32_t getPlistNodeType(xmlNodePtr node)
{
    static const struct {
        const char* name;
        int32_t type;
    } kinds[] = {
        {"plist", kZBPlistRoot}, {"key", kZBPlistKey},   {"integer", kZBPlistInteger},
        {"string", kZBPlistString}, {"dict", kZBPlistDict}, {"array", kZBPlistArray},
        {"date", kZBPlistDate},  {"data", kZBPlistData}, {"true", kZBPlistBool},
        {"false", kZBPlistBool}, {"real", kZBPlistReal},
    };
    if (!node || !node->name)
        return kZBPlistOther;
    for (const auto& kind : kinds) {
        if (std::strcmp(asText(node->name), kind.name) == 0)
            return kind.type;
    }
    return kZBPlistOther;
}

size_t escapeXMLText(const char* text, char* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    size_t used = 0;
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*in) {
        unsigned char c = *in;
        // U+FFFE and U+FFFF are not allowed in XML at all.
        if (c == 0xEF && in[1] == 0xBF && (in[2] == 0xBE || in[2] == 0xBF)) {
            in += 3;
            continue;
        }
        const char* piece = nullptr;
        char single[2] = {static_cast<char>(c), 0};
        switch (c) {
        case '\t': piece = "&#x09;"; break;
        case '\n': piece = "&#x0A;"; break;
        case '\r': piece = "&#x0D;"; break;
        case '"': piece = "&quot;"; break;
        case '&': piece = "&amp;"; break;
        case '\'': piece = "&#39;"; break;
        case '<': piece = "&lt;"; break;
        case '>': piece = "&gt;"; break;
        default:
            if (c < 32)
                single[0] = ' ';
            piece = single;
            break;
        }
        if (!appendPiece(buffer, bufferSize, used, piece, std::strlen(piece)))
            break;
        ++in;
    }
    buffer[used] = '\0';
    return used;
}

std::string escapedXMLText(const std::string& text)
{
    std::string buffer(text.size() * 6 + 1, '\0');
    buffer.resize(escapeXMLText(text.c_str(), buffer.data(), buffer.size()));
    return buffer;
}

size_t quoteCSVField(const char* text, char* buffer, size_t bufferSize)
{
    if (!buffer || bufferSize == 0)
        return 0;
    size_t used = 0;
    // Room for the closing quote is kept back so a cut field is still a quoted field.
    size_t room = bufferSize > 1 ? bufferSize - 1 : bufferSize;
    if (appendPiece(buffer, room, used, "\"", 1)) {
        for (const char* in = text ? text : ""; *in; ++in) {
            char c = *in;
            bool fits = c == '"' ? appendPiece(buffer, room, used, "\"\"", 2)
                                 : appendPiece(buffer, room, used, static_cast<unsigned char>(c) < 32 ? " " : in, 1);
            if (!fits)
                break;
        }
        appendPiece(buffer, bufferSize, used, "\"", 1);
    }
    buffer[used] = '\0';
    return used;
}

char* urlEncode(const char* text)
{
    if (!text)
        return nullptr;
    static const char hexDigits[] = "0123456789abcdef";
    char* result = static_cast<char*>(std::malloc(std::strlen(text) * 3 + 1));
    if (!result)
        return nullptr;
    char* out = result;
    for (const unsigned char* in = reinterpret_cast<const unsigned char*>(text); *in; ++in) {
        unsigned char c = *in;
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr("-._:\\~", c) != nullptr;
        if (kept) {
            *out++ = static_cast<char>(c);
        } else if (c == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = hexDigits[c >> 4];
            *out++ = hexDigits[c & 15];
        }
    }
    *out = '\0';
    return result;
}

bool readXMLElementText(xmlTextReaderPtr reader, std::string* name, std::string* text, int depth)
{
    if (xmlTextReaderRead(reader) != 1 || xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT ||
        xmlTextReaderIsEmptyElement(reader) || xmlTextReaderDepth(reader) != depth)
        return false;
    const xmlChar* elementName = xmlTextReaderConstName(reader);
    name->assign(elementName ? reinterpret_cast<const char*>(elementName) : "");
    if (xmlTextReaderRead(reader) != 1)
        return true;
    const int type = xmlTextReaderNodeType(reader);
    if (type == XML_READER_TYPE_END_ELEMENT && xmlTextReaderDepth(reader) == depth)
        return true;  // an element written with no text: already at its end
    if ((type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA) && xmlTextReaderDepth(reader) == depth + 1) {
        const xmlChar* value = xmlTextReaderConstValue(reader);
        text->assign(value ? reinterpret_cast<const char*>(value) : "");
    }
    xmlTextReaderRead(reader);
    return true;
}
