// The XML helpers and the attribute map on fuzzed documents: every attribute of every element is
// read through each typed getter (from the tree and from a text reader), copied into an attribute
// map and read back through each of its getters, and its value goes through the text escapers,
// whose results must read back as the value.

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "common/ZBAttributeMap.h"
#include "common/ZBXMLHelpers.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

// The walk visits elements at depths 0 to 63 and stops there, so a deeply nested document cannot
// exhaust the stack through its recursion.
constexpr int kMaxDepth = 64;

// The test is written as a negated conjunction so that NaN fails too: both comparisons are false
// for NaN, while `rgba < 0 || rgba > 1` would let it pass.
bool isInUnitRange(const float rgba[4])
{
    for (int i = 0; i < 4; ++i)
        if (!(rgba[i] >= 0.0f && rgba[i] <= 1.0f))
            return false;
    return true;
}

// The value as an attribute reads it back once escaped: control bytes but tab, line feed and
// carriage return become spaces, U+FFFE and U+FFFF are dropped.
std::string expectedAfterEscaping(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF in UTF-8; masking off the lowest bit of the
        // third byte matches both. A sequence cut short by the end of the value is kept as it is.
        if (c == 0xEF && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xBE) {
            // Two bytes are skipped here and the third by the loop's own increment.
            i += 2;
            continue;
        }
        out.push_back(c < 32 && c != '\t' && c != '\n' && c != '\r' ? ' ' : char(c));
    }
    return out;
}

// Parses the escaped text as a double-quoted attribute. A raw quote, `<` or `&` would break the
// document or change the value, and a literal tab or line feed would come back as a space, so
// those two survive only as character references.
std::string readBackAttribute(const std::string& escaped)
{
    const std::string document = "<a v=\"" + escaped + "\"/>";
    xmlDocPtr doc = xmlReadMemory(document.data(), int(document.size()), "escaped.xml", nullptr, XML_PARSE_NONET);
    FUZZ_CHECK(doc != nullptr, "an escaped value is not well-formed in an attribute");
    // xmlGetProp hands out an allocated copy, which is freed apart from the document; the text is
    // copied into a string before either goes.
    xmlChar* value = xmlGetProp(xmlDocGetRootElement(doc), reinterpret_cast<const xmlChar*>("v"));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    xmlFreeDoc(doc);
    return text;
}

// A bounded writer must stay inside the buffer, terminate, and give a prefix of the whole result.
void checkBounded(const std::vector<char>& buffer, size_t written, const char* what)
{
    // The length is compared first, so the terminator is looked up only inside the buffer.
    FUZZ_CHECK(written < buffer.size() && buffer[written] == '\0', what);
    // An earlier terminator would make strlen shorter than the reported length. The check above
    // has established a terminator within the buffer, which bounds this scan.
    FUZZ_CHECK(std::strlen(buffer.data()) == written, what);
}

// The value must hold no NUL byte, since the writers see it as a C string while the comparisons
// use its whole length; visitElement builds it from a C string.
void checkEscapers(const std::string& value, size_t seed)
{
    // Escaped in full (six bytes per input byte are enough), it must read back as the value.
    std::vector<char> full(value.size() * 6 + 1);
    const size_t fullLength = escapeXMLText(value.c_str(), full.data(), full.size());
    checkBounded(full, fullLength, "escapeXMLText overran or left no terminator");
    const std::string escaped(full.data(), fullLength);
    FUZZ_CHECK(readBackAttribute(escaped) == expectedAfterEscaping(value), "an escaped value reads back changed");
    // Into a smaller buffer: a prefix of the full result.
    std::vector<char> small(1 + seed % (full.size() + 1));
    // The small buffer has 1 to full.size() + 1 bytes. For a 3-byte value full has 19, so seed 25
    // gives 1 + 25 % 20 = 6 bytes, at most five of them text.
    const size_t smallLength = escapeXMLText(value.c_str(), small.data(), small.size());
    checkBounded(small, smallLength, "escapeXMLText overran a small buffer");
    FUZZ_CHECK(escaped.compare(0, smallLength, small.data()) == 0, "a cut escaped value is not a prefix");

    // Room for every byte doubled, two enclosing quotes and the terminator: four quote characters
    // need 8 + 2 + 1 = 11 bytes.
    std::vector<char> csv(value.size() * 2 + 3);
    const size_t csvLength = quoteCSVField(value.c_str(), csv.data(), csv.size());
    checkBounded(csv, csvLength, "quoteCSVField overran");
    // From one byte up to the full size. Only the bounds are checked here, as a cut field is not
    // compared with the whole one.
    std::vector<char> csvSmall(1 + seed % csv.size());
    checkBounded(csvSmall, quoteCSVField(value.c_str(), csvSmall.data(), csvSmall.size()),
                 "quoteCSVField overran a small buffer");

    // URL-encoded text decodes to the value again.
    char* encoded = urlEncode(value.c_str());
    FUZZ_CHECK(encoded != nullptr, "urlEncode gave nothing");
    std::string decoded;
    for (const char* p = encoded; *p; ++p) {
        if (*p == '+') {
            decoded.push_back(' ');
        } else if (*p == '%') {
            // If the text ends right after the percent sign, the first test fails on the
            // terminator and p[2] is never read.
            FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(p[1])) && std::isxdigit(static_cast<unsigned char>(p[2])),
                       "urlEncode wrote a bad escape");
            // Exactly two digits are converted: "%41" gives 0x41, the letter A, and p then moves
            // past both digits.
            decoded.push_back(char(std::strtol(std::string(p + 1, 2).c_str(), nullptr, 16)));
            p += 2;
        } else {
            FUZZ_CHECK(static_cast<unsigned char>(*p) > 32 && static_cast<unsigned char>(*p) < 127,
                       "urlEncode kept a byte that needs escaping");
            decoded.push_back(*p);
        }
    }
    std::free(encoded);
    FUZZ_CHECK(decoded == value, "a URL-encoded value decodes to another text");
}

// The plain typed getters are called only to run their parsing on arbitrary text, so their results
// are dropped. The colour and string getters have properties that hold for any value, and those
// are checked.
void checkMap(ZBAttributeMap& map, const char* name, size_t seed)
{
    map.getBool(name, true);
    map.getInt(name, 7);
    map.getFloat(name, 0.5f);
    float rgba[4];
    // The fallback lies in range itself, so the check below holds whether the text parses as a
    // colour or not.
    const float fallback[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    map.getColour(name, rgba, fallback);
    FUZZ_CHECK(isInUnitRange(rgba), "a colour component lies outside 0..1");
    const std::string whole = map.getStringZB(name, ZBString()).toStdString();
    char buffer[65];
    // The size is 1 to 64 in a buffer of 65, which leaves at least one guard byte. Seed 70 gives
    // size 7, and bytes 7 to 64 must still be 0x7f afterwards.
    const size_t size = 1 + seed % 64;
    std::memset(buffer, 0x7f, sizeof buffer);
    map.getString(name, buffer, size, "fallback");
    // The scan stops at the size, so a missing terminator shows as length == size.
    const size_t length = strnlen(buffer, size);
    FUZZ_CHECK(length < size, "getString left the buffer unterminated");
    FUZZ_CHECK(whole.compare(0, length, buffer) == 0, "getString copied another text");
    for (size_t i = size; i < sizeof buffer; ++i)
        FUZZ_CHECK(buffer[i] == 0x7f, "getString wrote past its size");
    map.getAlignment(name, 1);
    map.getFontStyle(name, 1);
    map.getLayoutAttribute(name, 1);
    map.getLayoutRelation(name, 1);
    map.getStackAxis(name, 1);
    map.getStackDistribution(name, 1);
    map.getStackAlignment(name, 1);
}

// The seed goes up twice for each attribute, so the buffer sizes differ between the map and the
// escapers and from one attribute to the next.
void visitElement(xmlNodePtr node, ZBAttributeMap& map, size_t& seed)
{
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
        const char* name = reinterpret_cast<const char*>(attribute->name);
        bool found = false;
        xmlChar* raw = getXMLProp(node, name, &found);
        FUZZ_CHECK(found && raw, "a present attribute was not found");
        // The value is copied before raw, which the caller owns, is freed.
        const std::string value = reinterpret_cast<const char*>(raw);
        xmlFree(raw);
        const std::string text = getXMLPropString(node, name).toStdString();
        // The string getter may cut a long value, but only at its end and to no more than 8191
        // bytes.
        FUZZ_CHECK(value.compare(0, text.size(), text) == 0 && text.size() <= 8191,
                   "getXMLPropString is not a bounded prefix of the value");
        getXMLPropInt(node, name);
        getXMLPropFloat(node, name);
        getXMLPropBool(node, name);
        getXMLPropAlignment(node, name);
        getXMLPropFontStyle(node, name);

        map.setString(name, value.c_str());
        checkMap(map, name, seed++);
        checkEscapers(value, seed++);
    }
    getXMLNodeInt(node);
    ZBString content;
    getXMLNodeString(node, content);
    isXMLNodeTrue(node);
    getPlistNodeType(node);
}

// Siblings are followed by the loop and children by recursion, so the stack grows with nesting and
// not with the number of elements.
void walk(xmlNodePtr node, int depth, ZBAttributeMap& map, size_t& seed)
{
    for (; node && depth < kMaxDepth; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) {
            visitElement(node, map, seed);
            walk(node->children, depth + 1, map, seed);
        }
    }
}

void readWithTextReader(const uint8_t* data, size_t size)
{
    xmlTextReaderPtr reader = xmlReaderForMemory(reinterpret_cast<const char*>(data), int(size), "fuzz.xml", nullptr,
                                                 XML_PARSE_NONET);
    if (!reader)
        return;
    std::vector<std::string> names;
    // Read returns 1 for a node, 0 at the end and -1 on an error, so a malformed document is still
    // read up to its first error.
    while (xmlTextReaderRead(reader) == 1) {
        if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT)
            continue;
        names.clear();
        if (xmlTextReaderMoveToFirstAttribute(reader) == 1) {
            do {
                // The name belongs to the reader, so it is copied before the getters run.
                names.emplace_back(reinterpret_cast<const char*>(xmlTextReaderConstName(reader)));
            } while (xmlTextReaderMoveToNextAttribute(reader) == 1);
        }
        // Collecting the names leaves the reader on the last attribute; the getters have to start
        // from the element.
        xmlTextReaderMoveToElement(reader);
        for (const std::string& name : names) {
            getReaderAttrString(reader, name.c_str());
            getReaderAttrInt(reader, name.c_str());
            getReaderAttrFloat(reader, name.c_str());
            getReaderAttrBool(reader, name.c_str());
            float rgba[4];
            // The getter must fill all four components whatever the attribute holds, since the
            // check reads them without asking whether it succeeded.
            getReaderAttrColour(reader, name.c_str(), rgba);
            FUZZ_CHECK(isInUnitRange(rgba), "a colour component lies outside 0..1");
        }
        xmlTextReaderMoveToElement(reader);
    }
    xmlFreeTextReader(reader);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Inputs above 1 MiB are skipped, which also keeps the casts of the size to int in range.
    if (size > (1u << 20))
        return 0;
    // The file-opening helper, with the root the document has.
    const std::string path = fuzzsupport::scratchPath("document.xml");
    fuzzsupport::writeFile(path, data, size);
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    // This separate parse supplies the root name, so that openXMLFile can get past its root check;
    // without a root, "skin" stands in.
    xmlDocPtr parsed = xmlReadMemory(reinterpret_cast<const char*>(data), int(size), "fuzz.xml", nullptr, XML_PARSE_NONET);
    const xmlNodePtr root = parsed ? xmlDocGetRootElement(parsed) : nullptr;
    const std::string rootName = root ? reinterpret_cast<const char*>(root->name) : "skin";
    if (openXMLFile(path.c_str(), rootName.c_str(), &document, &node, size % 2 == 0, false)) {
        FUZZ_CHECK(document != nullptr, "openXMLFile succeeded without a document");
        freeXMLDoc(document);
    } else {
        // A failure on a document that has a root must leave the pointer null, because nobody
        // frees it on this path.
        FUZZ_CHECK(root == nullptr || document == nullptr, "openXMLFile failed but left a document");
    }

    if (root) {
        ZBAttributeMap map;
        size_t seed = size;
        walk(root, 0, map, seed);
        map.clear();
    }
    if (parsed)
        xmlFreeDoc(parsed);
    // The reader runs even when the tree parser gave no document, so broken input is covered too.
    readWithTextReader(data, size);
    return 0;
}
