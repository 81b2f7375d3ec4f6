#include "main_dj/shell/MainWindowDialogs.h"

#include <wx/app.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBInfoWindow.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"

namespace {

ZBInfoWindow* infoWindow = nullptr;

wxString toWx(const ZBString& text)
{
    return wxString::FromUTF8(text.toStdString().c_str());
}

} // namespace

ZBString aboutText()
{
    ZBString text = ZBString("SOLVO 3 RE") + ZBString(" x64") + ZBString(" - v") + ZBString("3.20.7.0");
    if (isRunFromIDE())
        text = text + ZBString(" (IDE)");
    return text;
}

void FAbout(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FAbout", value, tag, deck, node);
    const int32_t captionId = getTextId("txt_about");
    const ZBString caption = captionId >= 0 ? getLanguageText(captionId) : ZBString();
    // A box runs an event loop of its own: never under the skin lock, so from a control it opens
    // once the event has returned.
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent([caption] { showMessageBox(aboutText(), caption); });
    else
        showMessageBox(aboutText(), caption);
}

void FShowInfoWindow(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FShowInfoWindow", value, tag, deck, node);
    if (!mainWindow || !wxTheApp)
        return;
    if (!infoWindow) {
        infoWindow = new ZBInfoWindow(mainWindow->getToolkitWindow(), wxID_ANY, "Info", wxDefaultPosition,
                                      wxDefaultSize,
                                      wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_FLOAT_ON_PARENT |
                                          wxFRAME_TOOL_WINDOW | wxCLIP_CHILDREN,
                                      "-");
        // From the program folder, not the current one: a file chooser may have moved that.
        infoWindow->setImage(toWx(getProgramFilePath(ZBString("images")) + ZBString("info.png")));
        infoWindow->CentreOnParent(wxBOTH);
        // It goes with its parent at the end; nothing may reach it after that.
        infoWindow->Bind(wxEVT_DESTROY, [](wxWindowDestroyEvent& event) {
            if (event.GetEventObject() == infoWindow)
                infoWindow = nullptr;
            event.Skip();
        });
    }
    infoWindow->Show();
    infoWindow->Raise();
}

ZBInfoWindow* getInfoWindow()
{
    return infoWindow;
}
