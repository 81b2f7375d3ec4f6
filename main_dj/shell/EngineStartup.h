#pragma once

#include <utility>

// The list views whose column layouts live in the Database folder, with their files.
inline constexpr std::pair<const char*, const char*> kListColumnFiles[] = {
    {"playlist", "columns_currentlist.xml"}, {"sidelist", "columns_sidelist.xml"}};

// Engine start-up: turns the freshly opened main window (the global mainWindow) into a working
// DJ program. Runs once per process from initApp, on the GUI thread. A display smaller than
// 900 x 600 stops it with a message, before anything is created.
void InitializeApplication();

// Marks the start of a start-up stage ("init-starting", "init-controls1", ...); it has no effect
// and is there for whoever wants to follow the stages.
void startupStage(const char* name);
