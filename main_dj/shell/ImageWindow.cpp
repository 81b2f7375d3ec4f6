#include "main_dj/shell/ImageWindow.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "gui/ZBMainWindow.h"
#include "main_dj/shell/EngineGlobals.h"

wxFrame* splashWindow = nullptr;

wxFrame* showImageWindow(const ZBString& title, const ZBString& text, const ZBString& imageFile, int frameKind,
                         int frameFlag, ZBImageFrameClickCallback callback)
{
    // Without the toolkit (a headless run) there is nothing to show it on.
    if (!wxTheApp)
        return nullptr;
    wxWindow* parent = mainWindow ? mainWindow->getToolkitWindow() : nullptr;
    const wxString wxTitle = wxString::FromUTF8(title.toStdString().c_str());
    const std::string imagePath = (getProgramFilePath(ZBString("images")) + imageFile).toStdString();
    if (fileExistsA(imagePath.c_str())) {
        auto* frame = new ZBImageFrame(parent, wxTitle, wxString::FromUTF8(imagePath.c_str()), callback, frameKind,
                                       frameFlag != 0);
        frame->CentreOnScreen();
        frame->Show();
        // Painted now: the long work that follows leaves the event loop no time to do it.
        frame->Refresh();
        frame->Update();
        return frame;
    }
    auto* frame = new wxFrame(parent, wxID_ANY, wxTitle, wxDefaultPosition, wxDefaultSize,
                              wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR);
    auto* panel = new wxPanel(frame);
    auto* label = new wxStaticText(panel, wxID_ANY, wxString::FromUTF8(text.toStdString().c_str()));
    wxFont font = label->GetFont();
    font.SetFractionalPointSize(font.GetFractionalPointSize() * 1.5);
    label->SetFont(font);
    // Measured with the new font at once: the toolkit applies a font to its label later, so the
    // label's own best size would still be the old one's.
    label->SetMinSize(label->GetTextExtent(label->GetLabel()));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(label, 0, wxALIGN_CENTER | wxALL, kImageWindowTextMargin);
    panel->SetSizer(column);
    // The frame's client area is the text with the margin all round.
    column->SetSizeHints(frame);
    frame->SetClientSize(column->GetMinSize());
    frame->Layout();
    frame->CentreOnScreen();
    frame->Show();
    return frame;
}
