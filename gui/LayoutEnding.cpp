/*
 * Installs a finished sizer in its window; the size hints come after that, if wanted.
 */
#include "gui/LayoutEnding.h"

#include <wx/sizer.h>
#include <wx/window.h>

wxSizer* finishLayout(wxWindow* parent, wxSizer* top, bool callFit, bool setSizer)
{
    if (setSizer) {
        parent->SetSizer(top, true);
        if (callFit)
            top->SetSizeHints(parent);
    }
    return top;
}
