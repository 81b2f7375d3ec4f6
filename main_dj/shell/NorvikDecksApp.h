#pragma once

#include <wx/app.h>

#include "common/ZBString.h"

class ZBMainWindow;
class wxSingleInstanceChecker;
class ZBWxDialogHandler;

// The application object: everything that must happen before the main skin window exists (one
// instance per user, data folder, log, settings, language, splash, screen log), then the main
// window with its start-up and shutdown hooks. Main thread, which is the toolkit's GUI thread.
class NorvikDecksApp : public wxApp {
public:
    // programPath: the executable whose folder holds the program's resources; empty means the
    // running executable (/proc/self/exe). Tests give a copy of the resources.
    explicit NorvikDecksApp(const ZBString& programPath = ZBString());
    ~NorvikDecksApp() override;

    bool OnInit() override;
    int OnExit() override;
    void OnClose(wxCloseEvent& event);

    // The main skin window made at the end of OnInit; the toolkit owns it.
    ZBMainWindow* mainWindow = nullptr;

private:
    ZBString programPath;
    wxSingleInstanceChecker* instanceChecker = nullptr;
    ZBWxDialogHandler* dialogs = nullptr;

    wxDECLARE_EVENT_TABLE();
};
