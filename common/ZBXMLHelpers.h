#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include "common/ZBString.h"

// Small helpers over libxml2 shared by every reader and writer of the program's XML files
// (skins, preferences, lists, language files, the library). All narrow text is UTF-8; numbers
// are read independently of the process locale. Stateless; any thread, one document per thread.

// --- Opening and creating documents ---------------------------------------------------------------

// Parses path and checks that its root element is named rootName (exactly). On success *document
// holds the document (free it with freeXMLDoc) and *node the root, or the root's first child when
// intoChildren is set (which may be a white-space text node, or null). On failure there is no
// document to free. showDebugInfo logs every step.
bool openXMLFile(const char* path, const char* rootName, xmlDocPtr* document, xmlNodePtr* node,
                 bool intoChildren, bool showDebugInfo);
// More than any of the program's own XML files holds; a parsed tree costs several times its file.
inline constexpr int64_t kMaxXMLFileBytes = int64_t(64) << 20;
// Parses the regular file at path with libxml2's options (a named pipe or device is refused and
// logged, see openRegularFile); null when it cannot be opened or parsed, or holds more than
// maxBytes (logged). what names the use in the log line.
xmlDocPtr readXMLFile(const char* path, int options, const char* what, int64_t maxBytes = kMaxXMLFileBytes);
void freeXMLDoc(xmlDocPtr document);

// How much of a list file readXMLElements read.
enum class ZBXMLElementsRead {
    Whole,    // the whole file, well-formed
    Cut,      // up to a cap: what followed was not read
    Failed,   // not opened, not the root asked for, or not well-formed before a cap
};
// What a list file may cost: how many elements are taken, and how many of its bytes are read.
struct ZBXMLElementCaps {
    size_t maxElements;
    int64_t maxBytes;
};
// Reads the list file at path (a regular file, see openRegularFile) one element at a time, so
// that memory follows the largest element, not the file. onRoot sees the root element named
// rootName with its attributes (its children are not read yet); onElement then sees, in file
// order, each child element of the root named elementName, whole. Both nodes are freed after
// the call. Reading stops before the element beyond caps.maxElements, or before the first
// element that starts within the last 64 KiB (at most half) of caps.maxBytes; no byte past
// caps.maxBytes is read, and an element running on past them is dropped. what names the use
// in log lines.
ZBXMLElementsRead readXMLElements(const char* path, const char* rootName, const char* elementName,
                                  const ZBXMLElementCaps& caps, const std::function<void(xmlNodePtr)>& onRoot,
                                  const std::function<void(xmlNodePtr)>& onElement, const char* what);

// Opens path for writing (truncated) and writes the UTF-8 byte-order mark and the XML header
// line; numbers then go out in fixed notation with 5 decimals, whatever the process locale.
// False, with the stream marked failed, when the stream is already open or the file cannot be
// created.
bool createXMLFile(std::ofstream& stream, const ZBString& path);

// --- Attributes of an element node -----------------------------------------------------------------
// found, when given, is set to false first and to true when the attribute exists.

// The raw value (free it with xmlFree), or null when missing.
xmlChar* getXMLProp(xmlNodePtr node, const char* name, bool* found = nullptr);
// At most the first 8,191 bytes of the value (cut on a character boundary); empty when missing.
ZBString getXMLPropString(xmlNodePtr node, const char* name, bool* found = nullptr);
int32_t getXMLPropInt(xmlNodePtr node, const char* name, bool* found = nullptr);      // -1 missing
double getXMLPropFloat(xmlNodePtr node, const char* name, bool* found = nullptr);     // 0 missing
// True for "OK", "YES", "Y", "TRUE" and "1" in any case; false when missing.
bool getXMLPropBool(xmlNodePtr node, const char* name, bool* found = nullptr);
int32_t getXMLPropAlignment(xmlNodePtr node, const char* name, bool* found = nullptr); // -1 missing
int32_t getXMLPropFontStyle(xmlNodePtr node, const char* name, bool* found = nullptr); // -1 missing
// Red, green, blue, alpha in 0..1 from "#RRGGBB" or "#RRGGBBAA" (alpha 1 without the AA pair);
// opaque black when missing or in any other form.
void getXMLPropColour(xmlNodePtr node, const char* name, float rgba[4], bool* found = nullptr);

// --- Attributes at the current node of a text reader ------------------------------------------------
// Each moves the reader to the named attribute and reads its value.

ZBString getReaderAttrString(xmlTextReaderPtr reader, const char* name, bool* found = nullptr);
int32_t getReaderAttrInt(xmlTextReaderPtr reader, const char* name, bool* found = nullptr);
double getReaderAttrFloat(xmlTextReaderPtr reader, const char* name, bool* found = nullptr);
bool getReaderAttrBool(xmlTextReaderPtr reader, const char* name, bool* found = nullptr);
// Red, green, blue, alpha in 0..1 from "#RRGGBB" or "#RRGGBBAA" (alpha 1 without the AA pair);
// opaque black when missing or in any other form.
void getReaderAttrColour(xmlTextReaderPtr reader, const char* name, float rgba[4], bool* found = nullptr);

// Reads the next node, which must be a start element with content at depth (else false, with the
// reader on that node), and gives its name; then reads its text when the next node is text one
// level deeper, replacing *text (an element without text leaves *text as it was), and moves on
// to the element's end. True when an element was read.
bool readXMLElementText(xmlTextReaderPtr reader, std::string* name, std::string* text, int depth);

// --- Element content and names ----------------------------------------------------------------------

// The node's text content read as a decimal integer; 0 when the node is null or empty.
int32_t getXMLNodeInt(xmlNodePtr node);
// The node's text content; text is left unchanged when the node is null or has no content.
void getXMLNodeString(xmlNodePtr node, ZBString& text);
// True when the node exists and is named "true".
bool isXMLNodeTrue(xmlNodePtr node);

// Kinds of property-list elements, by element name.
enum ZBPlistNodeType : int32_t {
    kZBPlistOther = 0,
    kZBPlistKey = 1,
    kZBPlistInteger = 2,
    kZBPlistString = 3,
    kZBPlistDict = 4,
    kZBPlistArray = 5,
    kZBPlistDate = 6,
    kZBPlistData = 7,
    kZBPlistBool = 8,   // "true" or "false"
    kZBPlistReal = 9,
    kZBPlistRoot = 100, // "plist"
};
int32_t getPlistNodeType(xmlNodePtr node);

// --- Text helpers -----------------------------------------------------------------------------------
// The buffer variants always zero-terminate and never write beyond bufferSize bytes; when the
// result does not fit it is cut before the first byte or entity that would not fit. They return
// the length written (without the terminator). A null text counts as empty.

// Escaped for an XML attribute or element: tab, line feed and carriage return as character
// references, the other control bytes as a space, & " ' < > as entities, U+FFFE and U+FFFF
// dropped. Six bytes per input byte are enough in the worst case.
size_t escapeXMLText(const char* text, char* buffer, size_t bufferSize);
// The whole text escaped as escapeXMLText does, however long it is.
std::string escapedXMLText(const std::string& text);
// The text between double quotes, every double quote doubled and every byte below 32 a space.
size_t quoteCSVField(const char* text, char* buffer, size_t bufferSize);
// Letters, digits and - . _ : \ ~ kept, a space as "+", every other byte as "%xx" (lower-case
// hexadecimal). The result comes from malloc; the caller frees it. Null for a null text.
char* urlEncode(const char* text);
