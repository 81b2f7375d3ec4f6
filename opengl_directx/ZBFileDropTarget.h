#pragma once

#include <memory>

#include <wx/dnd.h>

#include "gui/ZBMainWindow.h"

// Files dropped on a skin window go to the application's callbacks, which it sets once its
// initialisation has bound the skin; until then the toolkit's suggestion stands.
class ZBFileDropTarget : public wxFileDropTarget {
public:
    explicit ZBFileDropTarget(std::shared_ptr<ZBDropCallbacks> callbacks) : callbacks(std::move(callbacks)) {}

    bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names) override;
    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggestion) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggestion) override;
    void OnLeave() override;

private:
    std::shared_ptr<ZBDropCallbacks> callbacks;
};
