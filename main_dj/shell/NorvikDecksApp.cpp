/*
 * Takes the program from launch to its main window and back down, as the toolkit calls OnInit and
 * OnExit. OnInit's steps build on each other: the dialog handler comes before the first message
 * box, the data folders before the log and settings, and the language before the translated
 * message about a running instance. When OnInit returns false, wxWidgets ends the program without
 * OnExit, so the destructor releases whatever was made up to then.
 */
#include "main_dj/shell/NorvikDecksApp.h"

#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include <wx/image.h>
#include <wx/apptrait.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBVocabulary.h"
#include "database/ZBBrowserPluginiTunes.h"
#include "gui/ZBBrowserLogoDecoding.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBWxDialogHandler.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "integrations/ZBServiceBrowserPlugins.h"
#include "main_dj/shell/AppStartup.h"
#include "main_dj/shell/ImageWindow.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/CrashNote.h"
#include "main_dj/preferences/PreferenceChanges.h"
#include "main_dj/shell/WindowHooks.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

wxBEGIN_EVENT_TABLE(NorvikDecksApp, wxApp)
    EVT_CLOSE(NorvikDecksApp::OnClose)
wxEND_EVENT_TABLE()

namespace {

std::string runningExecutable()
{
    // readlink writes no terminating zero, so the string is built from the returned length. A
    // failure (-1) or an empty result gives an empty string.
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

} // namespace

NorvikDecksApp::NorvikDecksApp(const ZBString& path) : programPath(path)
{
    if (programPath.isEmpty())
        programPath = ZBString(runningExecutable());
}

NorvikDecksApp::~NorvikDecksApp()
{
    // A start-up that stopped early never reaches OnExit.
    delete instanceChecker;
    // The global handler is cleared only if it is still this object's own, and before the delete,
    // so that nobody is left with a pointer to a freed handler. One that was installed by others
    // stays in place.
    if (getDialogHandler() == dialogs)
        setDialogHandler(nullptr);
    delete dialogs;
}

bool NorvikDecksApp::OnInit()
{
    wxSetAssertHandler(onWxAssert);

    // Zero-filled, so the log line prints empty strings if uname fails.
    utsname system{};
    uname(&system);
    // Straight from the toolkit: the platform-information query would run lsb_release.
    int gtkMajor = 0, gtkMinor = 0;
    GetTraits()->GetToolkitVersion(&gtkMajor, &gtkMinor);
    APPLOG("kernel %s %s, GTK %d.%d", system.sysname, system.release, gtkMajor, gtkMinor);
    // Writes to a socket the peer closed must fail with an error, not end the program.
    signal(SIGPIPE, SIG_IGN);

    if (!getDialogHandler()) {
        dialogs = new ZBWxDialogHandler();
        setDialogHandler(dialogs);
    }

    // The object has to live as long as the program, because the lock it holds is what a second
    // start finds. The user id in the name lets two users run one instance each.
    instanceChecker = new wxSingleInstanceChecker("ZND-" + wxGetUserId());

    std::vector<std::string> arguments;
    for (int n = 0; n < argc; ++n)
        arguments.emplace_back(argv[n].utf8_str());
    applyCommandLine(arguments);

    if (!createAppDataFolders(programPath)) {
        showMessageBox(ZBString("Cannot create the data/settings folder, exiting."), ZBString());
        return false;
    }

    // A path without a folder part falls back to the program folder. The separator added below
    // lets the handler's file name be appended directly.
    ZBString handlerFolder = programPath.getPath();
    if (handlerFolder.isEmpty())
        handlerFolder = getProgramFolder();
    handlerFolder.addSeparatorAtEnd();
    const std::string handlerPath = handlerFolder.toStdString() + "crashpad_handler";
    const std::string logsFolder = getLogsFolder().toStdString();

    ZBLogging::getInstance()->setlogToFile(logsFolder.c_str(), nullptr, false);
    installCrashNote(logsFolder);
    // No crash-report service is configured: the upload address is a deployment value.
    startCrashReporter(handlerPath.c_str(), logsFolder.c_str(), "", "solvo-3.20.7.0");

    setPreferenceChangeListener(onPreferenceChanged);
    loadPreferences();
    // A number setting used as a switch: 0 is off, any other value is on.
    renderMaxFramerate = getPreferenceInt("RenderMaxFramerate", 0) != 0;

    if (!chooseLanguage())
        return false;

    // The check waits until the language is chosen, because its message is looked up by text id.
    if (instanceChecker->IsAnotherRunning()) {
        showMessageBox(getLanguageText(getTextId("txt_app_already_started")), ZBString("Message"));
        return false;
    }

    wxInitAllImageHandlers();
    splashWindow = showImageWindow(ZBString("Loading..."), ZBString("Loading database and settings. Please wait."),
                                   ZBString("loading.png"), 1, 1);

    logGraphicsDevices();

    registerNodeClasses();
    // The main window loads its skin, and with it the browser, as it is made: the plugins'
    // makers (iTunes and the services) must be in place first.
    registerITunesBrowserPlugin();
    registerServiceBrowserPlugins();
    installBrowserLogoDecoder();
    installWindowHooks();
    ZBMainWindowParams params;
    params.renderEngine = 1;
    params.deviceIndex = -1;
    params.windowType = 0;
    params.title = "SOLVO 3 RE x64";
    params.init = initApp;
    params.deinit = deinitApp;
    mainWindow = createMainWindow(params);
    // Without a main window, or without a toolkit window behind it, the choice of top window stays
    // with wxWidgets.
    if (wxWindow* window = mainWindow ? mainWindow->getToolkitWindow() : nullptr)
        SetTopWindow(window);
    return true;
}

int NorvikDecksApp::OnExit()
{
    APPLOG("NorvikDecksApp::OnExit");
    // The forced close happens only while shutdownStarted is still false, so a shutdown already
    // under way is not begun again.
    if (mainWindow && !shutdownStarted) {
        APPLOG("force closing window");
        mainWindow->close(true);
    }
    delete instanceChecker;
    // Null again, so the destructor's delete does nothing.
    instanceChecker = nullptr;
    return 0;
}

void NorvikDecksApp::OnClose(wxCloseEvent&)
{
    APPLOG("NorvikDecksApp::OnClose");
}
