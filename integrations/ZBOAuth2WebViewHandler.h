#pragma once

#include <memory>
#include <string>

#include <wx/webview.h>

class ZBOAuth2LoginDialog;

// Catches the navigations of a login dialog's web view to the owner's redirect scheme and hands
// the URL to the dialog; it never supplies content, so the engine shows nothing of its own for it.
//
// WebKit keeps one handler per scheme for a whole web context and calls it with the web view
// that asked. A dialog made again for the same scheme must not leave the engine holding the
// dead one, so the engine's registration is made once per context and scheme, and that one entry
// forwards each request to the live handler whose dialog owns the asking web view. GUI thread.
class ZBOAuth2WebViewHandler : public wxWebViewHandler {
public:
    ZBOAuth2WebViewHandler(const wxString& scheme, ZBOAuth2LoginDialog* dialog);
    ~ZBOAuth2WebViewHandler() override;

    // The requested URL goes to the dialog's urlCalled; no content (null).
    wxFSFile* GetFile(const wxString& uri) override;

    // Puts the handler into service for its dialog's web view (registers the scheme with the
    // engine's context when it is the first of its scheme there). False when the web view has
    // no WebKit back end.
    bool attach();
    // Takes the handler out of service; later requests of the web view find no dialog.
    void detach();

    ZBOAuth2LoginDialog* const dialog;
};
