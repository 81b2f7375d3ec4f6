#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "controllers/ZBControllerMessage.h"

// The controller-message queue: the one road by which MIDI input reaches the user interface.
// MIDI driver threads only push; the per-frame update pops and dispatches on the GUI thread.
//
// A flood must not stop the picture: a frame handles only the messages that were waiting when it
// began, for at most kMidiDrainBudget of handler time, and the rest wait for later frames in
// their order. The queue holds at most kMidiQueueBound messages; past that, new ones are
// dropped and counted, so nothing below the bound is ever lost.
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

// Messages waiting at most; a message pushed onto a full queue is dropped (a setup change is
// always taken, so a reconnect is never lost). About five seconds of a 3,000 message a second
// flood.
inline constexpr int32_t kMidiQueueBound = 16384;
// Handler time one frame may spend on queued messages; the next message waits for the next frame
// once it is used up. Half a 60 Hz frame.
inline constexpr std::chrono::milliseconds kMidiDrainBudget{8};

// Pushes one message; any thread, never blocks. Each thread's messages keep their order.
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
    // The clock the time budget is measured on; empty: the steady clock. Tests give their own.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Pops the messages that were waiting when it was called, in queue order, and dispatches each:
// to its controller (dropped when that controller is gone), or for kind -128 logs "MIDI setup
// has changed" and reconnects, or to the shortcut handling. Stops early once kMidiDrainBudget of
// handler time is spent; what it leaves waits for the next call. Messages pushed meanwhile (by
// a handler or a driver thread) wait for the next call too. Logs one line when the queue began
// dropping since the last call. Returns the number of messages popped. GUI thread only.
int32_t drainMidiQueue(const ZBMidiDrainActions& actions);

// What the queue refused or put off, counted since the process started. Any thread.
struct ZBMidiQueueCounters {
    uint64_t dropped = 0;    // pushed onto a full queue and lost
    uint64_t deferred = 0;   // left by a drain whose time ran out, once for every frame they waited
    int32_t waiting = 0;     // in the queue now
};
ZBMidiQueueCounters midiQueueCounters();
