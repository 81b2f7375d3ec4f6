#pragma once

#include <cstdint>
#include <functional>

#include "controllers/ZBControllerMessage.h"

// The controller-message queue: the one road by which MIDI input reaches the user interface.
// MIDI driver threads only push; the per-frame update pops and dispatches every message on the
// GUI thread.
//
// A message names its controller by id and generation rather than by pointer: a reconnect while
// messages wait would otherwise leave them pointing at freed controllers. The id is resolved when
// the message is popped, and a message whose controller was removed is dropped.

struct TMIDIQueueMessage {
    ZBControllerRef source;
    int32_t kind = -1;      // -1 a MIDI short message; -128 the set of MIDI devices changed
    int32_t status = -1;    // status byte with the channel bits cleared (0x80, 0x90, 0xB0 ...)
    int32_t channel = -1;   // 0..15
    int32_t data1 = -1;
    int32_t data2 = -1;
    int32_t time = -1;      // the MIDI driver's time stamp in milliseconds
    int32_t reserved = -1;  // always -1
};

// Pushes one message; any thread, never blocks, unbounded. Each thread's messages keep their order.
void pushMidiQueueMessage(ZBControllerRef source, int32_t kind, int32_t status, int32_t channel, int32_t data1,
                          int32_t data2, int32_t time);
// Pops the oldest message of some producer; false when the queue is empty. GUI thread only.
bool popMidiQueueMessage(TMIDIQueueMessage& message);

// The controllers messages can name. GUI thread only (the controller layer connects and removes
// controllers there). A removed id is reused with a new generation.
ZBControllerRef registerMidiController(ZBMidiMessageHandler* handler);
void unregisterMidiController(ZBControllerRef ref);
// The handler of a live controller; null for a removed one or a stale generation.
ZBMidiMessageHandler* resolveMidiController(ZBControllerRef ref);

// What the drain calls for the messages without a controller.
struct ZBMidiDrainActions {
    // kind -128: reconnect every controller (the controller layer's controllersConnect(true)).
    std::function<void()> controllersConnect;
    // Any other kind without a controller: the learned MIDI shortcuts.
    std::function<void(int32_t status, int32_t channel, int32_t data1, int32_t data2, int32_t time)>
        processMidiShortcutMessage;
};

// Pops until the queue is empty and dispatches each message in queue order: to its controller
// (dropped when that controller is gone), or for kind -128 logs "MIDI setup has changed" and
// reconnects, or to the shortcut handling. Returns the number of messages popped. GUI thread only.
int32_t drainMidiQueue(const ZBMidiDrainActions& actions);
