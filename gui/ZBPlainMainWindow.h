#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include "gui/ZBMainWindow.h"

// A plain toolkit frame standing in for the render window until the render back end exists: no
// skin engine and no drawing, but the window operations, sizes, hooks, drop target and "main"
// queue timer behave as the shell expects. The toolkit owns and destroys it.
class ZBPlainMainWindow : public wxFrame, public ZBMainWindow {
public:
    explicit ZBPlainMainWindow(const ZBMainWindowParams& params);
    ~ZBPlainMainWindow() override;

    ZBSkin* getSkin() override { return nullptr; }
    bool loadSkin(const ZBString&, const ZBString&, int, int, int, float) override { return false; }
    void show(bool shown) override { Show(shown); }
    bool isShown() const override { return IsShown(); }
    bool close(bool force) override { return Close(force); }
    void iconize(bool iconized) override { Iconize(iconized); }
    void centreOnScreen() override { CentreOnScreen(); }
    bool isActive() const override { return const_cast<ZBPlainMainWindow*>(this)->IsActive(); }
    void raise() override { Raise(); }
    bool setFullScreen(int mode) override;
    ZBString getTitle() const override;
    wxWindow* getToolkitWindow() override { return this; }
    void getClientSize(int* width, int* height) const override { GetClientSize(width, height); }
    void getDisplaySize(int* width, int* height) const override;
    void getWindowRect(int* x, int* y, int* width, int* height) const override
    {
        GetPosition(x, y);
        GetSize(width, height);
    }
    void setFrameCallback(ZBFrameCallback callback) override { frameCallback = callback; }
    void startMainQueueTimer() override;
    void setDropCallbacks(const ZBDropCallbacks& callbacks) override;
    void openVideoWindow(bool show, int x, int y, int width, int height, bool fullScreen) override;
    ZBMainWindow* getVideoWindow() override { return videoWindow; }

private:
    void onClose(wxCloseEvent& event);

    ZBMainWindowParams params;
    ZBFrameCallback frameCallback = nullptr;
    wxTimer mainQueueTimer;
    ZBPlainMainWindow* videoWindow = nullptr;
    ZBPlainMainWindow* owner = nullptr;     // the main window of a video window
    bool closing = false;
};
