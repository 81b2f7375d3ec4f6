#pragma once

// Engine shutdown: takes the running program apart when the main window closes. It unloads the
// decks while their workers still run, stores the video window's place, stops the dispatcher
// before anything is saved, saves what the user changed and deletes the engine objects in the
// reverse order of their dependencies. The one place that stops, saves and deletes them after
// start-up. Runs once, on the GUI thread, from deinitApp.
void UninitializeApplication();

// Unloads the tracks of decks 0 and 1 (only streamed tracks with streamingOnly) and waits for
// each deck to report it closed, at most 2 s per deck ("error: deck %d close timeout" then).
// GUI thread; blocks it meanwhile.
void closeAllOpenedDecks(bool streamingOnly);
