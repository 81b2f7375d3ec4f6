#pragma once

#include <functional>

class wxWindow;

// The window the service clients' own windows (sign-in pages, questions) open over: the program's
// main window. The clients live below the application shell, so start-up hands them a getter for
// it. GUI thread.
using ZBServiceWindowParentGetter = std::function<wxWindow*()>;

// Start-up installs the getter, shutdown removes it (an empty getter).
void setServiceWindowParentGetter(ZBServiceWindowParentGetter getter);
// The main window, or null before start-up made it, after shutdown and when it has no toolkit
// window (a headless run); a null parent means the toolkit's top window.
wxWindow* getServiceWindowParent();
