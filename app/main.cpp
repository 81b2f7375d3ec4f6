// The program's entry point.
#include <X11/Xlib.h>

#include <wx/app.h>

#include "common/ZBThread.h"
#include "main_dj/NorvikDecksApp.h"

wxIMPLEMENT_APP_NO_MAIN(NorvikDecksApp);

int main(int argc, char** argv)
{
    // Render threads talk to the X server too; Xlib must know before anything opens a display.
    XInitThreads();
    ZBThread::setCurrentThreadName("main");
    return wxEntry(argc, argv);
}
