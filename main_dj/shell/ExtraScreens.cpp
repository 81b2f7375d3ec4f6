/*
 * Keeps a list of requested extra screens and opens a skin window for each one on a monitor chosen
 * by name. A request passes through the specification matching to createExtraWindow, and its
 * outcome is stored in the list along with the specification, so that a display change can try it
 * again. The list holds no window pointers: a window is found again by its title, which is the
 * screen name. Opening and closing requests from other threads are posted to the GUI thread, so
 * the list needs no lock. The two callbacks at the end connect the windows to their skins.
 */
#include "main_dj/shell/ExtraScreens.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinCatalog.h"
#include "main_dj/shell/AudioDeviceServices.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/ScreensAndSkins.h"
#include "opengl_directx/ZBRenderDeviceEnumeratorD3D11.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "opengl_directx/ZBVideoFrameServices.h"
#include "platform/ZBPlatformThread.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

constexpr const char* kAlternativeSeparator = "|||";
constexpr const char* kContainsSuffix = "***";
constexpr const char* kConfirmCaption = "SOLVO 3 RE x64";
// The screens of the Direct3D-shaped engine.
constexpr int32_t kScreenEngine = 1;

// Hands out the one list by reference. Adding or erasing an entry invalidates iterators and
// references into it, so code that opens or closes windows looks entries up again by name.
std::vector<ZBExtraScreen>& extraScreens()
{
    // Never destroyed: windows may still report while static objects go away.
    static auto* list = new std::vector<ZBExtraScreen>;
    return *list;
}

ZBExtraWindowOps& testOps()
{
    // Both functions start out empty, and an empty one means that the real render windows are
    // used.
    static auto* ops = new ZBExtraWindowOps;
    return *ops;
}

std::vector<ZBExtraScreen>::iterator findScreen(const std::string& name)
{
    // Gives end() when the name is not listed, so callers compare with that before they
    // dereference or erase.
    auto& list = extraScreens();
    return std::find_if(list.begin(), list.end(), [&](const ZBExtraScreen& s) { return s.screenName == name; });
}

// Work asked for on another thread runs on the GUI thread, in order, from the "main" queue.
bool postToGuiThread(std::function<void()> work)
{
    // False tells the caller that it is already on the GUI thread and must do the work itself;
    // nothing was queued. The posted work calls the same public function again, which then gets
    // false here and runs its body.
    if (platform::isMainThread())
        return false;
    ZBGlobalTaskDispatch::getInstance()->postToMain(std::move(work));
    return true;
}

// The process's screen list; the Direct3D-shaped engine's own until something else made one.
ZBRenderDeviceEnumerator* screenEnumerator()
{
    // The maker is registered only when no list exists yet. The second request can still give
    // null, which the callers check.
    if (ZBRenderDeviceEnumerator* existing = ZBRenderDeviceEnumerator::getInstance(kScreenEngine))
        return existing;
    ZBRenderDeviceEnumeratorD3D11::registerMaker();
    return ZBRenderDeviceEnumerator::getInstance(kScreenEngine);
}

// Compares one alternative with one monitor name, case-sensitively. "Wall***" has 7 characters, so
// the last 3 are cut off and any name containing "Wall" matches; "Wall" without the suffix needs
// exactly that name. For "***" alone the remaining text is empty, and an empty text is found in
// any string.
bool alternativeMatches(const std::string& alternative, const std::string& monitor)
{
    const size_t suffix = std::char_traits<char>::length(kContainsSuffix);
    if (alternative.size() >= suffix && alternative.compare(alternative.size() - suffix, suffix, kContainsSuffix) == 0)
        return monitor.find(alternative.substr(0, alternative.size() - suffix)) != std::string::npos;
    return alternative == monitor;
}

// Looks for the full name stored when the screen was matched, not for the specification, so a
// wildcard cannot make another monitor stand in for the lost one. A screen whose details cannot be
// read counts as absent.
bool monitorExists(ZBRenderDeviceEnumerator& enumerator, const std::string& name)
{
    for (int32_t index = 0; index < enumerator.getScreenCount(); ++index) {
        std::string screen;
        int32_t width = 0, height = 0, x = 0, y = 0;
        if (enumerator.getScreenInfo(index, screen, width, height, x, y) && screen == name)
            return true;
    }
    return false;
}

bool openWindow(const std::string& title, int width, int height, int x, int y)
{
    if (testOps().open)
        return testOps().open(title, width, height, x, y);
    // The screen name becomes the window title here, and closeWindowByTitle depends on that. With
    // full screen requested, the centring flag has no effect.
    return createExtraWindow(title, kExtraScreenSkinKey, width, height, x, y, true, true) != nullptr;
}

bool closeWindowByTitle(const std::string& title)
{
    if (testOps().close)
        return testOps().close(title);
    ZBRenderWindow* window = ZBRenderWindow::findByTitle(title);
    if (!window)
        return false;
    window->Close(true);
    return true;
}

}  // namespace

const std::vector<ZBExtraScreen>& getExtraScreens()
{
    return extraScreens();
}

bool openExtraScreen(const std::string& screenName, const std::string& specification)
{
    // The strings are captured by value because the caller's own may be gone when the queue gets
    // to the work. True means here only that the request was posted, not that a window opened.
    if (postToGuiThread([screenName, specification] { openExtraScreen(screenName, specification); }))
        return true;
    if (findScreen(screenName) != extraScreens().end())
        return false;
    ZBExtraScreen entry;
    entry.screenName = screenName;
    entry.specification = specification;
    entry.opened = openExtraScreenOnMonitor(screenName, specification, entry.matchedMonitor);
    // Listed also when it did not open: a later display change tries it again.
    extraScreens().push_back(entry);
    APPLOG("openExtraScreen(1) '%s' opened=%d on monitor '%s' ('%s')", screenName.c_str(), entry.opened ? 1 : 0,
           entry.matchedMonitor.c_str(), specification.c_str());
    return true;
}

bool openExtraScreenOnMonitor(const std::string& screenName, const std::string& specification,
                              std::string& matchedMonitor)
{
    // Cleared first, so that a retry without a match does not keep the name from an earlier
    // attempt.
    matchedMonitor.clear();
    if (specification.empty())
        return false;
    std::vector<std::string> alternatives;
    splitString(alternatives, specification, kAlternativeSeparator);
    // Empty pieces go, since one would equal a monitor that reports an empty name. A specification
    // made up of separators alone therefore matches nothing.
    std::erase_if(alternatives, [](const std::string& a) { return a.empty(); });
    if (alternatives.empty())
        return false;
    ZBRenderDeviceEnumerator* enumerator = screenEnumerator();
    if (!enumerator)
        return false;
    // The monitors' order decides, not the order of the alternatives.
    for (int32_t index = 0; index < enumerator->getScreenCount(); ++index) {
        std::string monitor;
        int32_t width = 0, height = 0, x = 0, y = 0;
        if (!enumerator->getScreenInfo(index, monitor, width, height, x, y))
            continue;
        for (const std::string& alternative : alternatives) {
            if (!alternativeMatches(alternative, monitor))
                continue;
            // Set before the window is tried, so the name stays filled in when the window fails;
            // the return value tells whether it opened.
            matchedMonitor = monitor;
            APPLOG("    '%s' matched OK to requested '%s'", monitor.c_str(), alternative.c_str());
            APPLOG("    '%s' (w=%d, h=%d, x=%d, y=%d)", monitor.c_str(), width, height, x, y);
            // The first match is final: if its window fails, no later monitor is tried. With
            // monitors A and B in that order, "B|||A" opens on A.
            return openWindow(screenName, width, height, x, y);
        }
    }
    return false;
}

ZBRenderWindow* createExtraWindow(const std::string& title, const std::string& skinKey, int screenWidth,
                                  int screenHeight, int screenX, int screenY, bool fullScreen, bool centre)
{
    ZBSkinCatalog* catalog = getSkinCatalog();
    if (skinKey.empty() || !catalog)
        return nullptr;
    // A copy, because an unknown key is replaced below by the default skin for this screen size,
    // and the image search must then use the replacement.
    std::string key = skinKey, xmlPath, skinName;
    int32_t designWidth = 0, designHeight = 0;
    if (!catalog->getSkinInfo(key, xmlPath, skinName, designWidth, designHeight)) {
        key = getDefaultSkin(screenWidth, screenHeight).toStdString();
        if (!catalog->getSkinInfo(key, xmlPath, skinName, designWidth, designHeight))
            return nullptr;
    }
    std::string imagePath;
    int32_t imageWidth = 0, imageHeight = 0, imageCount = 0;
    if (!catalog->findBestSkin(key, screenWidth, screenHeight, xmlPath, imagePath, imageWidth, imageHeight,
                               imageCount)) {
        APPLOG("error: cannot get a suitable skin image for the extra window (%d x %d)", screenWidth, screenHeight);
        return nullptr;
    }
    auto* owner = dynamic_cast<ZBRenderWindow*>(mainWindow);
    // Starts as a small window 100 pixels in from the monitor's corner: a monitor at 1920, 0 gives
    // 2020, 100. The owner is null when there is no main window or it is not a render window.
    auto* window = new ZBRenderWindow(kScreenEngine, -1, ZBSkinWindow::ExtraScreen, title, -1, false, screenX + 100,
                                      screenY + 100, 100, 100, extra_RenderCallback, extra_InputCallback, nullptr,
                                      nullptr, owner);
    if (!window->loadSkinFile(ZBString(xmlPath), ZBString(imagePath), imageWidth, imageHeight, imageCount, 1.0f)) {
        window->Close(true);
        return nullptr;
    }
    window->Show(true);
    // Measured after the skin is loaded and the window shown. A client area of 1920 x 1080 on a
    // monitor of that size goes full screen even when the caller did not ask for it.
    int clientWidth = 0, clientHeight = 0;
    window->GetClientSize(&clientWidth, &clientHeight);
    if (fullScreen || (clientWidth == screenWidth && clientHeight == screenHeight))
        window->setFullScreenState(1);
    else if (centre)
        window->centreOnScreen();
    return window;
}

bool closeExtraScreen(const std::string& screenName, bool isJSRequest)
{
    if (postToGuiThread([screenName, isJSRequest] { closeExtraScreen(screenName, isJSRequest); }))
        return true;
    // The window closes before the entry is looked up, since closing can run events that change
    // the list. If no window has the title, the entry stays, also for a script's request.
    if (!closeWindowByTitle(screenName))
        return false;
    if (isJSRequest) {
        auto found = findScreen(screenName);
        if (found != extraScreens().end())
            extraScreens().erase(found);
    }
    APPLOG("closeExtraScreen '%s', isJSRequest=%d", screenName.c_str(), isJSRequest ? 1 : 0);
    return true;
}

// Works in two passes: screens on vanished monitors are removed first, then the unopened ones are
// tried on the monitors that remain. A screen removed in the first pass is not retried in the
// second.
void displayMonitorsListChanged()
{
    APPLOG(" * * * displayMonitorsListChanged");
    ZBRenderDeviceEnumerator* enumerator = screenEnumerator();
    if (!enumerator)
        return;
    // By name, not by iterator: closing a window runs pending events, which may reach the list.
    std::vector<std::pair<std::string, std::string>> gone;
    for (const ZBExtraScreen& entry : extraScreens())
        if (entry.opened && !monitorExists(*enumerator, entry.matchedMonitor))
            gone.emplace_back(entry.screenName, entry.matchedMonitor);
    for (const auto& [name, monitor] : gone) {
        APPLOG("closing window '%s' since monitor '%s' is no longer available", name.c_str(), monitor.c_str());
        // Passing false leaves the entry in the list; it is erased below by name, whether or not a
        // window with that title was still there.
        closeExtraScreen(name, false);
        auto found = findScreen(name);
        if (found != extraScreens().end())
            extraScreens().erase(found);
    }
    // Goes by index and reads the size anew each round, and works on a copy, because opening a
    // window may change the list and invalidate references into it.
    for (size_t index = 0; index < extraScreens().size(); ++index) {
        ZBExtraScreen entry = extraScreens()[index];
        if (entry.opened)
            continue;
        entry.opened = openExtraScreenOnMonitor(entry.screenName, entry.specification, entry.matchedMonitor);
        APPLOG("openExtraScreen(2) '%s' opened=%d on monitor '%s' ('%s')", entry.screenName.c_str(),
               entry.opened ? 1 : 0, entry.matchedMonitor.c_str(), entry.specification.c_str());
        // The result is written back only if the screen is still listed, so one forgotten during
        // the opening does not come back.
        auto found = findScreen(entry.screenName);
        if (found != extraScreens().end())
            *found = entry;
    }
}

bool extra_InputCallback(ZBWindowEvent event, ZBRenderWindow* window)
{
    ZBSkin* skin = window ? window->getSkin() : nullptr;
    switch (event.kind) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 19: case 20:
        // The skin's routing takes the locks itself (its master's first).
        if (skin)
            skin->processPointerEvent(event.kind, event.x, event.y, event.button, event.captured != 0, event.value,
                                      event.modifiers);
        return false;
    case 10:
        if (skin)
            skin->processKeyEvent(event.key, event.modifiers);
        return false;
    case 17: {
        const bool confirmed = showMessageDialog(getLanguageText(getTextId("txt_confirm_exit")),
                                                 ZBString(kConfirmCaption), window);
        // The answer is inverted because true refuses the close: a user who says no keeps the
        // window.
        return !confirmed;
    }
    default:
        // Kinds up to 22 without a case above, such as 8 or 18, are ignored silently; only higher
        // ones are logged.
        if (event.kind > 22)
            APPLOG("error: unknown event");
        return false;
    }
}

bool extra_RenderCallback(double seconds, int frameEvent, ZBRenderWindow* window)
{
    if (!window)
        return true;
    // Kept for the whole call: a device loss on the GUI thread may replace the window's context.
    const std::shared_ptr<ZBRenderContext> context = window->getRenderContext();
    switch (frameEvent) {
    case 2:
        ZBLOG("TODO: IMPLEMENT ME");
        break;
    case 5:
        // Extra windows run no per-frame update of their own: their controls mirror the main
        // window's, which the main window's update refreshes.
        RenderSkinFrame(seconds, context, window->getSkin());
        break;
    default:
        break;
    }
    return true;
}

void setExtraWindowOpsForTesting(ZBExtraWindowOps ops)
{
    // Replaces both functions together, so a default-constructed value brings the real windows
    // back.
    testOps() = std::move(ops);
}

void clearExtraScreensForTesting()
{
    // Empties the list only; windows that are open stay open.
    extraScreens().clear();
}
