#pragma once

#include <vector>

#include <wx/gdicmn.h>

// Where the video window opens. It stays above every other window, so wherever it covers the
// main window it takes the clicks meant for the main window's tabs and buttons. The place asked
// for (the stored one) is kept when it covers none of the main window and at least half of it
// lies on one screen; otherwise the place of
// least overlap wins, tried in this order: the place asked for, on each other screen, beside the
// main window (right, left, below, above) on each screen. Every place tried lies wholly on its
// screen as far as the window fits. Without screens the place asked for stands.
wxPoint placeVideoWindow(const wxRect& wanted, const wxRect& mainWindow, const std::vector<wxRect>& screens);

// The work areas of the displays the toolkit knows. GUI thread only.
std::vector<wxRect> displayWorkAreas();
