#include "main_dj/controllers/ZBMidiQueue.h"

#include <concurrentqueue.h>

#include <atomic>
#include <vector>

#include "common/ZBLogging.h"

namespace {

moodycamel::ConcurrentQueue<TMIDIQueueMessage>& queue()
{
    // Made on first use and kept to process exit, so a late push from a driver thread finds it.
    static auto* instance = new moodycamel::ConcurrentQueue<TMIDIQueueMessage>();
    return *instance;
}

// Any thread: the messages in the queue (raised before a message goes in, lowered after one
// comes out) and what the queue refused or put off.
std::atomic<int32_t> waitingMessages{0};
std::atomic<uint64_t> droppedMessages{0};
std::atomic<uint64_t> deferredMessages{0};

// GUI thread only: the drop count the drains have seen, and whether the current run of drops was
// logged (one line until the queue empties again).
uint64_t droppedSeen = 0;
bool droppingLogged = false;

struct ControllerSlot {
    ZBMidiMessageHandler* handler = nullptr;
    uint32_t generation = 0;
};
// GUI thread only.
std::vector<ControllerSlot> controllerSlots;

void dispatch(const TMIDIQueueMessage& message, const ZBMidiDrainActions& actions)
{
    if (!message.source.isNull()) {
        // Resolved only now: a reconnect earlier in this drain may have removed it.
        if (ZBMidiMessageHandler* handler = resolveMidiController(message.source))
            handler->onMidiMessage(message.status, message.channel, message.data1, message.data2, message.time);
    } else if (message.kind == kMidiKindDevicesChanged) {
        ZBLOG("MIDI setup has changed");
        if (actions.controllersConnect)
            actions.controllersConnect();
    } else if (actions.processMidiShortcutMessage) {
        actions.processMidiShortcutMessage(message.status, message.channel, message.data1, message.data2,
                                           message.time);
    }
}

// The driver threads only count their drops; the log line is written here, once per flood.
void logWhenDroppingBegan()
{
    const uint64_t dropped = droppedMessages.load(std::memory_order_relaxed);
    if (dropped == droppedSeen)
        return;
    droppedSeen = dropped;
    if (!droppingLogged)
        ZBLOG("MIDI input queue full (%d messages waiting): new messages are dropped", kMidiQueueBound);
    droppingLogged = true;
}

}  // namespace

void pushMidiQueueMessage(ZBControllerRef source, int32_t kind, int32_t status, int32_t channel, int32_t data1,
                          int32_t data2, int32_t time)
{
    TMIDIQueueMessage message;
    message.source = source;
    message.kind = kind;
    message.status = status;
    message.channel = channel;
    message.data1 = data1;
    message.data2 = data2;
    message.time = time;
    message.reserved = -1;
    // A setup change is rare and must not be lost, or the controllers would stay stale.
    const bool setupChange = source.isNull() && kind == kMidiKindDevicesChanged;
    if (waitingMessages.fetch_add(1, std::memory_order_relaxed) >= kMidiQueueBound && !setupChange) {
        waitingMessages.fetch_sub(1, std::memory_order_relaxed);
        droppedMessages.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    queue().enqueue(message);
}

bool popMidiQueueMessage(TMIDIQueueMessage& message)
{
    if (!queue().try_dequeue(message))
        return false;
    waitingMessages.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

ZBMidiQueueCounters midiQueueCounters()
{
    ZBMidiQueueCounters counters;
    counters.dropped = droppedMessages.load(std::memory_order_relaxed);
    counters.deferred = deferredMessages.load(std::memory_order_relaxed);
    counters.waiting = waitingMessages.load(std::memory_order_relaxed);
    return counters;
}

ZBControllerRef registerMidiController(ZBMidiMessageHandler* handler)
{
    for (size_t i = 0; i < controllerSlots.size(); ++i)
        if (controllerSlots[i].handler == nullptr) {
            controllerSlots[i].handler = handler;
            return {static_cast<int32_t>(i), controllerSlots[i].generation};
        }
    controllerSlots.push_back({handler, 0});
    return {static_cast<int32_t>(controllerSlots.size() - 1), 0};
}

void unregisterMidiController(ZBControllerRef ref)
{
    if (resolveMidiController(ref) == nullptr)
        return;
    ControllerSlot& slot = controllerSlots[static_cast<size_t>(ref.id)];
    slot.handler = nullptr;
    ++slot.generation;
}

ZBMidiMessageHandler* resolveMidiController(ZBControllerRef ref)
{
    if (ref.id < 0 || static_cast<size_t>(ref.id) >= controllerSlots.size())
        return nullptr;
    const ControllerSlot& slot = controllerSlots[static_cast<size_t>(ref.id)];
    return slot.generation == ref.generation ? slot.handler : nullptr;
}

int32_t drainMidiQueue(const ZBMidiDrainActions& actions)
{
    logWhenDroppingBegan();
    const auto now = [&actions] { return actions.now ? actions.now() : std::chrono::steady_clock::now(); };
    const auto started = now();
    // Only what waited when the frame began: a handler that pushes, or a flood that keeps coming,
    // cannot keep the frame from ending.
    const int32_t waitingAtStart = waitingMessages.load(std::memory_order_relaxed);
    int32_t popped = 0;
    TMIDIQueueMessage message;
    while (popped < waitingAtStart) {
        if (now() - started >= kMidiDrainBudget) {
            deferredMessages.fetch_add(uint64_t(waitingAtStart - popped), std::memory_order_relaxed);
            break;
        }
        if (!popMidiQueueMessage(message))
            break;
        ++popped;
        dispatch(message, actions);
    }
    if (waitingMessages.load(std::memory_order_relaxed) == 0)
        droppingLogged = false;
    return popped;
}
