// The event side of the render window: pointer and key routing into the skin, the logical mouse
// capture, menu command identifiers, window events and the default event handlers, and the
// desktop changes the windows follow. Everything here runs on the GUI thread unless noted.
#include <memory>
#include <vector>

#include <wx/event.h>
#include <wx/menu.h>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBKeyCodes.h"
#include "gui/ZBMenu.h"
#include "gui/ZBRenderDeviceEnumerator.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBRenderDeviceEnumeratorD3D11.h"
#include "opengl_directx/ZBRenderWindow.h"

namespace {

// The audio layer's request to reopen its device; posted inside the process only.
wxDEFINE_EVENT(ZB_EVT_REOPEN_AUDIO_DEVICE, wxThreadEvent);

constexpr int32_t kMaxMenuCommands = 4096;
// Command index n has the identifier n + 5999: the skin menus' items run from 6000 to 10095.
constexpr int32_t kMenuCommandBase = 5999;

// The mask of pointer and key events: Ctrl sets two bits, the second where shortcuts test it.
int32_t modifierMask(const wxKeyboardState& state)
{
    int32_t mask = 0;
    if (state.ControlDown())
        mask |= 0x11;
    if (state.AltDown())
        mask |= 0x02;
    if (state.ShiftDown())
        mask |= 0x04;
    if (state.MetaDown())
        mask |= 0x08;
    return mask;
}

int32_t buttonOf(const wxMouseEvent& event)
{
    switch (event.GetButton()) {
    case wxMOUSE_BTN_LEFT: return 0;
    case wxMOUSE_BTN_RIGHT: return 1;
    case wxMOUSE_BTN_MIDDLE: return 2;
    default: return -1;
    }
}

// Notched wheels turn in whole deltas and move two units a line; touchpads send fractions of a
// delta, which move forty units a line so that a slow stroke still scrolls.
float wheelValue(const wxMouseEvent& event, bool vertical)
{
    const int delta = event.GetWheelDelta();
    if (delta == 0)
        return 0.0f;
    const int rotation = event.GetWheelRotation();
    const float lines = float(rotation) * float(event.GetLinesPerAction()) / float(delta);
    const bool whole = rotation % delta == 0;
    if (vertical)
        return lines * (whole ? -2.0f : -40.0f);
    return lines * (whole ? 2.0f : 4.0f);
}

struct SystemChanges {
    std::shared_ptr<ZBSystemChangeSource> source;
};

SystemChanges& systemChanges()
{
    static auto* changes = new SystemChanges;   // GUI thread only
    return *changes;
}

// The process's device enumerator, made as the Direct3D-shaped engine's when none exists yet.
ZBRenderDeviceEnumerator* deviceEnumerator()
{
    if (ZBRenderDeviceEnumerator* existing = ZBRenderDeviceEnumerator::getInstance(1))
        return existing;
    ZBRenderDeviceEnumeratorD3D11::registerMaker();
    return ZBRenderDeviceEnumerator::getInstance(1);
}

void runHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

} // namespace

// --- Event table ----------------------------------------------------------------------------------

void ZBRenderWindow::bindInputEvents()
{
    Bind(wxEVT_ERASE_BACKGROUND, &ZBRenderWindow::OnEraseBackground, this);
    Bind(wxEVT_CHAR, &ZBRenderWindow::OnChar, this);
    for (const auto type : {wxEVT_KEY_DOWN, wxEVT_KEY_UP})
        Bind(type, [](wxKeyEvent& event) { event.Skip(); });
    for (const auto type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX1_DCLICK,
          wxEVT_AUX2_DOWN, wxEVT_AUX2_UP, wxEVT_AUX2_DCLICK, wxEVT_MOTION, wxEVT_MOUSEWHEEL, wxEVT_ENTER_WINDOW,
          wxEVT_LEAVE_WINDOW, wxEVT_MAGNIFY})
        Bind(type, &ZBRenderWindow::OnMouseEvent, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { onMouseCaptureLost(); });
    for (const int id : {int(wxID_ABOUT), int(wxID_PREFERENCES), int(wxID_EXIT), kMenuCommandBase})
        Bind(wxEVT_MENU, &ZBRenderWindow::OnCommand, this, id);
    Bind(wxEVT_MENU, &ZBRenderWindow::OnMenuSelected, this, kMenuCommandBase + 1,
         kMenuCommandBase + kMaxMenuCommands);
    if (windowKind == Main)
        Bind(ZB_EVT_REOPEN_AUDIO_DEVICE, [this](wxThreadEvent&) {
            ZBWindowEvent event;
            event.kind = 23;
            sendWindowEvent(event);
        });
}

void ZBRenderWindow::OnTimer(wxTimerEvent&)
{
    ZBGlobalTaskDispatch::getInstance()->runMainQueue();
}

void ZBRenderWindow::OnEraseBackground(wxEraseEvent&)
{
    // The picture covers the whole client area: erasing it first would only flicker.
}

void ZBRenderWindow::OnCommand(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case wxID_ABOUT:
        runHook(appHooks().showAbout);
        break;
    case wxID_PREFERENCES:
        runHook(appHooks().showPreferences);
        break;
    case wxID_EXIT:
        Close(false);
        break;
    default:
        break;   // 5999: reserved, nothing to do
    }
}

// --- Pointer --------------------------------------------------------------------------------------

void ZBRenderWindow::OnMouseEvent(wxMouseEvent& event)
{
    if (windowKind == VideoOutput && event.GetEventType() == wxEVT_LEFT_DCLICK) {
        setFullScreenState(-1);
        return;
    }
    OnMouse(event);
}

void ZBRenderWindow::OnMouse(wxMouseEvent& event)
{
    if (closing || !skin) {
        event.Skip();
        return;
    }
    const float x = float(event.GetX()) * skin->ratioWidth;
    const float y = float(event.GetY()) * skin->ratioHeight;
    const int32_t button = buttonOf(event);
    const int32_t modifiers = modifierMask(event);
    const wxEventType type = event.GetEventType();

    float value = 0.0f;
    int32_t kind = 18;
    if (type == wxEVT_ENTER_WINDOW || type == wxEVT_LEAVE_WINDOW) {
        // While a button holds the pointer, leaving and coming back is part of the drag.
        if (mouseCaptured)
            return;
        kind = type == wxEVT_ENTER_WINDOW ? 19 : 20;
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_MIDDLE_DOWN || type == wxEVT_RIGHT_DOWN) {
        if (type == wxEVT_LEFT_DOWN)
            captureMouse();
        kind = 0;
    } else if (type == wxEVT_LEFT_UP || type == wxEVT_MIDDLE_UP || type == wxEVT_RIGHT_UP) {
        if (type == wxEVT_LEFT_UP)
            releaseMouse();
        kind = 1;
    } else if (type == wxEVT_MOTION) {
        kind = 5;
    } else if (type == wxEVT_MOUSEWHEEL) {
        const bool vertical = event.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL;
        value = wheelValue(event, vertical);
        kind = vertical ? 6 : 7;
    } else if (type == wxEVT_LEFT_DCLICK || type == wxEVT_MIDDLE_DCLICK || type == wxEVT_RIGHT_DCLICK) {
        // The skin detects double clicks itself: it sees a second press and release.
        routePointerToSkin(0, x, y, button, mouseCaptured, 0.0f, modifiers);
        routePointerToSkin(1, x, y, button, mouseCaptured, 0.0f, modifiers);
        return;
    }
    routePointerToSkin(kind, x, y, button, mouseCaptured, value, modifiers);
}

void ZBRenderWindow::routePointerToSkin(int32_t kind, float x, float y, int32_t button, bool captured, float value,
                                        int32_t modifiers)
{
    if (skin)
        skin->processPointerEvent(kind, x, y, button, captured, value, modifiers);
}

bool ZBRenderWindow::routeKeyToSkin(int32_t key, int32_t modifiers)
{
    return skin && skin->processKeyEvent(key, modifiers);
}

void ZBRenderWindow::captureMouse()
{
    if (mouseCaptured)
        ZBLOG("ERROR: mouse already captured");
    mouseCaptured = true;
}

void ZBRenderWindow::releaseMouse()
{
    if (!mouseCaptured)
        ZBLOG("ERROR: mouse is NOT captured");
    mouseCaptured = false;
}

void ZBRenderWindow::onMouseCaptureLost()
{
    ZBLOG("*** mouse capture LOST ***");
    releaseMouse();
    mouseCaptured = false;
    if (skin)
        routePointerToSkin(21, -1.0f, -1.0f, -1, false, 0.0f, 0);
}

// --- Keys -----------------------------------------------------------------------------------------

void ZBRenderWindow::OnChar(wxKeyEvent& event)
{
    if (closing) {
        event.Skip();
        return;
    }
    int32_t key = int32_t(event.GetUnicodeKey());
    // Keys that type no character of their own get the program's code of the key.
    if (key == 0 || key == 8 || key == 9 || key == 13 || key == 27)
        key = mapKeyCode(event.GetKeyCode());
    if (windowKind == VideoOutput) {
        if (key == ZBKeyEnter || key == ZBKeyEscape)
            setFullScreenState(-1);
        return;
    }
    routeKeyToSkin(key, modifierMask(event));
}

// --- Menus ----------------------------------------------------------------------------------------

int32_t ZBRenderWindow::allocMenuCommandId(ZBMenu* menu, int32_t item)
{
    if (lastMenuCommand >= kMaxMenuCommands)
        return -1;
    ++lastMenuCommand;
    menuCommands[lastMenuCommand] = {menu, item};
    return lastMenuCommand + kMenuCommandBase;
}

void ZBRenderWindow::releaseMenuCommands(ZBMenu* menu)
{
    std::erase_if(menuCommands, [menu](const auto& entry) { return entry.second.first == menu; });
}

void ZBRenderWindow::OnMenuSelected(wxCommandEvent& event)
{
    const int32_t index = event.GetId() - kMenuCommandBase;
    const auto found = menuCommands.find(index);
    if (found == menuCommands.end()) {
        ZBLOG("OnMenuSelected NOT_FOUND id=%d", index);
        return;
    }
    ZBMenu* menu = found->second.first;
    const int32_t item = found->second.second;
    // A selection is an input event of the skin: its callback changes nodes under the lock, and
    // what it opens or loads follows once the lock is free.
    if (skin)
        skin->runAsEvent([menu, item] { menu->fireSelection(item); });
    else
        menu->fireSelection(item);
}

void ZBRenderWindow::popupMenu(wxMenu* menu, int32_t x, int32_t y)
{
    if (menu && !closing)
        PopupMenu(menu, x, y);
}

// --- Window events --------------------------------------------------------------------------------

bool ZBRenderWindow::sendWindowEvent(const ZBWindowEvent& event)
{
    return eventCallback && eventCallback(event, this);
}

void ZBRenderWindow::notifyDisplayChanged()
{
    ZBWindowEvent event;
    event.kind = 26;
    sendWindowEvent(event);
}

bool ZBRenderWindow::mainEventHandler(ZBWindowEvent event, ZBRenderWindow* window)
{
    switch (event.kind) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 19: case 20:
        window->routePointerToSkin(event.kind, event.x, event.y, event.button, event.captured != 0, event.value,
                                   event.modifiers);
        return false;
    case 10:
        window->routeKeyToSkin(event.key, event.modifiers);
        return false;
    case 17: {
        // The close handler never asks with the skin lock held (it posts itself first), so the
        // dialog's own event loop cannot stall the drawing.
        const bool confirmed =
            showMessageDialog(getLanguageText(getTextId("txt_confirm_exit")), ZBString(), window);
        return !confirmed;
    }
    case 18:
        if (window->shutdownCallback)
            window->shutdownCallback(window, event.flag != 0);
        return false;
    case 23:
        runHook(appHooks().reopenAudioDevice);
        return false;
    case 24:
        runHook(appHooks().refreshBrowserFolders);
        return false;
    case 25:
        runHook(appHooks().updateTabletMode);
        return false;
    case 26:
        runHook(appHooks().displayMonitorsListChanged);
        return false;
    default:
        if (event.kind > 26)
            ZBLOG("error: unknown event");
        return false;
    }
}

bool ZBRenderWindow::videoEventHandler(ZBWindowEvent event, ZBRenderWindow* window)
{
    if (event.kind == 17)
        window->Hide();
    else if (event.kind > 22)
        ZBLOG("error: unknown event");
    return false;
}

void ZBRenderWindow::postReopenAudioDevice()
{
    forEachMainWindow([](ZBRenderWindow* window) { wxQueueEvent(window, new wxThreadEvent(ZB_EVT_REOPEN_AUDIO_DEVICE)); });
}

// --- Desktop changes ------------------------------------------------------------------------------

void ZBRenderWindow::setSystemChangeSource(std::shared_ptr<ZBSystemChangeSource> source)
{
    SystemChanges& changes = systemChanges();
    if (changes.source)
        changes.source->stop();
    changes.source = std::move(source);
    if (changes.source)
        changes.source->start(&ZBRenderWindow::onSystemChange);
}

void ZBRenderWindow::startSystemChanges()
{
    if (!systemChanges().source)
        setSystemChangeSource(ZBSystemChangeSource::makeDesktop());
}

void ZBRenderWindow::onSystemChange(ZBSystemChange change)
{
    if (change == ZBSystemChange::Displays) {
        std::vector<ZBRenderWindow*> mains;
        forEachMainWindow([&](ZBRenderWindow* window) { mains.push_back(window); });
        if (mains.empty())
            return;
        if (ZBRenderDeviceEnumerator* enumerator = deviceEnumerator())
            enumerator->rescanScreens();
        // Notified outside the lock: a handler that closes a main window takes it exclusively.
        for (ZBRenderWindow* window : mains)
            if (!window->closing)
                window->notifyDisplayChanged();
        return;
    }
    ZBWindowEvent event;
    event.kind = change == ZBSystemChange::Drives ? 24 : 25;
    const std::vector<ZBRenderWindow*> windows(getAllWindows().begin(), getAllWindows().end());
    for (ZBRenderWindow* window : windows)
        if (!window->closing)
            window->sendWindowEvent(event);
}
