#include "opengl_directx/ZBFileDropTarget.h"

#include "common/ZBLogging.h"

bool ZBFileDropTarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names)
{
    ZBLOG("OnDropFiles x=%d, y=%d, files=%d", int(x), int(y), int(names.size()));
    if (!callbacks->dropped)
        return false;
    std::vector<ZBString> files;
    for (const wxString& name : names)
        files.emplace_back(std::string(name.utf8_str()));
    return callbacks->dropped(files, x, y);
}

wxDragResult ZBFileDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggestion)
{
    return callbacks->dragEnter ? wxDragResult(callbacks->dragEnter(x, y)) : suggestion;
}

wxDragResult ZBFileDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggestion)
{
    return callbacks->dragOver ? wxDragResult(callbacks->dragOver(x, y)) : suggestion;
}

void ZBFileDropTarget::OnLeave()
{
    if (callbacks->dragLeave)
        callbacks->dragLeave();
}
