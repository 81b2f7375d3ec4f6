/*
 * Exercises the XML helpers on small documents, built in memory or written to a temporary folder:
 * opening and creating files, reading lists under caps, typed attributes from nodes and from a
 * streaming reader, plist node kinds, and the escaping and encoding of text. Nodes belong to their
 * document, so each test keeps the document alive while it reads and frees it once afterwards.
 * Many checks pin the fallback for missing or malformed input as well as the good result. The
 * locale test changes state of the whole process and must put it back before it can return.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/ZBXMLHelpers.h"
#include "tests/support/CapturedLog.h"
#include "tests/common/TempFolder.h"

namespace {

// Binary mode keeps the byte order mark and line ends as they are on disk. A file that cannot be
// opened gives an empty string.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An element parsed from a one-line document, kept alive with its document.
class Element {
public:
    explicit Element(const std::string& xml)
    {
        // The length is passed explicitly, and malformed text leaves document null, in which case
        // node is null too.
        document = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
        node = document ? xmlDocGetRootElement(document) : nullptr;
    }
    ~Element() { freeXMLDoc(document); }
    // The pointer is owned by the document and is valid only while this Element lives.
    xmlNodePtr get() const { return node; }

private:
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
};

// Relies on escapeXMLText terminating the buffer even for null input, since the result is read as
// a C string. Meant for short cases whose escaped form fits in 255 bytes.
std::string escaped(const char* text)
{
    char buffer[256];
    escapeXMLText(text, buffer, sizeof buffer);
    return buffer;
}

} // namespace

TEST(XMLHelpers, OpenChecksTheRootExactly)
{
    TempFolder temp;
    std::string skin = temp.write("skin.xml", "<?xml version=\"1.0\"?>\n<skin version=\"3\">\n  <button/>\n</skin>\n");
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;

    // The first flag selects what node receives: true gives the first child of the root, false the
    // root itself, as the second call shows. The caller owns the document after a success and
    // frees it.
    ASSERT_TRUE(openXMLFile(skin.c_str(), "skin", &document, &node, true, true));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, XML_TEXT_NODE);   // the white space before <button/>
    EXPECT_STREQ(reinterpret_cast<const char*>(node->next->name), "button");
    freeXMLDoc(document);

    ASSERT_TRUE(openXMLFile(skin.c_str(), "skin", &document, &node, false, false));
    EXPECT_STREQ(reinterpret_cast<const char*>(node->name), "skin");
    freeXMLDoc(document);

    // Cleared first so that the check below shows a refused open hands out no document. The root
    // name is compared by case, so "Skin" does not match "skin".
    document = nullptr;
    EXPECT_FALSE(openXMLFile(skin.c_str(), "Skin", &document, &node, true, false));
    EXPECT_EQ(document, nullptr);
}

TEST(XMLHelpers, OpenRefusesWhatItCannotUse)
{
    TempFolder temp;
    // The closing tag does not match the open button, which is damage the parser cannot accept.
    std::string broken = temp.write("broken.xml", "<skin><button></skin>");
    std::string empty = temp.write("empty.xml", "");
    std::string good = temp.write("good.xml", "<skin/>");
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    // One line of ours names the file; libxml2's own parser messages stay out of the log.
    const std::string log =
        capturedLog([&] { EXPECT_FALSE(openXMLFile(broken.c_str(), "skin", &document, &node, false, false)); });
    EXPECT_TRUE(logContains(log, "error: XML not parsed successfully '" + broken + "'")) << log;
    EXPECT_FALSE(logContains(log, "parser error")) << log;
    EXPECT_FALSE(logContains(log, "mismatch")) << log;
    EXPECT_FALSE(openXMLFile(empty.c_str(), "skin", &document, &node, false, false));
    EXPECT_FALSE(openXMLFile((temp / "missing.xml").c_str(), "skin", &document, &node, false, true));
    EXPECT_FALSE(openXMLFile(nullptr, "skin", &document, &node, false, true));
    // Each of the pointer arguments is left null in turn; with a good file, the null argument is
    // the only reason to refuse.
    EXPECT_FALSE(openXMLFile(good.c_str(), nullptr, &document, &node, false, false));
    EXPECT_FALSE(openXMLFile(good.c_str(), "skin", nullptr, &node, false, false));
    EXPECT_FALSE(openXMLFile(good.c_str(), "skin", &document, nullptr, false, false));
    // A root without children gives a null first child, still a success.
    ASSERT_TRUE(openXMLFile(good.c_str(), "skin", &document, &node, true, false));
    EXPECT_EQ(node, nullptr);
    freeXMLDoc(document);
}

// A list file is read one element at a time up to its caps: what came before a cap is kept, what
// follows it is never read (so damage there goes unseen), and damage before it fails the read.
TEST(XMLHelpers, ListFilesAreReadElementByElementUpToTheirCaps)
{
    // Four elements sit directly under the root, but only the three named "item" count towards the
    // cap: a cap of 3 still reads the whole list. The nested sub element must not disturb the walk
    // to the item after it.
    const std::string three = "<list n=\"3\"><item v=\"a\"/><other v=\"x\"/><item v=\"b\"><sub/></item><item v=\"c\"/></list>";
    // Caps are the number of items, then the number of bytes: ten items and 1 MiB, more than any
    // case using them needs.
    const ZBXMLElementCaps roomy{10, 1 << 20};
    const struct {
        const char* what;
        std::string content;
        ZBXMLElementCaps caps;
        // Whole means the end was reached, and Cut that a cap stopped the read with earlier items
        // kept. With a cap of 2, the third item turns Whole into Cut; with exactly 3 there is no
        // further item, so it stays Whole.
        ZBXMLElementsRead outcome;
        std::string items;   // the v of each item seen, in order (not checked for a failed read)
    } cases[] = {
        {"whole", three, roomy, ZBXMLElementsRead::Whole, "abc"},
        {"exactly the count", three, {3, 1 << 20}, ZBXMLElementsRead::Whole, "abc"},
        {"cut by count", three, {2, 1 << 20}, ZBXMLElementsRead::Cut, "ab"},
        {"damage after the count cap", "<list><item v=\"a\"/><item v=\"b\"/><item", {1, 1 << 20},
         ZBXMLElementsRead::Cut, "a"},
        {"empty root", "<list/>", roomy, ZBXMLElementsRead::Whole, ""},
        {"other root", "<lists><item v=\"a\"/></lists>", roomy, ZBXMLElementsRead::Failed, ""},
        {"damage before the caps", "<list><item v=\"a\"/><item v=", roomy, ZBXMLElementsRead::Failed, ""},
        {"empty file", "", roomy, ZBXMLElementsRead::Failed, ""},
        {"root past the byte cap", "<!--" + std::string(2000, 'x') + "--><list><item v=\"a\"/></list>", {10, 1024},
         ZBXMLElementsRead::Failed, ""},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.write("list.xml", c.content);
        std::string root, items;
        ZBXMLElementsRead outcome = ZBXMLElementsRead::Whole;
        capturedLog([&] {
            // The first callback receives the root element, the second each matching item. Both
            // copy the attribute out at once rather than keep the node.
            outcome = readXMLElements(
                path.c_str(), "list", "item", c.caps,
                [&root](xmlNodePtr node) { root = getXMLPropString(node, "n").toStdString(); },
                [&items](xmlNodePtr node) { items += getXMLPropString(node, "v").toStdString(); }, "test list");
        });
        EXPECT_EQ(int(outcome), int(c.outcome));
        // Items may already have been handed over before the damage was met, so after a failure
        // the collected string has no fixed value.
        if (c.outcome != ZBXMLElementsRead::Failed) {
            EXPECT_EQ(items, c.items);
        }
        // Only this content has the attribute n on its root. It must arrive even when the count
        // cap cuts the list.
        if (c.content == three) {
            EXPECT_EQ(root, "3");
        }
    }
}

// The byte cap: a file of ordinary items is cut cleanly before it, in file order; one item
// running on past it is dropped, and nothing beyond the cap is read.
TEST(XMLHelpers, ListFilesAreReadUpToTheirByteCap)
{
    // 262,144 bytes. The first file is about 1 MB of items of roughly 1,022 bytes; in the second,
    // one item alone holds 600,000 bytes, so both run past the cap.
    constexpr int64_t kMaxBytes = 256 * 1024;
    const std::string padding(1000, 'x');
    std::string many = "<list>";
    for (int i = 0; i < 1000; ++i)
        many += "<item v=\"" + std::to_string(i) + "\" pad=\"" + padding + "\"/>\n";
    many += "</list>";
    std::string giant = "<list><item v=\"0\"/><item v=\"1\">";
    for (int i = 0; i < 100000; ++i)
        giant += "<sub/>";
    giant += "</item></list>";

    TempFolder folder;
    for (const std::string* content : {&many, &giant}) {
        SCOPED_TRACE(content == &many ? "many items" : "one item past the cap");
        const std::string path = folder.write("list.xml", *content);
        std::vector<int> seen;
        ZBXMLElementsRead outcome = ZBXMLElementsRead::Whole;
        capturedLog([&] {
            // The item cap of 100,000 is far above what either file holds, leaving the byte cap as
            // the only reason for a cut.
            outcome = readXMLElements(path.c_str(), "list", "item", {100000, kMaxBytes}, [](xmlNodePtr) {},
                                      [&seen](xmlNodePtr node) { seen.push_back(getXMLPropInt(node, "v")); },
                                      "test list");
        });
        EXPECT_EQ(int(outcome), int(ZBXMLElementsRead::Cut));
        if (content == &many) {
            // About a kilobyte an item: the clean cut lies 64 KiB before the cap.
            EXPECT_GT(seen.size(), 150u);
            // A clean cut at 192 KiB leaves about 192 items. Some 256 would fit in the full 256
            // KiB, so fewer than that shows the read stopped early.
            EXPECT_LT(seen.size(), 256u);
        } else {
            // Item 0 may be delivered, but item 1 crosses the cap before it closes and must never
            // reach the callback.
            EXPECT_LE(seen.size(), 1u);
        }
        // Values equal to their index prove file order with no item skipped or repeated.
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], int(i));
    }
}

TEST(XMLHelpers, TypedAttributes)
{
    Element e("<e i='12abc' neg='-7' f='2.75' b1='y' b2='ok' b3='Yes' b4='1' b5='on' b6='2'"
              " al='TopRight' fs='bolditalic' bad='sideways' s='d&#233;j&#224; vu'/>");
    // Starts as the opposite of the expected result, so the check fails if the helper does not
    // write it.
    bool found = true;
    // A missing integer reads as -1, which is also a legal value; only the found flag tells the
    // two apart. Missing floats read as 0.0 instead.
    EXPECT_EQ(getXMLPropInt(e.get(), "missing", &found), -1);
    EXPECT_FALSE(found);
    // Leading digits are used and the trailing letters ignored, and the attribute still counts as
    // found.
    EXPECT_EQ(getXMLPropInt(e.get(), "i", &found), 12);
    EXPECT_TRUE(found);
    EXPECT_EQ(getXMLPropInt(e.get(), "neg"), -7);
    EXPECT_DOUBLE_EQ(getXMLPropFloat(e.get(), "f"), 2.75);
    EXPECT_DOUBLE_EQ(getXMLPropFloat(e.get(), "missing", &found), 0.0);
    EXPECT_FALSE(found);
    for (const char* name : {"b1", "b2", "b3", "b4"})
        EXPECT_TRUE(getXMLPropBool(e.get(), name)) << name;
    // Only certain words count as true: "on" and "2" do not, although "ok" and "1" do.
    for (const char* name : {"b5", "b6", "missing"})
        EXPECT_FALSE(getXMLPropBool(e.get(), name)) << name;
    EXPECT_EQ(getXMLPropAlignment(e.get(), "al"), 2);
    // An unrecognised word and a missing attribute both give -1.
    EXPECT_EQ(getXMLPropAlignment(e.get(), "bad"), -1);
    EXPECT_EQ(getXMLPropAlignment(e.get(), "missing"), -1);
    EXPECT_EQ(getXMLPropFontStyle(e.get(), "fs"), 2);
    EXPECT_EQ(getXMLPropFontStyle(e.get(), "missing"), -1);
    EXPECT_EQ(getXMLPropString(e.get(), "s", &found), ZBString(u"d\u00e9j\u00e0 vu"));
    EXPECT_TRUE(found);
    EXPECT_TRUE(getXMLPropString(e.get(), "missing", &found).isEmpty());
    EXPECT_FALSE(found);
    EXPECT_EQ(getXMLProp(e.get(), "missing"), nullptr);
    EXPECT_EQ(getXMLPropInt(nullptr, "i"), -1);
}

TEST(XMLHelpers, LongValuesAreCutOnACharacterBoundary)
{
    // 8,190 ASCII bytes followed by two-byte characters: the cut may not split one.
    std::string value(8190, 'a');
    for (int i = 0; i < 10; ++i)
        value += "\xC3\xA9";
    Element e("<e v='" + value + "'/>");
    ZBString text = getXMLPropString(e.get(), "v");
    // One more byte would still fit, as the 8,191 byte value below shows, but the next character
    // needs two, so the text ends at 8,190.
    EXPECT_EQ(text.length(), 8190);
    std::string utf8 = text.toStdString();
    EXPECT_EQ(utf8, std::string(8190, 'a'));

    Element shortOne("<e v='" + std::string(8191, 'b') + "'/>");
    EXPECT_EQ(getXMLPropString(shortOne.get(), "v").length(), 8191);
}

TEST(XMLHelpers, NumbersIgnoreADecimalCommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text this pointer
    // refers to. Passing null only queries the locale.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // In a German locale the decimal sign is a comma, so a parser following it would stop at the
    // point and read 1.5 as 1.
    Element e("<e f='1.5' g='-0.25e1'/>");
    double f = getXMLPropFloat(e.get(), "f");
    double g = getXMLPropFloat(e.get(), "g");

    TempFolder temp;
    std::ofstream out;
    bool created = createXMLFile(out, ZBString((temp / "numbers.xml").c_str()));
    if (created) {
        // The stream comes back set to five fixed decimals: 0.5 is written as 0.50000 and
        // 1234567.0 without an exponent or grouping, while the integer 3 is unaffected.
        out << 0.5 << ' ' << 1234567.0 << ' ' << 3;
        out.close();
    }
    // Restored before any assertion, since a failing ASSERT returns from the test and would leave
    // the German locale to the tests that follow.
    std::setlocale(LC_ALL, previous.c_str());

    EXPECT_DOUBLE_EQ(f, 1.5);
    EXPECT_DOUBLE_EQ(g, -2.5);
    ASSERT_TRUE(created);
    std::string written = readAll(temp / "numbers.xml");
    EXPECT_NE(written.find("0.50000 1234567.00000 3"), std::string::npos) << written;
}

TEST(XMLHelpers, CreateWritesTheHeaderOnce)
{
    TempFolder temp;
    std::string path = temp / "out.xml";
    std::ofstream out;
    ASSERT_TRUE(createXMLFile(out, ZBString(path.c_str())));
    out << "<list/>\n";
    // The refusal sets the fail state of the stream but must neither truncate the file nor write a
    // second header.
    EXPECT_FALSE(createXMLFile(out, ZBString(path.c_str())));   // already open
    EXPECT_TRUE(out.fail());
    // Closing still flushes the buffered text although the stream is in its failed state, so the
    // list element reaches the file.
    out.close();
    EXPECT_EQ(readAll(path),
              "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<list/>\n");

    std::ofstream nowhere;
    EXPECT_FALSE(createXMLFile(nowhere, ZBString((temp / "no/such/folder/x.xml").c_str())));
    EXPECT_TRUE(nowhere.fail());

    // What it writes reads back.
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    ASSERT_TRUE(openXMLFile(path.c_str(), "list", &document, &node, false, false));
    freeXMLDoc(document);
}

TEST(XMLHelpers, ReaderAttributes)
{
    std::string xml = "<root><item name='Caf&#233;' n='42' f='0.125' b='TRUE' c='#FF800080' d='#102030'/></root>";
    xmlTextReaderPtr reader = xmlReaderForMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, 0);
    ASSERT_NE(reader, nullptr);
    // Moves the reader onto the item element, because the attribute helpers read from the node it
    // currently stands on. Read returns 1 for each node, so the loop also ends at the end of the
    // input or on an error.
    while (xmlTextReaderRead(reader) == 1) {
        if (xmlStrcmp(xmlTextReaderConstName(reader), BAD_CAST "item") == 0)
            break;
    }
    bool found = false;
    EXPECT_EQ(getReaderAttrString(reader, "name", &found), ZBString(u"Caf\u00e9"));
    EXPECT_TRUE(found);
    EXPECT_EQ(getReaderAttrInt(reader, "n"), 42);
    EXPECT_EQ(getReaderAttrInt(reader, "missing", &found), -1);
    EXPECT_FALSE(found);
    EXPECT_DOUBLE_EQ(getReaderAttrFloat(reader, "f"), 0.125);
    EXPECT_DOUBLE_EQ(getReaderAttrFloat(reader, "missing"), 0.0);
    EXPECT_TRUE(getReaderAttrBool(reader, "b"));
    EXPECT_FALSE(getReaderAttrBool(reader, "missing"));
    float rgba[4];
    // Digits are read as red, green, blue, alpha: FF gives 1.0, 80 gives 128/255, and the last 80
    // is the alpha. With six digits, as in d, alpha becomes 1.0.
    getReaderAttrColour(reader, "c", rgba);
    EXPECT_FLOAT_EQ(rgba[0], 1.0f);
    EXPECT_FLOAT_EQ(rgba[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(rgba[3], 128.0f / 255.0f);
    getReaderAttrColour(reader, "d", rgba);
    EXPECT_FLOAT_EQ(rgba[2], 48.0f / 255.0f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    getReaderAttrColour(reader, "missing", rgba, &found);
    EXPECT_FALSE(found);
    // A missing colour still fills the array, with opaque black.
    EXPECT_FLOAT_EQ(rgba[0], 0.0f);
    EXPECT_FLOAT_EQ(rgba[3], 1.0f);
    xmlFreeTextReader(reader);
}

TEST(XMLHelpers, NodeContentAndPlistKinds)
{
    // Written without white space between the elements, because the sibling steps below would
    // otherwise land on text nodes.
    Element e("<plist><integer>123</integer><string>a &amp; b</string><true/><false/><real>1</real>"
              "<key/><dict/><array/><date/><data/><foo/></plist>");
    xmlNodePtr integer = e.get()->children;
    EXPECT_EQ(getXMLNodeInt(integer), 123);
    EXPECT_EQ(getXMLNodeInt(nullptr), 0);
    // Given a value beforehand to show that a null node leaves the output string untouched.
    ZBString text(u"unchanged");
    getXMLNodeString(nullptr, text);
    EXPECT_EQ(text, ZBString(u"unchanged"));
    getXMLNodeString(integer->next, text);
    EXPECT_EQ(text, ZBString(u"a & b"));
    EXPECT_TRUE(isXMLNodeTrue(integer->next->next));
    EXPECT_FALSE(isXMLNodeTrue(integer->next->next->next));
    EXPECT_FALSE(isXMLNodeTrue(nullptr));

    EXPECT_EQ(getPlistNodeType(e.get()), 100);
    // One number per child in document order. The true and false elements share 8, so
    // isXMLNodeTrue is needed to tell them apart; an unknown name such as foo gives 0.
    const int expected[] = {2, 3, 8, 8, 9, 1, 4, 5, 6, 7, 0};
    int i = 0;
    for (xmlNodePtr child = e.get()->children; child; child = child->next, ++i)
        EXPECT_EQ(getPlistNodeType(child), expected[i]) << child->name;
    EXPECT_EQ(i, 11);
    EXPECT_EQ(getPlistNodeType(nullptr), 0);
}

TEST(XMLHelpers, EscapeText)
{
    // Tab and line breaks become character references, which keeps them from being normalised to
    // spaces in an attribute. A form feed turns into a space, and U+FFFE and U+FFFF are dropped,
    // since XML 1.0 allows none of the three. The literals holding those bytes are split because a
    // following b or c would be read as part of the hex escape.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\tb\"c<d", "a&#x09;b&quot;c&lt;d"},
        {"x\fy", "x y"},
        {"line\nfeed\rret", "line&#x0A;feed&#x0D;ret"},
        {"Tom & Jerry's >", "Tom &amp; Jerry&#39;s &gt;"},
        {"a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c", "abc"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xEF\xBF", "\xEF\xBF"},   // an incomplete sequence is copied as it is
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escaped(c.in), c.out) << c.in;
    EXPECT_EQ(escaped(nullptr), "");

    // A small buffer holds whole entities only and stays terminated.
    char small[8];
    std::memset(small, 'x', sizeof small);
    // The result is the length without the terminator: "ab", the four bytes of the entity and "c"
    // make 7, which with the terminator fills all 8 bytes.
    EXPECT_EQ(escapeXMLText("ab<cd", small, sizeof small), 7u);
    EXPECT_STREQ(small, "ab&lt;c");
    // With 4 bytes the entity for the ampersand does not fit after "a". Output stops there instead
    // of going on with "b", which would have fitted.
    EXPECT_EQ(escapeXMLText("a&b", small, 4), 1u);
    EXPECT_STREQ(small, "a");
    // Worst case: six bytes per input byte.
    std::string quotes(100, '"');
    // 100 quotes at six bytes each make 600, plus one for the terminator.
    std::string big(601, 'x');
    EXPECT_EQ(escapeXMLText(quotes.c_str(), big.data(), big.size()), 600u);
}

TEST(XMLHelpers, QuoteCSVField)
{
    char buffer[64];
    // The field is always wrapped in quotes, and a quote inside it is doubled. Tabs and line
    // breaks become spaces, keeping a record on one line.
    quoteCSVField("a\"b", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\"a\"\"b\"");
    quoteCSVField("x\ty\nz", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\"x y z\"");
    quoteCSVField("", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "\"\"");
    // Cut to fit, still closed by a quote.
    char small[6];
    quoteCSVField("abcdefgh", small, sizeof small);
    EXPECT_STREQ(small, "\"abc\"");
}

TEST(XMLHelpers, UrlEncode)
{
    // Encoding works on bytes, so a two-byte UTF-8 character gives two escapes with lower case
    // digits. A space becomes a plus sign, while the colon, backslash and tilde pass through
    // unchanged.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a b/c", "a+b%2fc"},
        {"Az09-._:\\~", "Az09-._:\\~"},
        {"caf\xC3\xA9&x=1", "caf%c3%a9%26x%3d1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char* encoded = urlEncode(c.in);
        ASSERT_NE(encoded, nullptr);
        EXPECT_STREQ(encoded, c.out);
        // The result is a heap block that the caller owns and releases with free; null input gives
        // null, leaving nothing to release.
        std::free(encoded);
    }
    EXPECT_EQ(urlEncode(nullptr), nullptr);
}

TEST(XMLHelpers, ColourAttributes)
{
    Element element("<item a='#FF800080' b='#102030' c='red' d='#12'/>");
    const struct {
        const char* name;
        float red, green, blue, alpha;
        // Tells whether the attribute exists, not whether it is valid: "red" and "#12" count as
        // found although they yield the fallback colour.
        bool found;
    } cases[] = {
        {"a", 1.0f, 128 / 255.0f, 0.0f, 128 / 255.0f, true},
        {"b", 16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1.0f, true},
        {"c", 0, 0, 0, 1, true},   // not a hexadecimal colour: opaque black
        {"d", 0, 0, 0, 1, true},
        {"missing", 0, 0, 0, 1, false},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // Grey is none of the expected colours, so a component the helper leaves unwritten is
        // noticed.
        float rgba[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        // Set to the opposite of the expected answer for the same reason.
        bool found = !one.found;
        getXMLPropColour(element.get(), one.name, rgba, &found);
        EXPECT_EQ(found, one.found);
        EXPECT_FLOAT_EQ(rgba[0], one.red);
        EXPECT_FLOAT_EQ(rgba[1], one.green);
        EXPECT_FLOAT_EQ(rgba[2], one.blue);
        EXPECT_FLOAT_EQ(rgba[3], one.alpha);
    }
}
