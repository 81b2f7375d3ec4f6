#pragma once

#include <wx/icon.h>

// The application's window icon, compiled in. GUI thread.
wxIcon windowIcon();
