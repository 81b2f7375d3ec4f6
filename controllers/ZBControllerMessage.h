#pragma once

#include <cstdint>

// How controllers meet the controller message queue. The queue itself belongs to the application
// shell, which drains it in its per-frame update; the controllers only name themselves to it and
// push onto it, through the hooks of ZBControllerEnvironment that the shell fills at start-up.

// Receives the MIDI messages of one controller; implemented by the controller layer.
class ZBMidiMessageHandler {
public:
    virtual ~ZBMidiMessageHandler() = default;
    virtual void onMidiMessage(int32_t status, int32_t channel, int32_t data1, int32_t data2, int32_t time) = 0;
};

// A controller as queued messages name it; id -1 for a message without a controller.
struct ZBControllerRef {
    int32_t id = -1;
    uint32_t generation = 0;
    bool isNull() const { return id < 0; }
};

inline constexpr int32_t kMidiKindShortMessage = -1;
inline constexpr int32_t kMidiKindDevicesChanged = -128;

// Pushes one message onto the queue; any thread, never blocks.
using ZBControllerMessagePush = void (*)(ZBControllerRef source, int32_t kind, int32_t status, int32_t channel,
                                         int32_t data1, int32_t data2, int32_t time);
