/*
 * Replaces the parts around a ZBSkin so that tests can load a skin and look at what the loader
 * did. While a RecordingMakers object lives, the node makers hand out recording nodes that keep
 * their attributes, and script bindings are only noted down. SkinFolder writes the XML and a small
 * picture into a temporary folder, and a test passes those paths to a skin built on a
 * FakeSkinWindow, which stores the requests it receives. The makers are set through static calls,
 * so RecordingMakers has to exist before the skin loads and must outlive the loading.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/ZBAttributeMap.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBHintView.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinWindow.h"
#include "tests/common/TempFolder.h"

// A node that keeps the last attribute set it read, so tests see the values the loader handed
// over (scaled texts included).
class RecordingNode : public ZBDrawNode {
public:
    RecordingNode(const ZBNodeMakeArgs& args, int32_t type)
        : ZBDrawNode(args.skin, args.parent, args.scale, args.controlId, args.deck, -1), madeAsType(type)
    {
    }
    void readAttributes(const ZBAttributeMap* attributes) override
    {
        // A null set leaves the last one in place, yet the call is still counted and passed on to
        // the base class.
        if (attributes)
            lastAttributes = *attributes;
        ++readCount;
        ZBDrawNode::readAttributes(attributes);
    }
    std::string attribute(const char* key) const
    {
        // The fallback text lets a test tell an absent attribute from one that is present but
        // empty.
        char buffer[256];
        lastAttributes.getString(key, buffer, sizeof buffer, "<missing>");
        return buffer;
    }

    // The number of the maker that built this node, which shows the element type the loader chose;
    // the root's maker reports 4.
    int32_t madeAsType;
    int32_t readCount = 0;
    ZBAttributeMap lastAttributes;
};

class RecordingHint : public ZBDrawNode, public ZBHintView {
public:
    explicit RecordingHint(const ZBNodeMakeArgs& args)
        : ZBDrawNode(args.skin, args.parent, args.scale, args.controlId, args.deck, -1)
    {
    }
    void showHint(const ZBString& text) override { shown = text; }
    void setFontSize(float size) override { fontSize = size; }
    ZBString shown;
    // Stays at -1 until setFontSize is called, so a test can see that no size was ever handed
    // over.
    float fontSize = -1.0f;
};

class FakeSkinWindow : public ZBSkinWindow {
public:
    explicit FakeSkinWindow(int32_t windowKind = Main, ZBSkin* owner = nullptr)
        : kind(windowKind), ownerSkin(owner)
    {
    }
    int32_t getWindowKind() const override { return kind; }
    ZBSkin* getOwnerSkin() const override { return ownerSkin; }
    void setFullScreenState(int32_t mode) override { fullScreenRequests.push_back(mode); }
    void setCursorKind(int32_t cursor) override { cursorKinds.push_back(cursor); }

    int32_t kind;
    ZBSkin* ownerSkin;
    // Requests are appended and never merged, so a test can check their order and any repeats.
    std::vector<int32_t> fullScreenRequests;
    std::vector<int32_t> cursorKinds;
};

// Registers recording makers for every element type for the length of a test.
class RecordingMakers {
public:
    RecordingMakers()
    {
        // Covers types 1 to 25. The inner lambda copies type, because the loop variable is gone by
        // the time a maker runs.
        for (int32_t type = 1; type < 26; ++type)
            ZBNodeMakers::setMaker(type, [type](const ZBNodeMakeArgs& args) {
                return std::make_unique<RecordingNode>(args, type);
            });
        // This lambda and the script binder hold this, so neither may run after the object is
        // destroyed; the destructor clears them. The callback is kept so that a test can trigger
        // the root's double click itself.
        ZBNodeMakers::setRootMaker([this](const ZBNodeMakeArgs& args, ZBNodeMoveCallback doubleClick) {
            rootDoubleClick = doubleClick;
            return std::make_unique<RecordingNode>(args, 4);
        });
        ZBNodeMakers::setHintMaker(
            [](const ZBNodeMakeArgs& args) { return std::make_unique<RecordingHint>(args); });
        ZBNodeMakers::setScriptBinder(
            [this](ZBDrawNode* node, int32_t type) { boundScripts.emplace_back(node, type); });
    }
    ~RecordingMakers() { ZBNodeMakers::clear(); }

    ZBNodeMoveCallback rootDoubleClick = nullptr;
    // Plain pointers to nodes the skin owns: they dangle as soon as the skin frees or reloads its
    // tree.
    std::vector<std::pair<ZBDrawNode*, int32_t>> boundScripts;
};

// A valid PNG of width × height opaque grey pixels, made with zlib.
inline std::string makePng(uint32_t width, uint32_t height)
{
    // PNG stores numbers with the highest byte first, so 258 becomes 00 00 01 02.
    auto be32 = [](std::string& out, uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(char((value >> shift) & 0xFF));
    };
    // The length counts the data alone, while the checksum covers the type and the data together.
    // A reader rejects the chunk if either is mixed up; IEND has length 0 but still a checksum
    // over its four letters.
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, uint32_t(data.size()));
        std::string typed = std::string(type, 4) + data;
        out += typed;
        be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    be32(header, width);
    be32(header, height);
    // The count of 5 is needed because the text contains zero bytes, where a plain C string would
    // end.
    header += std::string("\x08\x02\x00\x00\x00", 5);   // 8 bits, RGB
    chunk(png, "IHDR", header);
    std::string raw;
    for (uint32_t row = 0; row < height; ++row) {
        // Every row starts with a filter byte, 0 for unfiltered, so a 2 x 2 picture has 2 * (1 +
        // 6) = 14 raw bytes.
        raw.push_back('\0');
        raw.append(width * 3, char(0x80));
    }
    // compressBound gives the largest size the result can take; compress then writes the real size
    // back, and the resize cuts off the unused tail.
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
             reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(packedSize);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", "");
    return png;
}

// A folder with the skin's picture; skins are written into it by the tests.
class SkinFolder {
public:
    SkinFolder() { image = folder.write("skin.png", makePng(2, 2)); }

    // A test that needs two skins side by side gives each its own file name.
    std::string writeSkin(const std::string& xml, const std::string& name = "skin.xml") const
    {
        return folder.write(name, xml);
    }
    // <skin rootAttributes><window action="x">body</window></skin>
    std::string writeWindow(const std::string& rootAttributes, const std::string& body,
                            const std::string& name = "skin.xml") const
    {
        // The attributes and the body are pasted in without escaping, so the caller has to pass
        // well-formed XML.
        return writeSkin("<skin " + rootAttributes + "><window action=\"w\">" + body + "</window></skin>",
                         name);
    }

    TempFolder folder;
    std::string image;
};

// The text a function of the script gets for its body.
inline std::string scriptFunction(const std::string& signature, const std::string& body)
{
    // Only the first line of the body gets the two-space indent; further lines bring their own.
    return "\nfunction " + signature + "\n{\n  " + body + "\n}\n";
}
