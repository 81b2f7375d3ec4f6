#pragma once

// Pictures for the image tests, made and encoded by wxWidgets' own handlers.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/mstream.h>
#include <wx/palette.h>

using PixelMaker = std::function<std::array<uint8_t, 4>(int x, int y)>;

inline void initTestImageHandlers()
{
    // The handlers go when a test suite shuts the toolkit down: checked every time.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP))
        wxImage::AddHandler(new wxBMPHandler);
}

// A picture whose pixel (x, y) is maker(x, y); with alpha only when asked.
inline wxImage makeImage(int width, int height, const PixelMaker& maker, bool withAlpha)
{
    wxImage image(width, height, false);
    if (withAlpha)
        image.InitAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto rgba = maker(x, y);
            image.SetRGB(x, y, rgba[0], rgba[1], rgba[2]);
            if (withAlpha)
                image.SetAlpha(x, y, rgba[3]);
        }
    return image;
}

inline PixelMaker solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
    return [=](int, int) { return std::array<uint8_t, 4>{r, g, b, a}; };
}

// The GIF writer wants a palette: the colours of the pictures (at most 256), shared by all.
inline wxPalette paletteOf(const std::vector<wxImage>& images)
{
    std::vector<unsigned char> red, green, blue;
    for (const wxImage& image : images) {
        const unsigned char* data = image.GetData();
        for (int i = 0; i < image.GetWidth() * image.GetHeight() && red.size() < 256; ++i) {
            bool known = false;
            for (size_t k = 0; k < red.size() && !known; ++k)
                known = red[k] == data[i * 3] && green[k] == data[i * 3 + 1] && blue[k] == data[i * 3 + 2];
            if (!known) {
                red.push_back(data[i * 3]);
                green.push_back(data[i * 3 + 1]);
                blue.push_back(data[i * 3 + 2]);
            }
        }
    }
    return wxPalette(int(red.size()), red.data(), green.data(), blue.data());
}

inline wxImage withPalette(const wxImage& image, const wxPalette& palette)
{
    wxImage copy = image;
    copy.SetPalette(palette);
    return copy;
}

inline std::string encodeImage(const wxImage& image, wxBitmapType type)
{
    initTestImageHandlers();
    wxMemoryOutputStream out;
    if (!(type == wxBITMAP_TYPE_GIF ? withPalette(image, paletteOf({image})) : image).SaveFile(out, type))
        return {};
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

// An animated GIF of the frames, each at the top left; the first frame gives the animation's
// size. Each frame is written as a GIF of its own with the shared palette, and the image blocks
// are put one after the other (wx's own animation writer wants frames of one size).
inline std::string encodeGif(const std::vector<wxImage>& frames)
{
    const wxPalette palette = paletteOf(frames);
    std::string gif;
    for (const wxImage& frame : frames) {
        initTestImageHandlers();
        wxMemoryOutputStream out;
        if (!withPalette(frame, palette).SaveFile(out, wxBITMAP_TYPE_GIF))
            return {};
        std::string single(out.GetSize(), '\0');
        out.CopyTo(single.data(), single.size());
        if (single.size() < 14 || single.back() != ';')
            return {};
        single.pop_back();   // trailer
        if (gif.empty()) {
            gif = single;
            continue;
        }
        size_t body = 13;
        if (uint8_t(single[10]) & 0x80)
            body += 3u << ((uint8_t(single[10]) & 7) + 1);
        gif += single.substr(body);
    }
    return gif.empty() ? gif : gif + ';';
}

inline std::vector<uint8_t> asBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}
