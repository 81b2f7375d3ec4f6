#include "opengl_directx/ZBVideoWindowPlacement.h"

#include <algorithm>

#include <wx/display.h>

namespace {

int64_t overlapArea(const wxRect& a, const wxRect& b)
{
    const wxRect common = a.Intersect(b);
    return common.IsEmpty() ? 0 : int64_t(common.width) * common.height;
}

// The window moved the least it takes to lie on the screen (its top left corner stays on it when
// the window is larger than the screen, so the title bar can still be grabbed).
wxRect keptOnScreen(wxRect window, const wxRect& screen)
{
    window.x = std::max(screen.x, std::min(window.x, screen.GetRight() + 1 - window.width));
    window.y = std::max(screen.y, std::min(window.y, screen.GetBottom() + 1 - window.height));
    return window;
}

// A window the user left partly beyond the edge stays there while at least half of it shows.
bool mostlyOnSomeScreen(const wxRect& window, const std::vector<wxRect>& screens)
{
    const int64_t area = int64_t(window.width) * window.height;
    return std::any_of(screens.begin(), screens.end(),
                       [&](const wxRect& screen) { return 2 * overlapArea(window, screen) >= area; });
}

}  // namespace

wxPoint placeVideoWindow(const wxRect& wanted, const wxRect& mainWindow, const std::vector<wxRect>& screens)
{
    if (screens.empty() || (overlapArea(wanted, mainWindow) == 0 && mostlyOnSomeScreen(wanted, screens)))
        return wanted.GetPosition();
    std::vector<wxRect> candidates;
    const wxPoint mainCentre(mainWindow.x + mainWindow.width / 2, mainWindow.y + mainWindow.height / 2);
    for (const wxRect& screen : screens)
        if (screen.Contains(wanted.GetPosition()))
            candidates.push_back(keptOnScreen(wanted, screen));
    for (const wxRect& screen : screens)
        if (!screen.Contains(mainCentre))
            candidates.push_back(keptOnScreen(wxRect(screen.GetPosition(), wanted.GetSize()), screen));
    const wxSize size = wanted.GetSize();
    for (const wxRect& screen : screens)
        for (const wxPoint& beside : {wxPoint(mainWindow.GetRight() + 1, mainWindow.y),
                                      wxPoint(mainWindow.x - size.x, mainWindow.y),
                                      wxPoint(mainWindow.x, mainWindow.GetBottom() + 1),
                                      wxPoint(mainWindow.x, mainWindow.y - size.y)})
            candidates.push_back(keptOnScreen(wxRect(beside, size), screen));
    wxRect best = candidates.empty() ? wanted : candidates.front();
    for (const wxRect& candidate : candidates)
        if (overlapArea(candidate, mainWindow) < overlapArea(best, mainWindow))
            best = candidate;
    return best.GetPosition();
}

std::vector<wxRect> displayWorkAreas()
{
    std::vector<wxRect> areas;
    for (unsigned index = 0; index < wxDisplay::GetCount(); ++index)
        areas.push_back(wxDisplay(index).GetClientArea());
    return areas;
}
