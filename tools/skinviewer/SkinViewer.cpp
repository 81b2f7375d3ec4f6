// The loader's header goes before anything that includes the system's GL header.
#include <GL/glew.h>

#include "tools/skinviewer/SkinViewer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include <wx/app.h>

#include "common/ZBVocabulary.h"
#include "controllers/ZBJavaScript.h"
#include "controllers/ZBSkinScripts.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/shell/ControlAccess.h"
#include "main_dj/controllers/ControllerScriptInterface.h"
#include "opengl_directx/ZBGLCanvas.h"
#include "opengl_directx/ZBRenderContextD3D11.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tools/common/SkinPicture.h"

namespace {

// Runs a skin in a real render window and turns its control callbacks and script calls into log
// lines. SkinViewer::open builds the window, publishes the viewer in activeViewer and loads the
// skin, then binds the loggers, shows the decks and sets ready in one locked step. After that
// frameTick moves the decks on, while onRenderEvent counts frames and, with keepFrames, has their
// pixels copied into firstFrame and latestFrame behind frameLock. The plain functions have no
// viewer of their own, so they reach it through activeViewer and do nothing while that is null.
std::atomic<SkinViewer*> activeViewer{nullptr};

// Node callbacks are plain functions, so each slot gets a logging function of its own that knows
// the slot's name.
template <ZBSlot slot>
void logControl(int32_t value, int32_t, int32_t, ZBDrawNode* node)
{
    if (SkinViewer* viewer = activeViewer.load())
        viewer->logCallback(slotName(slot), value, node);
}

template <ZBSlot slot>
void logMove(int32_t value, int32_t, int32_t, int32_t, int32_t, int32_t, ZBDrawNode* node)
{
    if (SkinViewer* viewer = activeViewer.load())
        viewer->logCallback(slotName(slot), value, node);
}

template <ZBSlot slot>
void logRow(int32_t row, float, float, ZBDrawNode* node)
{
    if (SkinViewer* viewer = activeViewer.load())
        viewer->logCallback(slotName(slot), row, node);
}

// Counts the slots from 0 up to Drop, so Drop must stay the last value of ZBSlot: bindLoggers
// would never reach a slot placed after it.
constexpr size_t kSlotCount = size_t(ZBSlot::Drop) + 1;

// Puts the slot's logging function of whichever kind the node's slot takes.
template <size_t... index>
void bindLoggers(ZBDrawNode* node, std::index_sequence<index...>)
{
    (void)((setSlot(node, ZBSlot(index), ZBControlCallback(&logControl<ZBSlot(index)>)) ||
            setSlot(node, ZBSlot(index), ZBNodeMoveCallback(&logMove<ZBSlot(index)>)) ||
            setSlot(node, ZBSlot(index), ZBNodeRowCallback(&logRow<ZBSlot(index)>))),
           ...);
}

// The skin's script runs as in the program, with the viewer's own functions behind it: there are
// no decks, settings or actions here, so debug and alert lines and the actions a script asks for
// go to the viewer's log, getId finds the skin's nodes and the rest answer nothing.
std::string scriptText(const ZBJavaScriptParam& param)
{
    switch (param.type) {
    case ZBJavaScriptParam::Text:
        return param.text.toStdString();
    case ZBJavaScriptParam::Float: {
        char number[32];
        // %g writes six significant digits and drops trailing zeros, so 1.0 is logged as "1" and
        // 0.25 as "0.25"; the longest result fits the buffer easily.
        std::snprintf(number, sizeof number, "%g", double(param.floatValue));
        return number;
    }
    case ZBJavaScriptParam::Boolean:
        return param.boolValue ? "true" : "false";
    default:
        return std::to_string(param.intValue);
    }
}

// Joins the arguments with spaces behind the kind: the text "hello" and the integer 3 passed to
// debug give "script debug: hello 3".
void logScript(const char* kind, int32_t count, const ZBJavaScriptParam* params)
{
    SkinViewer* viewer = activeViewer.load();
    if (!viewer)
        return;
    std::string line = std::string("script ") + kind + ":";
    for (int32_t index = 0; index < count; ++index)
        line += " " + scriptText(params[index]);
    viewer->logLine(line);
}

bool scriptDebug(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void*)
{
    logScript("debug", count, params);
    return false;
}

bool scriptCall(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void*)
{
    logScript("call", count, params);
    return false;
}

// Expects user to be the ZBJavaScript engine, with the skin as its owner. The answer is set to -1
// before the checks, so a call without a skin or without a text as first argument still returns
// true with a defined id.
bool scriptGetId(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    result->intValue = -1;
    auto* skin = user ? static_cast<ZBSkin*>(static_cast<ZBJavaScript*>(user)->owner) : nullptr;
    if (!skin || count < 1 || params[0].type != ZBJavaScriptParam::Text)
        return true;
    const std::string name = params[0].text.toStdString();
    // A script that gives only the name has -2 passed on as the second value of the lookup.
    result->intValue = getControlIdByName(skin, name.c_str(), count >= 2 ? params[1].intValue : -2);
    return true;
}

bool scriptNothing(int32_t, const ZBJavaScriptParam*, ZBJavaScriptParam*, void*)
{
    return false;
}

void registerViewerScriptFunctions(ZBJavaScript* engine, void* user)
{
    engine->registerFunction("debug", 1, scriptDebug, user);
    engine->registerFunction("alert", 1, scriptDebug, user);
    engine->registerFunction("call", 1, scriptCall, user);
    engine->registerFunction("callNode", 3, scriptCall, user);
    engine->registerFunction("getId", 2, scriptGetId, user);
    for (const char* name : {"getValue", "getSetting", "setSetting", "testArraysDebug"})
        engine->registerFunction(name, 1, scriptNothing, user);
}

void printLine(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Output to a pipe or file is buffered in blocks; flushing makes each line appear as it
    // happens.
    std::fflush(stdout);
}

} // namespace

// Filling in a default here lets logLine and logCallback call options.log without a test; calling
// an empty std::function would throw.
SkinViewer::SkinViewer(Options given) : options(std::move(given))
{
    if (!options.log)
        options.log = printLine;
}

std::unique_ptr<SkinViewer> SkinViewer::open(const Options& options, std::string& error)
{
    if (activeViewer.load()) {
        error = "a skin viewer is open already";
        return nullptr;
    }
    int32_t width = 0, height = 0;
    const std::string picture = findSkinPicture(options.skinFile, width, height);
    if (picture.empty()) {
        error = "no skin with an image set for '" + options.skinFile + "'";
        return nullptr;
    }
    registerNodeClasses();

    std::unique_ptr<SkinViewer> viewer(new SkinViewer(options));
    // The window's handlers capture this raw pointer. It stays valid when the unique_ptr is
    // returned, because moving that does not move the viewer itself.
    SkinViewer* self = viewer.get();
    const std::string title = "Skin viewer - " + std::filesystem::path(options.skinFile).filename().string();
    viewer->window = new ZBRenderWindow(
        options.engine, -1, ZBSkinWindow::Main, title, -1, false, options.x, options.y, width, height,
        [self](double seconds, int frameEvent, ZBRenderWindow* renderWindow) {
            return self->onRenderEvent(seconds, frameEvent, renderWindow);
        },
        {}, nullptr, nullptr, nullptr);
    viewer->window->Bind(wxEVT_DESTROY, [self](wxWindowDestroyEvent& event) {
        // Destroy events of child windows can travel up to this handler too, so only the one sent
        // by the window itself counts.
        if (event.GetEventObject() == self->window)
            self->windowGone = true;
        event.Skip();
    });
    // Set before the skin loads, so that lines a script logs during the load already find the
    // viewer.
    activeViewer = self;
    setSkinScriptFunctions(registerViewerScriptFunctions);
    installSkinScriptHooks();
    viewer->window->frameCallback = &SkinViewer::frameTick;

    if (!viewer->window->loadSkinFile(ZBString(options.skinFile), ZBString(picture), width, height, 1, 1.0f)) {
        error = "the skin '" + options.skinFile + "' did not load";
        return nullptr;   // the destructor closes the window
    }
    ZBSkin& skin = *viewer->window->getSkin();
    {
        // One step under the lock: a frame sees either none of this or all of it.
        ZBSkin::LockGuard guard(skin);
        viewer->bindCallbacks();
        viewer->decks.showAll(skin);
        // Comes last: until it is set, tick returns at once and no frame is counted, so the first
        // counted frame has the loggers and the decks' first values in place.
        viewer->ready = true;
    }
    return viewer;
}

SkinViewer::~SkinViewer()
{
    // The toolkit deletes the window, so once windowGone is set the pointer must not be used
    // again.
    if (window && !windowGone) {
        window->frameCallback = nullptr;
        window->Close(true);
        // The destroy event may arrive only after Close has returned. Events are pumped here until
        // its handler sets windowGone, so that it runs while the viewer still exists; the wait
        // ends after five seconds or when there is no application object.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!windowGone && std::chrono::steady_clock::now() < deadline && wxTheApp) {
            wxTheApp->ProcessPendingEvents();
            wxTheApp->Yield(true);
        }
    }
    // Clears activeViewer only if it still points to this viewer. The exchange needs a variable of
    // its own because it overwrites the expected value when it fails.
    SkinViewer* self = this;
    activeViewer.compare_exchange_strong(self, nullptr);
}

void SkinViewer::bindCallbacks()
{
    ZBSkin& skin = *window->getSkin();
    // Entries of the control table may be null, and nodes without a parent are passed over.
    for (int32_t index = 0; index < ZBSkin::kControlTableSize; ++index) {
        ZBDrawNode* node = skin.getControlAt(index);
        if (node && node->parent)
            bindLoggers(node, std::make_index_sequence<kSlotCount>());
    }
}

void SkinViewer::logLine(const std::string& line)
{
    options.log(line);
}

void SkinViewer::logCallback(const char* slot, int32_t value, ZBDrawNode* node)
{
    char line[256];
    // A null node is written as "?" with deck -1, and snprintf cuts the line to 255 characters.
    std::snprintf(line, sizeof line, "%s (deck %d): %s %d", node ? getActionName(node->controlId) : "?",
                  node ? node->deck : -1, slot, value);
    options.log(line);
}

void SkinViewer::frameTick(float seconds)
{
    if (SkinViewer* viewer = activeViewer.load())
        viewer->tick(seconds);
}

void SkinViewer::tick(double seconds)
{
    // The first picture shows the state at time 0; time runs from the frame after it.
    if (!ready || framesDrawn.load() == 0 || !window)
        return;
    decks.advance(*window->getSkin(), seconds);
}

bool SkinViewer::onRenderEvent(double seconds, int frameEvent, ZBRenderWindow* renderWindow)
{
    // Sampled once per frame, at event 5: if ready turns true between events 5 and 6, that frame
    // is neither counted nor kept.
    if (frameEvent == 5)
        frameIsReady = ready.load();
    if (frameEvent == 6 && options.keepFrames) {
        auto* context = dynamic_cast<ZBRenderContextD3D11*>(renderWindow->getRenderContext().get());
        // Comparing with the last hooked swap chain installs the hook once for each one, and again
        // when the context has a different one.
        if (context && context->swapChain && context->swapChain.get() != hookedSwapChain) {
            hookedSwapChain = context->swapChain.get();
            context->swapChain->setPresentHook([this](const std::vector<uint8_t>& rgba, int width, int height) {
                keepPresented(rgba, width, height);
            });
        }
    }
    const bool answer = renderWindow->internal_RenderCallback(seconds, frameEvent);
    // The OpenGL engine's frame ends with event 5: it sends no event 6.
    const int lastEvent = renderWindow->getEngine() == 0 ? 5 : 6;
    // Runs after the window's own callback has handled the event. The count goes up before
    // keepOpenGLFrame because keepPresented derives the frame's number from it.
    if (frameEvent == lastEvent && frameIsReady) {
        ++framesDrawn;
        if (lastEvent == 5 && options.keepFrames)
            keepOpenGLFrame(renderWindow);
    }
    return answer;
}

void SkinViewer::keepPresented(const std::vector<uint8_t>& rgba, int width, int height)
{
    if (!frameIsReady)
        return;
    std::lock_guard guard(frameLock);
    latestFrame.width = width;
    latestFrame.height = height;
    latestFrame.rgba = rgba;
    // Expects framesDrawn to include this frame already: a count of 1 gives number 0.
    latestFrame.number = framesDrawn.load() - 1;
    // firstFrame is written just once, while latestFrame is replaced each time. Clearing
    // firstPending also lets getLatestFrame answer.
    if (firstPending) {
        firstFrame = latestFrame;
        firstPending = false;
    }
}

void SkinViewer::keepOpenGLFrame(ZBRenderWindow* renderWindow)
{
    ZBGLCanvas* canvas = renderWindow->getGLCanvas();
    if (!canvas)
        return;
    const int width = canvas->getViewportWidth(), height = canvas->getViewportHeight();
    if (width <= 0 || height <= 0)
        return;
    std::vector<uint8_t> bottomUp(size_t(width) * size_t(height) * 4);
    glReadBuffer(GL_BACK);
    // Rows are then packed without padding, which the buffer size and rowBytes rely on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    const size_t rowBytes = size_t(width) * 4;
    // OpenGL delivers the bottom row first, while Frame wants the top one first. With a height of
    // 3, target rows 0, 1 and 2 come from source rows 2, 1 and 0.
    for (int row = 0; row < height; ++row)
        std::copy_n(bottomUp.data() + size_t(height - 1 - row) * rowBytes, rowBytes, topDown.data() + size_t(row) * rowBytes);
    keepPresented(topDown, width, height);
}

// Copies the picture under the lock, so the caller owns its pixels while the render thread goes
// on; when it returns false, frame is left as it was.
bool SkinViewer::getFirstFrame(Frame& frame) const
{
    std::lock_guard guard(frameLock);
    if (firstPending)
        return false;
    frame = firstFrame;
    return true;
}

bool SkinViewer::getLatestFrame(Frame& frame) const
{
    std::lock_guard guard(frameLock);
    if (firstPending)
        return false;
    frame = latestFrame;
    return true;
}
