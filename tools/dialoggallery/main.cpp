// Writes a picture of every dialog and small window of the program, one PNG each, into a folder:
// what a reviewer looks at when a layout changes (CI keeps them as artifacts). Needs an X display
// (run it under Xvfb: xvfb-run -a dialoggallery <folder>). The windows are built as the program
// builds them, shown, painted, read back from the X server and closed; nothing runs modally.
//
//   dialoggallery <output folder> [<program folder with images/>, by default ../app]

#include <gdk/gdk.h>
#include <gtk/gtk.h>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/notebook.h>
#include <wx/stattext.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/AddFilesDialogLayout.h"
#include "gui/BeatGridEditorLayout.h"
#include "gui/BpmTapLayout.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/CEventsAddDialog.h"
#include "gui/ChoiceDialogLayout.h"
#include "gui/ColumnOrderLayout.h"
#include "gui/PreferencesIds.h"
#include "gui/PreferencesNotebookLayout.h"
#include "gui/TagEditorLayout.h"
#include "gui/ZBImageFrame.h"
#include "gui/ZBImageLoading.h"
#include "gui/ZBInfoWindow.h"

namespace {

// One picture to take. The name becomes the file name without its ending, and build gets the
// images folder with a closing slash and hands back a new window, not yet shown, that main
// destroys.
struct Entry {
    const char* name;
    std::function<wxTopLevelWindow*(const std::string& images)> build;
};

// The preferences dialog as built, every page kept, showing one of them.
wxTopLevelWindow* preferencesShowing(int page)
{
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "Preferences", wxDefaultPosition, wxDefaultSize,
                                wxDEFAULT_DIALOG_STYLE, "-");
    PreferencesNotebookLayout(dialog, true, true);
    // The page constants are used as notebook positions, so they fit only while the layout adds
    // the pages in that order and leaves none out. The selection is made before the window is
    // shown, so the first paint already has the right page.
    static_cast<wxNotebook*>(dialog->FindWindow(kPrefsNotebookId))->SetSelection(size_t(page));
    // The bitrate as the dialog shows a stored index 4, so the picture shows that item's text.
    if (page == kPrefsBroadcastPage)
        static_cast<wxChoice*>(dialog->FindWindow(kPrefsBroadcastEncBitrateId))->SetSelection(4);
    return dialog;
}

// The pictures in the order they are taken. A new window needs an entry here and nothing else,
// with a name of its own, because two equal names would write to the same file.
const std::vector<Entry>& gallery()
{
    // Built on the first call and kept until the program ends, so the reference main loops over
    // stays valid.
    static const std::vector<Entry> entries = {
        {"choice_dialog",
         [](const std::string&) -> wxTopLevelWindow* {
             auto* dialog = new wxDialog(nullptr, wxID_ANY, "SOLVO 3 RE x64", wxDefaultPosition, wxDefaultSize,
                                         wxDEFAULT_DIALOG_STYLE, "dialog");
             ChoiceDialogLayout(dialog, true, true);
             return dialog;
         }},
        {"preferences_general", [](const std::string&) { return preferencesShowing(kPrefsGeneralPage); }},
        {"preferences_audio_routing", [](const std::string&) { return preferencesShowing(kPrefsAudioRoutingPage); }},
        {"preferences_video", [](const std::string&) { return preferencesShowing(kPrefsVideoPage); }},
        {"preferences_karaoke", [](const std::string&) { return preferencesShowing(kPrefsKaraokePage); }},
        {"preferences_control", [](const std::string&) { return preferencesShowing(kPrefsControlPage); }},
        {"preferences_broadcast", [](const std::string&) { return preferencesShowing(kPrefsBroadcastPage); }},
        {"preferences_third_party_services",
         [](const std::string&) { return preferencesShowing(kPrefsThirdPartyServicesPage); }},
        {"add_files_dialog",
         [](const std::string&) -> wxTopLevelWindow* {
             auto* dialog = new CEventsAddDialog(nullptr, wxID_ANY, "Add music", wxDefaultPosition, wxDefaultSize,
                                                 wxDEFAULT_DIALOG_STYLE, "-");
             AddFilesDialogLayout(dialog, true, true);
             return dialog;
         }},
        {"tag_editor",
         [](const std::string&) -> wxTopLevelWindow* {
             auto* dialog = new CCatchEventsDialog(nullptr, wxID_ANY, "Track details", wxDefaultPosition,
                                                   wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
             TagEditorLayout(dialog, true, true);
             return dialog;
         }},
        {"column_order",
         [](const std::string&) -> wxTopLevelWindow* {
             auto* dialog = new CCatchEventsDialog(nullptr, wxID_ANY, "Reorder columns", wxDefaultPosition,
                                                   wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "-");
             ColumnOrderLayout(dialog, true, true);
             return dialog;
         }},
        {"bpm_tap_dialog",
         [](const std::string&) -> wxTopLevelWindow* {
             auto* dialog = new CCatchEventsDialog(nullptr, wxID_ANY, "BPM", wxDefaultPosition, wxDefaultSize,
                                                   wxDEFAULT_DIALOG_STYLE, "-");
             BpmTapLayout(dialog, true, true);
             return dialog;
         }},
        {"beat_grid_editor",
         [](const std::string&) -> wxTopLevelWindow* {
             auto* dialog = new CCatchEventsDialog(nullptr, wxID_ANY, "Edit Beat-Grid and BPM", wxDefaultPosition,
                                                   wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxSTAY_ON_TOP, "-");
             BeatGridEditorLayout(dialog, true, true);
             return dialog;
         }},
        {"info_window",
         [](const std::string& images) -> wxTopLevelWindow* {
             auto* window = new ZBInfoWindow(nullptr, wxID_ANY, "Info", wxDefaultPosition, wxDefaultSize,
                                             wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW, "-");
             // The images path already ends in a slash, so the file name is simply joined on.
             window->setImage(images + "info.png");
             return window;
         }},
        {"splash",
         [](const std::string& images) -> wxTopLevelWindow* {
             return new ZBImageFrame(nullptr, "Loading...", images + "loading.png", nullptr, 1, true);
         }},
        {"saving",
         [](const std::string& images) -> wxTopLevelWindow* {
             return new ZBImageFrame(nullptr, "Saving...", images + "saving.png", nullptr, 2, true);
         }},
    };
    return entries;
}

// The window's client area as the X server holds it.
bool savePicture(wxTopLevelWindow* window, const std::string& path)
{
    // Null until the window has been realized, so the window has to be shown before this is
    // called.
    GdkWindow* surface = gtk_widget_get_window(window->GetHandle());
    if (!surface)
        return false;
    const int width = gdk_window_get_width(surface), height = gdk_window_get_height(surface);
    // This copies what is on the screen. Parts that are covered or lie outside the screen have no
    // dependable content, which is why main centres and raises the window first. The picture is a
    // new reference that must be released here.
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
    if (!picture)
        return false;
    // The first null asks for no error details, and the second ends the list of PNG options, which
    // the call needs even when there are none.
    const bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: dialoggallery <output folder> [<program folder>]\n");
        // 2 stands for a wrong call; 1 is kept for a missing display or for pictures that failed.
        return 2;
    }
    // The slash lets the file names be joined on directly. The folder has to exist already, since
    // nothing here creates it and saving into a missing one fails.
    const std::string output = std::string(argv[1]) + "/";
    // Empty means not given. The folder is then worked out from the running executable:
    // /build/tools/dialoggallery leads to /build/app.
    std::string program = argc > 2 ? argv[2] : "";
    // Has to come before wxEntryStart, which takes over an application object that is already set.
    // wxEntryCleanup deletes it.
    wxApp::SetInstance(new wxApp);
    // The toolkit is told of the program name alone, so it does not try to read the folder
    // arguments as its own options.
    int count = 1;
    if (!wxEntryStart(count, argv)) {
        std::fprintf(stderr, "dialoggallery: no display (run it under Xvfb)\n");
        return 1;
    }
    // In a build tree the program and its resources sit in app/ beside tools/.
    if (program.empty())
        program = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "app";
    const std::string images = program + "/images/";
    // Comes before the first window is built, because some of the entries load PNG files while
    // they are being built.
    ensureImageHandlers();
    // A failed picture is counted and the loop goes on, so one bad window does not keep the rest
    // from being written.
    int failed = 0;
    for (const Entry& entry : gallery()) {
        wxTopLevelWindow* window = entry.build(images);
        window->CentreOnScreen();
        window->Show();
        window->Raise();
        // Let the server map and the toolkit paint it before it is read back.
        for (int n = 0; n < 20; ++n) {
            // Showing a window takes several exchanges with the server, so one pass over the
            // events may not be enough. The argument true makes a nested call return quietly
            // instead of raising an error, and Update then paints what is still waiting.
            wxTheApp->Yield(true);
            window->Update();
        }
        // With the output folder "out" the first entry gives out/choice_dialog.png.
        const std::string path = output + entry.name + ".png";
        if (savePicture(window, path)) {
            // Standard output lists just the files that were written; failures go to standard
            // error.
            std::printf("%s\n", path.c_str());
        } else {
            // The same message covers a window without a surface and one that could not be read
            // back.
            std::fprintf(stderr, "dialoggallery: cannot write %s\n", path.c_str());
            ++failed;
        }
        // Destroy only puts a top-level window on the list of objects to delete. No main loop runs
        // here, so ProcessIdle is called by hand to delete it before the next window is built.
        window->Destroy();
        wxTheApp->ProcessIdle();
    }
    wxEntryCleanup();
    return failed ? 1 : 0;
}
