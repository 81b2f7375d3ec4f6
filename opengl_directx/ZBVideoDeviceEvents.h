#pragma once

class ZBD3D11Window;

// The video subsystem's answers to a lost Direct3D-shaped device. Render thread.
//
// Lost (before the device is released): the window's skin lets go of every node texture; for the
// main window (window type 0) the video mix deletes its textures too, and the following frames
// make everything again. A null window only logs.
void onLostDevice_D3D(ZBD3D11Window* window);
// Reset (after the new device exists): the skin and the mix may restore (neither has anything to
// do: textures come back at the next frame).
bool onResetDevice_D3D(ZBD3D11Window* window);
