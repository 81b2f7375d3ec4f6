#include "gui/ZBImageLoading.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <gif_lib.h>
#include <wx/image.h>
#include <wx/imagbmp.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBTextUtils.h"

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

namespace {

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

bool isGifData(const uint8_t* data, size_t size) { return size >= 6 && std::memcmp(data, "GIF8", 4) == 0; }

bool isJpegData(const uint8_t* data, size_t size) { return size >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

uint64_t ceilDiv(uint64_t value, uint64_t divisor) { return (value + divisor - 1) / divisor; }

// How a picture that passed its header check is decoded.
struct DecodePlan {
    bool gif = false;
    wxBitmapType type = wxBITMAP_TYPE_INVALID;   // the toolkit's handler for the other formats
    uint32_t jpegScale = 1;   // 1, 2, 4 or 8: the JPEG decoder scales down by it
    uint32_t width = 0;       // size as decoded (after the scale)
    uint32_t height = 0;
    // The use's limits narrowed to what the header claims: the decoder must keep to both.
    ZBImageLimits limits;
};

// Reads the size from the header and checks it against the use's limits before anything is
// decoded; frames counts the GIF frames that will be decoded. False, with the reason logged,
// when the picture must not be decoded.
bool planDecode(const uint8_t* data, size_t size, const ZBImageLimits& limits, bool allFrames, const char* name,
                DecodePlan& plan)
{
    ZBLogging* log = ZBLogging::getInstance();
    const ZBImageHeader header = probeImageHeader(data, size);
    if (!header.recognised) {
        log->log(nullptr, 0, nullptr, "image '%s': no PNG, JPEG, GIF or BMP header with a size, not decoded", name);
        return false;
    }
    plan.gif = isGifData(data, size);
    plan.type = isJpegData(data, size) ? wxBITMAP_TYPE_JPEG
                : data[0] == 'B'        ? wxBITMAP_TYPE_BMP
                                        : wxBITMAP_TYPE_PNG;
    const uint64_t frames = allFrames ? header.frames : 1;
    uint64_t width = header.width;
    uint64_t height = header.height;
    const auto fits = [&](uint64_t w, uint64_t h) {
        return w <= limits.maxWidth && h <= limits.maxHeight && w * h * frames <= limits.maxPixels;
    };
    if (!fits(width, height) && limits.scaleDownOnDecode && isJpegData(data, size)) {
        for (uint32_t scale = 2; scale <= 8 && plan.jpegScale == 1; scale *= 2)
            if (fits(ceilDiv(width, scale), ceilDiv(height, scale)))
                plan.jpegScale = scale;
        if (plan.jpegScale > 1) {
            width = ceilDiv(width, plan.jpegScale);
            height = ceilDiv(height, plan.jpegScale);
        }
    }
    if (frames > limits.maxFrames || !fits(width, height)) {
        log->log(nullptr, 0, nullptr,
                 "image '%s' claims %u x %u pixels in %u frames: more than allowed here (%u x %u, %llu pixels, "
                 "%u frames), not decoded",
                 name, header.width, header.height, header.frames, limits.maxWidth, limits.maxHeight,
                 static_cast<unsigned long long>(limits.maxPixels), limits.maxFrames);
        return false;
    }
    plan.width = uint32_t(width);
    plan.height = uint32_t(height);
    plan.limits = limits;
    plan.limits.maxWidth = std::min(limits.maxWidth, plan.width);
    plan.limits.maxHeight = std::min(limits.maxHeight, plan.height);
    plan.limits.maxFrames = std::min<uint64_t>(limits.maxFrames, frames);
    return true;
}

bool sizeWithinLimits(uint64_t width, uint64_t height, uint64_t frames, const ZBImageLimits& limits)
{
    return width >= 1 && height >= 1 && width <= limits.maxWidth && height <= limits.maxHeight &&
           frames <= limits.maxFrames && width * height * frames <= limits.maxPixels;
}

void logNoImageData(const uint8_t* rgb, const uint8_t* alpha)
{
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "FATAL ERROR: can not get image data src=%lX, srcAlpha=%lX",
                                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(rgb)),
                                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(alpha)));
}

// Decoded pixels of one picture or frame: rows of R, G, B, and an alpha plane when it has one.
struct SourcePicture {
    const uint8_t* rgb = nullptr;
    const uint8_t* alpha = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

SourcePicture sourceOf(const wxImage& image)
{
    SourcePicture source;
    if (!image.IsOk())
        return source;
    source.rgb = image.GetData();
    source.alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    source.width = uint32_t(image.GetWidth());
    source.height = uint32_t(image.GetHeight());
    return source;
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
uint8_t writeFrame(const SourcePicture& source, const FrameLayout& layout, uint8_t* out)
{
    const uint32_t frameWidth = std::min(source.width, layout.width);
    const uint32_t frameHeight = source.rgb ? std::min(source.height, layout.height) : 0;
    const uint8_t* rgb = source.rgb;
    const uint8_t* alpha = source.alpha;
    const bool fourChannels = layout.forceFourChannels || layout.firstHasAlpha || source.width < layout.width;
    const int red = layout.swapRedBlue ? 2 : 0;
    const int blue = layout.swapRedBlue ? 0 : 2;

    if (!rgb || (fourChannels && !alpha && !layout.forceFourChannels)) {
        logNoImageData(rgb, alpha);
        return fourChannels ? 1 : 0;
    }
    if (!fourChannels) {
        for (uint32_t row = 0; row < frameHeight; ++row) {
            uint8_t* target = out + size_t(row) * frameWidth * 3;
            std::memcpy(target, rgb + size_t(row) * source.width * 3, size_t(frameWidth) * 3);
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
            const size_t index = size_t(row) * source.width + column;
            const uint8_t* pixel = rgb + index * 3;
            if (!alpha && layout.clearMagenta && pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 255)
                continue;   // stays 0, 0, 0, 0
            target[red] = pixel[0];
            target[1] = pixel[1];
            target[blue] = pixel[2];
            target[3] = alpha ? alpha[index] : 255;
        }
    }
    return 1;
}

// --- GIF -------------------------------------------------------------------------------------------

struct GifInput {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* target, int count)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    const size_t n = std::min(size_t(std::max(count, 0)), input->size - input->position);
    std::memcpy(target, input->data + input->position, n);
    input->position += n;
    return int(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Called with each decoded frame and the size of the whole animation (known from the first
// frame on); false stops decoding.
using GifFrameSink = std::function<bool(const SourcePicture& frame, uint32_t animationWidth, uint32_t animationHeight)>;

// Decodes the frames one by one, each on its own (no disposal or blending), the way the
// program has always shown GIF frames: its transparent pixels as 255, 0, 255 and an opaque
// pixel of exactly that colour as 255, 0, 254, no alpha. Every frame's size and the count are
// checked before its pixels are read. Returns the number of frames handed to the sink; a frame
// that cannot be read ends the animation there.
uint32_t decodeGifFrames(const uint8_t* data, size_t size, const ZBImageLimits& limits, bool firstOnly,
                         const GifFrameSink& sink)
{
    GifInput input{data, size};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, readGifBytes, &error));
    if (!gif)
        return 0;
    uint32_t animationWidth = uint32_t(std::max(gif->SWidth, 0));
    uint32_t animationHeight = uint32_t(std::max(gif->SHeight, 0));
    uint32_t delivered = 0;
    int transparent = -1;   // from the graphic control block before the next image
    std::vector<GifPixelType> line;
    std::vector<uint8_t> rgb;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return delivered;
        if (record == TERMINATE_RECORD_TYPE)
            return delivered;
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                return delivered;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                transparent = (block[1] & 1) ? block[4] : -1;
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    return delivered;
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            return delivered;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return delivered;
        const GifImageDesc& desc = gif->Image;
        const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        const uint32_t width = uint32_t(std::max(desc.Width, 0));
        const uint32_t height = uint32_t(std::max(desc.Height, 0));
        if (delivered == 0) {
            // Some files give a screen smaller than their first frame: the frame wins.
            animationWidth = std::max(animationWidth, width);
            animationHeight = std::max(animationHeight, height);
        }
        if (!colours || !colours->Colors || width == 0 || height == 0 || delivered >= limits.maxFrames ||
            !sizeWithinLimits(width, height, 1, limits) ||
            !sizeWithinLimits(animationWidth, animationHeight, uint64_t(delivered) + 1, limits))
            return delivered;
        try {
            line.resize(width);
            rgb.assign(size_t(width) * height * 3, 0);
        } catch (const std::bad_alloc&) {
            return delivered;
        }
        // Interlaced rows come in four passes.
        static const uint32_t kStart[4] = {0, 4, 2, 1};
        static const uint32_t kStep[4] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const uint32_t first = desc.Interlace ? kStart[pass] : 0;
            const uint32_t step = desc.Interlace ? kStep[pass] : 1;
            for (uint32_t row = first; row < height; row += step) {
                if (DGifGetLine(gif.get(), line.data(), int(width)) == GIF_ERROR)
                    return delivered;
                uint8_t* target = rgb.data() + size_t(row) * width * 3;
                for (uint32_t column = 0; column < width; ++column, target += 3) {
                    const int index = line[column];
                    if (index == transparent) {
                        target[0] = 255, target[1] = 0, target[2] = 255;
                        continue;
                    }
                    if (index >= colours->ColorCount)
                        continue;   // no such colour: black
                    const GifColorType& colour = colours->Colors[index];
                    target[0] = colour.Red;
                    target[1] = colour.Green;
                    target[2] = colour.Blue == 255 && colour.Red == 255 && colour.Green == 0 ? 254 : colour.Blue;
                }
            }
        }
        transparent = -1;
        SourcePicture frame;
        frame.rgb = rgb.data();
        frame.width = width;
        frame.height = height;
        if (!sink(frame, animationWidth, animationHeight))
            return delivered;
        ++delivered;
        if (firstOnly)
            return delivered;
    }
}

// The first frame of a GIF as a still picture of that frame's own size.
bool decodeGifStill(const uint8_t* data, size_t size, const ZBImageLimits& limits, wxImage& image)
{
    const uint32_t frames = decodeGifFrames(data, size, limits, true, [&](const SourcePicture& frame, uint32_t, uint32_t) {
        image.Create(int(frame.width), int(frame.height), false);
        if (!image.IsOk())
            return false;
        std::memcpy(image.GetData(), frame.rgb, size_t(frame.width) * frame.height * 3);
        return true;
    });
    return frames == 1 && image.IsOk();
}

// PNG, JPEG and BMP through the toolkit's handlers; a JPEG planned smaller is scaled by its
// decoder (it picks the same power of two that the plan chose).
bool decodeStill(const uint8_t* data, size_t size, const DecodePlan& plan, wxImage& image)
{
    if (plan.gif)
        return decodeGifStill(data, size, plan.limits, image);
    if (plan.jpegScale > 1) {
        image.SetOption(wxIMAGE_OPTION_MAX_WIDTH, int(plan.width));
        image.SetOption(wxIMAGE_OPTION_MAX_HEIGHT, int(plan.height));
    }
    wxMemoryInputStream stream(data, size);
    if (!image.LoadFile(stream, plan.type) || !image.IsOk())
        return false;
    // The decoder must have kept to the header it was checked by.
    return uint32_t(image.GetWidth()) <= plan.width && uint32_t(image.GetHeight()) <= plan.height;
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
                         int32_t scaleWidth, int32_t scaleHeight, bool swapRedBlue, const ZBImageLimits& limits)
{
    pixels.clear();
    fourChannels = 0;
    width = height = 0;
    byteCount = 0;
    wxLogNull quiet;
    ensureImageHandlers();
    ZBLogging* log = ZBLogging::getInstance();

    const bool resize = scaleWidth != -1 && scaleHeight != -1;
    DecodePlan plan;
    wxImage image;
    if (!data || size == 0 || !planDecode(data, size, limits, false, "memory stream", plan) ||
        !decodeStill(data, size, plan, image) ||
        (resize && !sizeWithinLimits(uint64_t(std::max(scaleWidth, 0)), uint64_t(std::max(scaleHeight, 0)), 1,
                                     limits))) {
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
    fourChannels = writeFrame(sourceOf(image), layout, pixels.data());
    return true;
}

bool loadStillPictureFile(const char* utf8Path, wxImage& image, const ZBImageLimits& limits)
{
    wxLogNull quiet;
    ensureImageHandlers();
    const char* path = utf8Path ? utf8Path : "";
    std::string file;
    if (readRegularFile(path, file, kMaxImageFileBytes, "picture") && !file.empty()) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
        DecodePlan plan;
        wxImage decoded;
        if (planDecode(bytes, file.size(), limits, false, path, plan) && decodeStill(bytes, file.size(), plan, decoded)) {
            image = decoded;
            return true;
        }
    }
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "- - - [ERROR offline] NOT loaded image '%s'", path);
    return false;
}

bool loadImageFromFile(const char* utf8Path, bool padRows, bool forceFourChannels,
                       std::vector<std::vector<uint8_t>>& frames, int32_t& frameCount, uint8_t& fourChannels,
                       uint32_t& width, uint32_t& height, bool swapRedBlue, const ZBImageLimits& limits)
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
        frames.clear();
        fourChannels = 0;
        log->log(nullptr, 0, nullptr, "- - - [ERROR offline] NOT loaded image '%s'", path);
        return false;
    };

    std::string file;
    if (!readRegularFile(path, file, kMaxImageFileBytes, "picture") || file.empty())
        return refuse();
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    const bool animated = strEndsWithNoCase(path, "gif") && isGifData(bytes, file.size());
    DecodePlan plan;
    if (!planDecode(bytes, file.size(), limits, animated, path, plan))
        return refuse();

    FrameLayout layout;
    layout.forceFourChannels = forceFourChannels;
    layout.padRows = padRows;
    layout.swapRedBlue = swapRedBlue;
    bool outOfMemory = false;
    // Makes the buffer of the next frame, zero-filled, at the size of the whole picture.
    const auto addFrame = [&]() -> uint8_t* {
        try {
            if (frames.size() < 2)
                frames.resize(2);
            if (size_t(frameCount) >= frames.size())
                frames.emplace_back();
            frames[size_t(frameCount)].assign(size_t(layout.width) * layout.height * 4, 0);
            return frames[size_t(frameCount)].data();
        } catch (const std::bad_alloc&) {
            log->log(nullptr, 0, nullptr, frameCount == 0 ? "* * fatal error * * (can not create imgData)"
                                                          : "* * fatal error * * (can not create imgData %d)",
                     int(frameCount));
            outOfMemory = true;
            return nullptr;
        }
    };

    if (animated) {
        // Transparent pixels arrive as 255, 0, 255 and are cleared; GIF frames carry no alpha.
        layout.clearMagenta = true;
        decodeGifFrames(bytes, file.size(), plan.limits, false,
                        [&](const SourcePicture& frame, uint32_t animationWidth, uint32_t animationHeight) {
                            if (frameCount == 0) {
                                layout.width = animationWidth;
                                layout.height = animationHeight;
                            }
                            uint8_t* target = addFrame();
                            if (!target)
                                return false;
                            fourChannels = writeFrame(frame, layout, target);
                            ++frameCount;
                            return true;
                        });
        if (outOfMemory || frameCount == 0) {
            frameCount = 0;
            return refuse();
        }
    } else {
        wxImage still;
        if (!decodeStill(bytes, file.size(), plan, still))
            return refuse();
        file = std::string();   // the encoded bytes are not needed beside the decoded ones
        layout.width = uint32_t(still.GetWidth());
        layout.height = uint32_t(still.GetHeight());
        layout.firstHasAlpha = still.HasAlpha();
        if (!sizeWithinLimits(layout.width, layout.height, 1, limits))
            return refuse();
        uint8_t* target = addFrame();
        if (!target)
            return refuse();
        fourChannels = writeFrame(sourceOf(still), layout, target);
        frameCount = 1;
    }
    width = layout.width;
    height = layout.height;
    return true;
}
