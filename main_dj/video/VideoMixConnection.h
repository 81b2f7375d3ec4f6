#pragma once

// Joins the deck control layer to the video mix. GUI thread.
//
// Start-up, once the deck players and the video recorder exist: the mix gets both decks and the
// recorder, and the video controls' link reaches the mix's setters, its layer container, its
// output question and its shader-layer hand-over.
void connectVideoMix();
// Shutdown, after the main window's render thread stopped and before the decks and the
// recorder are deleted: the mix lets go of them.
void disconnectVideoMix();
