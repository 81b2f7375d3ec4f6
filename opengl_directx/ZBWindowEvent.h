#pragma once

#include <cstdint>

// What a render window tells its event callback: pointer and key input to route into a skin
// (kinds 0-7, 19 and 20; 10), and window happenings: 17 asks whether to refuse the close, 18
// brackets the stop of the render thread (flag 1 before, 0 after), 23 reopen the audio device,
// 24 a drive came or went, 25 a system setting changed, 26 the set of displays changed.
// Kinds 17, 18 and 23 to 26 carry only their kind and, for 17 and 18, the flag.
struct ZBWindowEvent {
    int32_t kind = 0;
    float x = 0.0f;          // skin coordinates
    float y = 0.0f;
    float value = 0.0f;      // wheel amount
    int32_t button = -1;     // 0 left, 1 right, 2 middle, -1 none
    int32_t key = 0;         // the program's key code
    int32_t modifiers = 0;   // Ctrl 0x11, Alt 0x02, Shift 0x04, Meta 0x08
    uint8_t captured = 0;    // 1 while the window holds the pointer
    uint8_t flag = 0;        // 17: 1 when the close may be refused; 18: 1 before the thread stops
};
