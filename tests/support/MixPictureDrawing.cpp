/*
 * Wraps a window's render callback so that event 4 draws a synthetic mix frame, while other events
 * reach the saved callback. drawFrame makes the textures at the first frame that has a context,
 * publishes the output for other readers, then fills, draws and reads back. Event 1 lets the
 * textures go again, and a later frame makes new ones. The callback holds this object's address,
 * so the object must outlive the window's frames.
 */
#include "tests/support/MixPictureDrawing.h"

#include <algorithm>

#include "gui/ZBRenderContext.h"
#include "gui/ZBTexture.h"
#include "opengl_directx/ZBVideoFrameServices.h"
#include "opengl_directx/ZBVideoMix.h"

namespace {
constexpr int kSourceWidth = 64, kSourceHeight = 36;
}

MixPictureDrawing::MixPictureDrawing(ZBRenderWindow& main, int draws)
    : windowCallback(main.renderCallback), drawsPerFrame(draws),
      pixels(size_t(kVideoMixWidth) * kVideoMixHeight * 4), sourcePixels(size_t(kSourceWidth) * kSourceHeight * 4)
{
    main.renderCallback = [this](double seconds, int event, ZBRenderWindow* window) {
        if (event == 4) {
            if (!drawFrame(window->getRenderContext()) || (done && done()))
                window->stopRender = true;
            return true;
        }
        if (event == 1) {
            // The published pointer is withdrawn before the texture it names is destroyed.
            videoMixOutputTexture().store(nullptr);
            releaseVideoMixOutputCopies();
            output.reset();
            source.reset();
        }
        return windowCallback(seconds, event, window);
    };
}

// Defined here because the header only declares ZBTexture, and unique_ptr needs the full type to
// delete it.
MixPictureDrawing::~MixPictureDrawing() = default;

bool MixPictureDrawing::drawFrame(const std::shared_ptr<ZBRenderContext>& context)
{
    // True without a context skips the frame and lets the window carry on; false, for failed
    // textures, ends its frames.
    if (!context)
        return true;
    if (!output) {
        output = ZBTexture::create(context, true, 1.0f);
        source = ZBTexture::create(context, true, 1.0f);
        if (!output || !source ||
            !output->initDrawToTexture(kVideoMixWidth, kVideoMixHeight, ZBTexture::kFormatRGBA, true))
            return false;
        videoMixOutputTexture().store(output.get());
    }
    // The grey level wraps at 256: after 40 read-backs it is 280 - 256 = 24.
    std::fill(sourcePixels.begin(), sourcePixels.end(), uint8_t(readBacks.load() * 7));
    source->initWithOrRefreshData(sourcePixels.data(), kSourceWidth, kSourceHeight, ZBTexture::kFormatRGBA, false,
                                  false);
    if (output->acquireSync(nullptr, 0, 50)) {
        context->setDrawToTexture(output.get(), true);
        // Draws fill a 20 by 20 grid: draw 45 lands in column 5, row 2, at (0.25, 0.10), and draw
        // 400 starts again at the first cell.
        for (int draw = 0; draw < drawsPerFrame; ++draw)
            context->drawTextureWithEffect(source.get(), float(draw % 20) * 0.05f, float(draw / 20 % 20) * 0.05f,
                                           0.05f, 0.05f, float(draw), 1, false, false);
        if (context->readPixels(output.get(), pixels.data(), kVideoMixWidth, kVideoMixHeight))
            ++readBacks;
        context->setDrawToTexture(output.get(), false);
        output->releaseSync(nullptr, 0);
    }
    return true;
}
