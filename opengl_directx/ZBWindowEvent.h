#pragma once

#include <cstdint>

// What a render window tells the application: pointer and key input for the skin, and window
// happenings (17 asks to confirm the exit, 18 brackets the stop of the render thread with
// flag 1 before and 0 after).
struct ZBWindowEvent {
    int32_t kind = 0;
    int32_t flag = 0;
    float x = 0.0f, y = 0.0f;
    int32_t pointer = 0;
    float wheel = 0.0f;
    int32_t keyCode = 0;
    int32_t modifiers = 0;
    bool captured = false;
};
