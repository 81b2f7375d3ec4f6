/*
 * Passes the toolkit's drag and drop events to a shared set of callbacks, which are tested at each
 * event, so ones set after construction take effect.
 */
#include "opengl_directx/ZBFileDropTarget.h"

#include "common/ZBLogging.h"

bool ZBFileDropTarget::OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& names)
{
    ZBLOG("MyFileDropTarget::OnDropFiles");
    if (!callbacks->dropped)
        return false;   // nobody took the files: the source must not think they were
    // The names are handed over as UTF-8, in the order the toolkit gave them.
    std::vector<ZBString> files;
    files.reserve(names.size());
    for (const wxString& name : names)
        files.emplace_back(std::string(name.utf8_str()));
    callbacks->dropped(files, x, y);
    return true;
}

wxDragResult ZBFileDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult suggestion)
{
    return callbacks->dragEnter ? wxDragResult(callbacks->dragEnter(x, y, int(suggestion))) : suggestion;
}

wxDragResult ZBFileDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult suggestion)
{
    return callbacks->dragOver ? wxDragResult(callbacks->dragOver(x, y, int(suggestion))) : suggestion;
}

void ZBFileDropTarget::OnLeave()
{
    // The toolkit gives no position on leaving, so the callback gets -1, -1.
    if (callbacks->dragLeave)
        callbacks->dragLeave(-1, -1);
}
