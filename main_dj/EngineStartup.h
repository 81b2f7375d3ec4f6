#pragma once

// Engine start-up: turns the freshly opened main window (the global mainWindow) into a working
// DJ program. Runs once per process from initApp, on the GUI thread. A display smaller than
// 900 x 600 stops it with a message, before anything is created.
void InitializeApplication();

// Marks the start of a start-up stage ("init-starting", "init-controls1", ...); it has no effect
// and is there for whoever wants to follow the stages.
void startupStage(const char* name);
