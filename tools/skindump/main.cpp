// skindump: loads a skin without a window and lists where every control landed, so a skin
// author can check a layout (and the control table) without the audio engine or a screen.
//
//   skindump <skin.xml> [--extra-screen] [--layout]
//
// Prints "<created>/<table size> nodes were created", then one line per placed control:
// table index, action, deck, node class, x, y, width, height. One frame of the skin is drawn
// into a render context that only counts (every node paints its canvas and draws), and what it
// drew goes to standard error; a skin that breaks while drawing breaks the dump too.
// With --layout the constraint layout's node dump follows: every laid-out node with its solved
// edges, size, centre, baselines, intrinsic size and priorities.

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>

#include "common/ZBVocabulary.h"
#include "gui/ZBConstraintLayout.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "tools/skindump/CountingRenderContext.h"
#include "tools/common/SkinPicture.h"

namespace {

// A window that is never shown: the engine only asks it what kind it is and who owns it.
class OffscreenWindow : public ZBSkinWindow {
public:
    OffscreenWindow(int32_t windowKind, ZBSkin* owner) : kind(windowKind), ownerSkin(owner) {}
    int32_t getWindowKind() const override { return kind; }
    ZBSkin* getOwnerSkin() const override { return ownerSkin; }
    void setFullScreenState(int32_t) override {}

private:
    int32_t kind;
    ZBSkin* ownerSkin;
};

std::string className(const ZBDrawNode& node)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(typeid(node).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable ? readable : typeid(node).name();
    std::free(readable);
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    bool extraScreen = false, layoutDump = false, usage = argc < 2;
    for (int index = 2; index < argc; ++index) {
        if (std::strcmp(argv[index], "--extra-screen") == 0)
            extraScreen = true;
        else if (std::strcmp(argv[index], "--layout") == 0)
            layoutDump = true;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: %s <skin.xml> [--extra-screen] [--layout]\n", argv[0]);
        return 2;
    }
    const std::string skinFile = std::filesystem::absolute(argv[1]).string();

    int32_t width = 0, height = 0;
    const std::string picture = findSkinPicture(skinFile, width, height);
    if (picture.empty()) {
        std::fprintf(stderr, "error: no skin with an image set for '%s'\n", skinFile.c_str());
        return 1;
    }

    registerNodeClasses();
    OffscreenWindow mainWindow(ZBSkinWindow::Main, nullptr);
    auto mainSkin = std::make_unique<ZBSkin>(&mainWindow);
    OffscreenWindow extraWindow(ZBSkinWindow::ExtraScreen, mainSkin.get());
    std::unique_ptr<ZBSkin> extraSkin;
    if (extraScreen)
        extraSkin = std::make_unique<ZBSkin>(&extraWindow);
    ZBSkin& skin = extraScreen ? *extraSkin : *mainSkin;

    if (!skin.loadSkin(ZBString(skinFile), ZBString(picture), width, height, 1)) {
        std::fprintf(stderr, "error: the skin '%s' did not load\n", skinFile.c_str());
        return 1;
    }
    auto context = std::make_shared<CountingRenderContext>();
    skin.renderFrame(1.0f / 30.0f, context.get());

    std::printf("%d/%d nodes were created\n", skin.getCreatedControlCount(), ZBSkin::kControlTableSize);
    for (int32_t index = 0; index < ZBSkin::kControlTableSize; ++index) {
        const ZBDrawNode* node = skin.getControlAt(index);
        if (!node || !node->parent || !node->visible)
            continue;
        std::printf("%d %s %d %s %g %g %g %g\n", index, getActionName(node->controlId), node->deck,
                    className(*node).c_str(), double(node->x), double(node->y), double(node->width),
                    double(node->height));
    }
    if (layoutDump) {
        auto* layout = dynamic_cast<ZBConstraintLayout*>(skin.getLayout());
        if (skin.useConstraints && layout) {
            ZBSkin::LockGuard guard(skin);
            layout->dumpNode(skin.getRoot());
        } else {
            std::fprintf(stderr, "'%s' does not use constraints: no layout to show\n", skinFile.c_str());
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr, "one frame drawn: %lld textured quads, %lld lines, %lld texture uploads\n",
                 (long long)context->quads, (long long)context->lines, (long long)CountingTexture::uploads);
    skin.releaseGraphics();
    if (extraSkin)
        extraSkin->unlinkMirrors();
    return 0;
}
