#pragma once

#include <cstdint>
#include <functional>
#include <string>

class ZBDrawNode;
class ZBPreferencesDialogBase;

// What the options window's buttons and lists do, and how the skin's "cfg" buttons and the
// window menu show it. GUI thread.

#define ZB_PREFERENCES_DIALOG_CONTROL_CALLBACKS(X) X(FCfg)

#define ZB_DECLARE_PREFERENCES_DIALOG_CALLBACK(name) \
    void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_PREFERENCES_DIALOG_CONTROL_CALLBACKS(ZB_DECLARE_PREFERENCES_DIALOG_CALLBACK)
#undef ZB_DECLARE_PREFERENCES_DIALOG_CALLBACK

// The dialog's command listener: buttons and list selections by control id.
void onPreferencesDialogAction(ZBPreferencesDialogBase* dialog, int32_t controlId);

// The dialog rows that hosted layouts share: the ASIO panel button (10006). Installed with the
// dialog at start-up.
void installPreferencesDialogRows();

// Opens a folder in the desktop's file manager, given the folder as one argument (no shell); true
// when something started. Tests replace it; an empty function restores the desktop's.
using ZBFolderLauncher = std::function<bool(const std::string& folder)>;
void setFolderLauncher(ZBFolderLauncher launcher);

// The song-request service's sign-in and songbook upload, installed with the service at start-up;
// an empty function removes it. Without one the button's use is logged.
void setSongRequestHooks(std::function<void()> connect, std::function<void()> uploadSongbook);
