#pragma once

// Shared pieces of the drop-down, text field, grid and pad tests: a window that numbers menu
// items and records pop-ups, a skin image of coloured regions whose recorded draws can be painted
// into a frame, and ink measurements of a node's uploaded canvas.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/ZBSkin.h"
#include "gui/ZBSkinWindow.h"
#include "tests/common/TempFolder.h"
#include "tests/gui/ImageTestSupport.h"
#include "tests/gui/RecordingRender.h"

using Rgb = std::array<uint8_t, 3>;

// Numbers menu items from 6000 as the render window does, and keeps each pop-up with whether the
// skin lock was held on this thread when it came (it never may be).
class MenuTestWindow : public ZBSkinWindow {
public:
    int32_t getWindowKind() const override { return Main; }
    ZBSkin* getOwnerSkin() const override { return nullptr; }
    void setFullScreenState(int32_t) override {}
    int32_t allocMenuCommandId(ZBMenu*, int32_t) override { return 6000 + allocated++; }
    void popupMenu(wxMenu*, int32_t x, int32_t y) override
    {
        popups.push_back({x, y, skin && skin->isLockedByThisThread()});
    }

    struct Popup {
        int32_t x, y;
        bool underSkinLock;
        bool operator==(const Popup&) const = default;
    };
    ZBSkin* skin = nullptr;
    int32_t allocated = 0;
    std::vector<Popup> popups;
};

// A region of the skin picture and its colour.
struct ColourRegion {
    int x, y, width, height;
    Rgb colour;
};

// A skin without a window (or with the one given) whose main picture (512 x 512, mid grey) holds
// coloured regions, uploaded to a recording context so that nodes draw parts of it.
class PaintedSkin {
public:
    explicit PaintedSkin(std::vector<ColourRegion> paint, ZBSkinWindow* window = nullptr)
        : regions(std::move(paint)), skin(window)
    {
        initTestImageHandlers();
        context = makeRecordingContext();
        const std::string path = folder.write(
            "skin.png", encodeImage(makeImage(kSide, kSide, [this](int x, int y) { return colourAt(x, y); }, false),
                                    wxBITMAP_TYPE_PNG));
        loaded = skin.loadMainTextures(ZBString(path), 1);
        std::lock_guard<std::mutex> guard(skin.getLock());
        loaded = loaded && skin.prepareMainTextures(context.get());
    }

    std::array<uint8_t, 4> colourAt(int x, int y) const
    {
        for (const ColourRegion& region : regions)
            if (x >= region.x && x < region.x + region.width && y >= region.y && y < region.y + region.height)
                return {region.colour[0], region.colour[1], region.colour[2], 255};
        return {128, 128, 128, 255};
    }

    // What the recorded draws of the skin picture show on a black frame of that size: each
    // drawTextureRect of the main texture copies its source rectangle (whole units) unscaled.
    std::vector<Rgb> frame(int width, int height) const
    {
        std::vector<Rgb> pixels(size_t(width) * size_t(height), Rgb{0, 0, 0});
        ZBTexture* main = skin.getMainTexture(1);
        for (const RecordedCall& call : context->calls) {
            if (std::string(call.what) != "drawTextureRect" || call.texture != main)
                continue;
            const int srcX = int(call.value(0)), srcY = int(call.value(1));
            const int w = int(call.value(2)), h = int(call.value(3));
            const int dstX = int(call.value(4)), dstY = int(call.value(5));
            for (int row = 0; row < h; ++row)
                for (int column = 0; column < w; ++column) {
                    const int x = dstX + column, y = dstY + row;
                    if (x < 0 || y < 0 || x >= width || y >= height)
                        continue;
                    const auto c = colourAt(srcX + column, srcY + row);
                    pixels[size_t(y) * size_t(width) + size_t(x)] = {c[0], c[1], c[2]};
                }
        }
        return pixels;
    }

    static constexpr int kSide = 512;
    std::vector<ColourRegion> regions;
    TempFolder folder;
    ZBSkin skin;
    std::shared_ptr<RecordingRenderContext> context;
    bool loaded = false;
};

// The box of a texture's pixels that differ from the background colour by more than 40 in some
// channel, within the columns [left, right); empty (right < 0) when there is none.
struct Ink {
    int left = -1, top = -1, right = -1, bottom = -1;
    int count = 0;
    bool any() const { return count > 0; }
};

inline bool differs(const std::array<uint8_t, 4>& pixel, const Rgb& background)
{
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(pixel[c]) - int(background[c])) > 40)
            return true;
    return false;
}

inline Ink inkOf(const RecordingTexture& texture, const Rgb& background, int left = 0, int right = -1)
{
    Ink ink;
    if (right < 0)
        right = texture.width;
    ink.left = texture.width;
    ink.top = texture.height;
    for (int y = 0; y < texture.height; ++y)
        for (int x = std::max(left, 0); x < std::min(right, texture.width); ++x)
            if (differs(texture.pixel(x, y), background)) {
                ++ink.count;
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
            }
    if (!ink.any())
        ink = Ink{};
    return ink;
}

// The strongest ink colour of a texture's columns [left, right): the pixel farthest from the
// background.
inline Rgb strongestInk(const RecordingTexture& texture, const Rgb& background, int left, int right)
{
    Rgb best = background;
    int bestDistance = -1;
    for (int y = 0; y < texture.height; ++y)
        for (int x = std::max(left, 0); x < std::min(right, texture.width); ++x) {
            const auto p = texture.pixel(x, y);
            int distance = 0;
            for (size_t c = 0; c < 3; ++c)
                distance += std::abs(int(p[c]) - int(background[c]));
            if (distance > bestDistance) {
                bestDistance = distance;
                best = {p[0], p[1], p[2]};
            }
        }
    return best;
}

// Within 40 in every channel: text ink seldom covers a whole pixel.
inline bool near(const Rgb& colour, const Rgb& expected)
{
    for (size_t c = 0; c < 3; ++c)
        if (std::abs(int(colour[c]) - int(expected[c])) > 40)
            return false;
    return true;
}
