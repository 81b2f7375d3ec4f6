// The program's entry point.
#include <X11/Xlib.h>

#include <wx/app.h>

#include "common/ZBThread.h"
#include "main_dj/shell/NorvikDecksApp.h"
#include "opengl_directx/ZBRenderWindow.h"

wxIMPLEMENT_APP_NO_MAIN(NorvikDecksApp);

int main(int argc, char** argv)
{
    // Render threads talk to the X server too; Xlib must know before anything opens a display.
    XInitThreads();
    ZBThread::setCurrentThreadName("main");
    // The program's main window is the render window with its skin.
    ZBRenderWindow::registerAsMainWindowFactory();
    return wxEntry(argc, argv);
}
