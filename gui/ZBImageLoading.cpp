#include "gui/ZBImageLoading.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <wx/gifdecod.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "common/ZBLogging.h"

namespace {

// The handlers are process-wide and go when the toolkit shuts down, so they are checked on
// every call rather than once.
void ensureImageHandlers()
{
    static std::mutex guard;
    std::lock_guard<std::mutex> hold(guard);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    // BMP is otherwise only added when the whole library starts up.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP))
        wxImage::AddHandler(new wxBMPHandler);
}

uint32_t readBE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t readLE16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t readBE32(const uint8_t* p) { return readBE16(p) << 16 | readBE16(p + 2); }
uint32_t readLE32(const uint8_t* p) { return readLE16(p + 2) << 16 | readLE16(p); }

bool probePng(const uint8_t* data, size_t size, ZBImageHeader& header)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 24 || std::memcmp(data, kSignature, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0)
        return false;
    header.width = readBE32(data + 16);
    header.height = readBE32(data + 20);
    return true;
}

// The size sits in the first start-of-frame segment; segments before it are skipped by length.
bool probeJpeg(const uint8_t* data, size_t size, ZBImageHeader& header)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return false;
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {   // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {   // no length follows
            pos += 2;
            continue;
        }
        const bool startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                                  marker != 0xCC;
        if (startOfFrame) {
            if (pos + 9 > size)
                return false;
            header.height = readBE16(data + pos + 5);
            header.width = readBE16(data + pos + 7);
            return true;
        }
        if (marker == 0xDA)   // scan data before any frame header
            return false;
        pos += 2 + readBE16(data + pos + 2);
    }
    return false;
}

bool probeBmp(const uint8_t* data, size_t size, ZBImageHeader& header)
{
    if (size < 26 || data[0] != 'B' || data[1] != 'M')
        return false;
    if (readLE32(data + 14) == 12) {   // the old core header has 16-bit sides
        header.width = readLE16(data + 18);
        header.height = readLE16(data + 20);
        return true;
    }
    const int64_t w = int32_t(readLE32(data + 18));
    const int64_t h = int32_t(readLE32(data + 22));   // negative for top-down rows
    header.width = uint32_t(std::min<int64_t>(w < 0 ? -w : w, UINT32_MAX));
    header.height = uint32_t(std::min<int64_t>(h < 0 ? -h : h, UINT32_MAX));
    return true;
}

// Walks the GIF's blocks: every image block is a frame, and a frame may reach past the logical
// screen, which makes the animation larger.
bool probeGif(const uint8_t* data, size_t size, ZBImageHeader& header)
{
    if (size < 13 || (std::memcmp(data, "GIF87a", 6) != 0 && std::memcmp(data, "GIF89a", 6) != 0))
        return false;
    header.width = readLE16(data + 6);
    header.height = readLE16(data + 8);
    size_t pos = 13;
    if (data[10] & 0x80)
        pos += 3u << ((data[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (pos < size) {
            const uint8_t length = data[pos++];
            if (length == 0)
                return;
            pos += length;
        }
    };
    while (pos < size && header.frames <= kMaxImageFrames) {
        const uint8_t kind = data[pos];
        if (kind == 0x2C) {
            if (pos + 10 > size)
                break;
            const uint32_t right = readLE16(data + pos + 1) + readLE16(data + pos + 5);
            const uint32_t bottom = readLE16(data + pos + 3) + readLE16(data + pos + 7);
            header.width = std::max(header.width, right);
            header.height = std::max(header.height, bottom);
            const uint8_t flags = data[pos + 9];
            pos += 10;
            if (flags & 0x80)
                pos += 3u << ((flags & 7) + 1);
            ++pos;   // code size
            skipSubBlocks();
            ++header.frames;
        } else if (kind == 0x21) {
            pos += 2;
            skipSubBlocks();
        } else {
            break;   // trailer or garbage: the decoder decides
        }
    }
    return true;
}

// False (nothing to be decoded) when the header claims more than a picture may have.
bool headerWithinLimits(const uint8_t* data, size_t size)
{
    const ZBImageHeader header = probeImageHeader(data, size);
    if (!header.recognised)
        return true;   // other formats are checked once decoded
    const uint64_t frameBytes = uint64_t(header.width) * header.height * 4;
    return header.width <= kMaxImageSide && header.height <= kMaxImageSide && header.frames <= kMaxImageFrames &&
           frameBytes * header.frames <= kMaxImageBytes;
}

bool sizeWithinLimits(uint64_t width, uint64_t height, uint64_t frames)
{
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           frames <= kMaxImageFrames && width * height * 4 * frames <= kMaxImageBytes;
}

void logNoImageData(const uint8_t* rgb, const uint8_t* alpha)
{
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "FATAL ERROR: can not get image data src=%lX, srcAlpha=%lX",
                                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rgb)),
                                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(alpha)));
}

struct FrameLayout {
    uint32_t width = 0;          // of the buffer
    uint32_t height = 0;
    bool forceFourChannels = false;
    bool firstHasAlpha = false;
    bool padRows = false;
    bool swapRedBlue = false;
    bool clearMagenta = false;   // GIF frames mark transparent pixels 255, 0, 255
};

// Writes one picture at the top left of its zero-filled buffer; answers the four-channel flag
// of the way it was written (the buffer stays zero when the picture gives no usable data).
uint8_t writeFrame(const wxImage& image, const FrameLayout& layout, uint8_t* out)
{
    const uint32_t sourceWidth = image.IsOk() ? uint32_t(image.GetWidth()) : 0;
    const uint32_t frameWidth = std::min(sourceWidth, layout.width);
    const uint32_t frameHeight = image.IsOk() ? std::min(uint32_t(image.GetHeight()), layout.height) : 0;
    const uint8_t* rgb = image.IsOk() ? image.GetData() : nullptr;
    const uint8_t* alpha = image.IsOk() && image.HasAlpha() ? image.GetAlpha() : nullptr;
    const bool fourChannels = layout.forceFourChannels || layout.firstHasAlpha || sourceWidth < layout.width;
    const int red = layout.swapRedBlue ? 2 : 0;
    const int blue = layout.swapRedBlue ? 0 : 2;

    if (!rgb || (fourChannels && !alpha && !layout.forceFourChannels)) {
        logNoImageData(rgb, alpha);
        return fourChannels ? 1 : 0;
    }
    if (!fourChannels) {
        for (uint32_t row = 0; row < frameHeight; ++row) {
            uint8_t* target = out + size_t(row) * frameWidth * 3;
            std::memcpy(target, rgb + size_t(row) * sourceWidth * 3, size_t(frameWidth) * 3);
            if (layout.swapRedBlue)
                for (uint32_t column = 0; column < frameWidth; ++column)
                    std::swap(target[column * 3], target[column * 3 + 2]);
        }
        return 0;
    }
    const size_t stride = size_t(layout.padRows ? layout.width : frameWidth) * 4;
    for (uint32_t row = 0; row < frameHeight; ++row) {
        uint8_t* target = out + size_t(row) * stride;
        for (uint32_t column = 0; column < frameWidth; ++column, target += 4) {
            const size_t index = size_t(row) * sourceWidth + column;
            const uint8_t* source = rgb + index * 3;
            if (!alpha && layout.clearMagenta && source[0] == 255 && source[1] == 0 && source[2] == 255)
                continue;   // stays 0, 0, 0, 0
            target[red] = source[0];
            target[1] = source[1];
            target[blue] = source[2];
            target[3] = alpha ? alpha[index] : 255;
        }
    }
    return 1;
}

bool readWholeFile(const char* path, std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = length > 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        try {
            bytes.resize(size_t(length));
            ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::fclose(file);
    return ok;
}

bool endsWithGif(const char* path)
{
    const size_t length = std::strlen(path);
    return length >= 3 && strcasecmp(path + length - 3, "gif") == 0;
}

bool decodeStill(const uint8_t* data, size_t size, wxImage& image)
{
    wxMemoryInputStream stream(data, size);
    return image.LoadFile(stream, wxBITMAP_TYPE_ANY) && image.IsOk();
}

}  // namespace

ZBImageHeader probeImageHeader(const uint8_t* data, size_t size)
{
    ZBImageHeader header;
    if (data && (probePng(data, size, header) || probeJpeg(data, size, header) || probeGif(data, size, header) ||
                 probeBmp(data, size, header))) {
        header.recognised = true;
        header.frames = std::max<uint32_t>(header.frames, 1);
    } else {
        header = ZBImageHeader{};
    }
    return header;
}

bool loadImageFromMemory(const uint8_t* data, size_t size, bool forceFourChannels, std::vector<uint8_t>& pixels,
                         uint8_t& fourChannels, uint32_t& width, uint32_t& height, size_t& byteCount,
                         int32_t scaleWidth, int32_t scaleHeight, bool swapRedBlue)
{
    pixels.clear();
    fourChannels = 0;
    width = height = 0;
    byteCount = 0;
    wxLogNull quiet;
    ensureImageHandlers();
    ZBLogging* log = ZBLogging::getInstance();

    const bool resize = scaleWidth != -1 && scaleHeight != -1;
    wxImage image;
    if (!data || size == 0 || !headerWithinLimits(data, size) || !decodeStill(data, size, image) ||
        !sizeWithinLimits(uint64_t(image.GetWidth()), uint64_t(image.GetHeight()), 1) ||
        (resize && !sizeWithinLimits(uint64_t(std::max(scaleWidth, 0)), uint64_t(std::max(scaleHeight, 0)), 1))) {
        log->log(nullptr, 0, nullptr, "- - - [ERROR offline] NOT loaded image from memory stream");
        return false;
    }
    const bool hasAlpha = image.HasAlpha();
    if (resize)
        image.Rescale(scaleWidth, scaleHeight, wxIMAGE_QUALITY_HIGH);

    FrameLayout layout;
    layout.width = uint32_t(image.GetWidth());
    layout.height = uint32_t(image.GetHeight());
    layout.forceFourChannels = forceFourChannels;
    layout.firstHasAlpha = hasAlpha;
    layout.swapRedBlue = swapRedBlue;
    const size_t bytes = size_t(layout.width) * layout.height * 4;
    try {
        pixels.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        log->log(nullptr, 0, nullptr, "* * fatal error * * (can not create imgData)");
        return false;
    }
    width = layout.width;
    height = layout.height;
    byteCount = bytes;
    fourChannels = writeFrame(image, layout, pixels.data());
    return true;
}

bool loadImageFromFile(const char* utf8Path, bool padRows, bool forceFourChannels,
                       std::vector<std::vector<uint8_t>>& frames, int32_t& frameCount, uint8_t& fourChannels,
                       uint32_t& width, uint32_t& height, bool swapRedBlue)
{
    frames.clear();
    frameCount = 0;
    fourChannels = 0;
    width = height = 0;
    wxLogNull quiet;
    ensureImageHandlers();
    ZBLogging* log = ZBLogging::getInstance();
    const char* path = utf8Path ? utf8Path : "";
    auto refuse = [&] {
        log->log(nullptr, 0, nullptr, "- - - [ERROR offline] NOT loaded image '%s'", path);
        return false;
    };

    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes) || !headerWithinLimits(bytes.data(), bytes.size()))
        return refuse();
    wxImage still;
    const bool stillDecoded = decodeStill(bytes.data(), bytes.size(), still);
    wxGIFDecoder decoder;
    bool animated = false;
    if (endsWithGif(path)) {
        wxMemoryInputStream stream(bytes.data(), bytes.size());
        animated = decoder.LoadGIF(stream) == wxGIF_OK && decoder.GetFrameCount() > 0;
    }
    bytes = {};
    if (!animated && !stillDecoded)
        return refuse();

    FrameLayout layout;
    uint32_t count = 1;
    wxImage frame;
    if (animated) {
        count = decoder.GetFrameCount();
        layout.width = uint32_t(std::max(decoder.GetAnimationSize().GetWidth(), 0));
        layout.height = uint32_t(std::max(decoder.GetAnimationSize().GetHeight(), 0));
        layout.firstHasAlpha = decoder.ConvertToImage(0, &frame) && frame.HasAlpha();
    } else {
        layout.width = uint32_t(still.GetWidth());
        layout.height = uint32_t(still.GetHeight());
        layout.firstHasAlpha = still.HasAlpha();
    }
    if (!sizeWithinLimits(layout.width, layout.height, count))
        return refuse();
    layout.forceFourChannels = forceFourChannels;
    layout.padRows = padRows;
    layout.swapRedBlue = swapRedBlue;
    layout.clearMagenta = animated && !layout.firstHasAlpha;

    const size_t frameBytes = size_t(layout.width) * layout.height * 4;
    try {
        frames.resize(std::max<size_t>(2, count));
    } catch (const std::bad_alloc&) {
        log->log(nullptr, 0, nullptr, "* * fatal error * * (can not create imgData)");
        return false;
    }
    for (uint32_t index = 0; index < count; ++index) {
        try {
            frames[index].assign(frameBytes, 0);
        } catch (const std::bad_alloc&) {
            log->log(nullptr, 0, nullptr, "* * fatal error * * (can not create imgData %d)", int(index));
            frames.clear();
            fourChannels = 0;
            return false;
        }
        if (animated && index > 0 && !decoder.ConvertToImage(index, &frame))
            frame = wxImage();
        fourChannels = writeFrame(animated ? frame : still, layout, frames[index].data());
    }
    frameCount = int32_t(count);
    width = layout.width;
    height = layout.height;
    return true;
}
