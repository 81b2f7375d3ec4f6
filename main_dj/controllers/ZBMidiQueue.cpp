#include "main_dj/controllers/ZBMidiQueue.h"

#include <concurrentqueue.h>

#include <vector>

#include "common/ZBLogging.h"

namespace {

moodycamel::ConcurrentQueue<TMIDIQueueMessage>& queue()
{
    // Made on first use and kept to process exit, so a late push from a driver thread finds it.
    static auto* instance = new moodycamel::ConcurrentQueue<TMIDIQueueMessage>();
    return *instance;
}

struct ControllerSlot {
    ZBMidiMessageHandler* handler = nullptr;
    uint32_t generation = 0;
};
// GUI thread only.
std::vector<ControllerSlot> controllerSlots;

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
    queue().enqueue(message);
}

bool popMidiQueueMessage(TMIDIQueueMessage& message)
{
    return queue().try_dequeue(message);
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
    int32_t popped = 0;
    TMIDIQueueMessage message;
    while (popMidiQueueMessage(message)) {
        ++popped;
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
    return popped;
}
