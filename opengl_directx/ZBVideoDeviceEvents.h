#pragma once

class ZBD3D11Window;

// The video subsystem's answers to a lost Direct3D-shaped device. Render thread.
//
// Lost (before the device is released): the window's skin lets go of every node texture.
// A null window only logs.
void onLostDevice_D3D(ZBD3D11Window* window);
// Reset (after the new device exists): the skin makes its textures again on the next frame.
bool onResetDevice_D3D(ZBD3D11Window* window);
