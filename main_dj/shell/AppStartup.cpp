#include "main_dj/shell/AppStartup.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "common/ZBThread.h"
#include "dsp/engine/ZBAudioEngine.h"
#include "gui/ZBMainWindow.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/shell/EngineShutdown.h"
#include "main_dj/shell/EngineStartup.h"
#include "main_dj/shell/ImageWindow.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

std::atomic<bool> runFromIDE{false};

constexpr const char* kProductTitle = "SOLVO 3 RE x64";

} // namespace

void setRunFromIDE(bool on)
{
    runFromIDE = on;
    if (on)
        APPLOG("runFromIDE");
}

bool isRunFromIDE()
{
    return runFromIDE;
}

void applyCommandLine(const std::vector<std::string>& arguments)
{
    if (arguments.size() > 1 && arguments[1] == "runFromIDE")
        setRunFromIDE(true);
}

bool chooseLanguage()
{
    // The user's choice lives in the data folder: the program folder may be read-only.
    const ZBString path = getUserLanguageFilePath();
    validateLanguageFile(path, true);
    if (!fileExists(path)) {
        const int count = findLanguageFiles(getProgramFilePath(ZBString("languages")));
        std::vector<ZBString> choices;
        for (int n = 0; n < count; ++n) {
            ZBLanguageFileInfo info;
            getLanguageFileInfo(n, info);
            choices.push_back(info.locale + ZBString(" (") + info.language + ZBString(")"));
        }
        const int chosen = showChoiceDialog(ZBString(), ZBString(kProductTitle), choices,
                                            count > 0 ? getDefaultLanguageFileIndex() : -1);
        if (chosen < 0)
            return false;
        installLanguageFile(getLanguageFilePath(chosen));
    }
    if (!loadLanguageFile(path)) {
        showMessageBox(ZBString("Can not load language file '") + path + ZBString("'"), ZBString("Message"));
        return false;
    }
    return true;
}

bool startCrashReporter(const char*, const char*, const char*, const char*)
{
    return true;
}

void onWxAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                const wxString& message)
{
    APPLOG("assert: file '%s', line %d, func '%s', cond '%s', msg '%s'", file.utf8_str().data(), line,
           function.utf8_str().data(), condition.utf8_str().data(), message.utf8_str().data());
}

void logGraphicsDevices()
{
    APPLOG("render engine = Direct3D11");
    APPLOG("---------------");
    // The adapter list comes with the render back end; until then only the screens are known.
    APPLOG("%d GPU device(s):", 0);
    const unsigned screens = wxDisplay::GetCount();
    APPLOG("%d screen(s):", int(screens));
    for (unsigned n = 0; n < screens; ++n) {
        const wxDisplay display(n);
        const wxRect area = display.GetGeometry();
        APPLOG("  %d - %s (w=%d, h=%d, x=%d, y=%d)", int(n) + 1, display.GetName().utf8_str().data(), area.width,
               area.height, area.x, area.y);
    }
    APPLOG("---------------");
}

void initApp(ZBMainWindow* window, bool ra)
{
    APPLOG("initApp ra=%d", ra ? 1 : 0);
    if (ra)
        return;
    mainWindow = window;
    shutdownStarted = false;
    // A process runs the engine once; tests run it again and again, and each run needs a
    // dispatcher that the previous shutdown has not stopped.
    ZBGlobalTaskDispatch::renewIfStopped();
    InitializeApplication();
    // Start-up closes the splash at its end; one that stopped early leaves it to close here.
    if (splashWindow) {
        splashWindow->Destroy();
        splashWindow = nullptr;
    }
    APPLOG("initApp (after 'InitializeApplication')");
}

void deinitApp(ZBMainWindow*, bool ra)
{
    APPLOG("deinitApp ra=%d", ra ? 1 : 0);
    // The render window calls twice: first while its render thread still draws, then after it
    // stopped; the engine may only go once nothing draws any more.
    if (ra) {
        // Only the output tap comes off; the engine and everything else stay as they are.
        if (audioEngine) {
            audioEngine->setOutputCallback(nullptr, nullptr);
            ZBThread::sleep(50);
        }
        return;
    }
    UninitializeApplication();
    APPLOG("deinitApp (after 'UninitializeApplication')");
}
