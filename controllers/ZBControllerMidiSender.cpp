/*
 * Passes MIDI messages from their callers to a worker thread that does the sending. sendShort and
 * sendSysEx pack a message and enqueue it; run takes messages from the front and gives them to
 * sendOne, which talks to the device. The queue, the drop flag and the stop state are shared under
 * one mutex, which is released while a message is sent, so a slow port holds up the worker and not
 * the caller. The destructor sets the stop flag, wakes the worker and joins it.
 */
#include "controllers/ZBControllerMidiSender.h"

#include "common/ZBLogging.h"

namespace {
constexpr int kSysExMillisecondsPerByte = 5;
// The longest single wait, so a stop request is seen soon.
constexpr int kWaitSliceMs = 5;
}  // namespace

ZBControllerMidiSender::ZBControllerMidiSender(int32_t outputNumber) : output(outputNumber)
{
    // A closed output gets no worker, so the destructor has nothing to join and the send methods
    // return before queueing.
    if (output.isOpen())
        worker = std::thread([this] { run(); });
}

ZBControllerMidiSender::~ZBControllerMidiSender()
{
    if (worker.joinable()) {
        {
            // Set under the mutex, so the worker cannot test its wait condition, miss the change
            // and then sleep through the notify.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }
}

void ZBControllerMidiSender::sendShort(int32_t status, int32_t data1, int32_t data2)
{
    if (!output.isOpen())
        return;
    Message message;
    message.shortBytes[0] = uint8_t(status);
    message.shortBytes[1] = uint8_t(data1);
    message.shortBytes[2] = uint8_t(data2);
    enqueue(std::move(message));
}

void ZBControllerMidiSender::sendSysEx(const uint8_t* data, int32_t length)
{
    if (!output.isOpen() || !data || length <= 0)
        return;
    Message message;
    message.sysex = true;
    message.bytes.assign(data, data + length);
    enqueue(std::move(message));
}

void ZBControllerMidiSender::enqueue(Message&& message)
{
    bool queued = false, firstDrop = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (pending.size() < kMaxWaitingMessages) {
            pending.push_back(std::move(message));
            queued = true;
        } else {
            dropped.fetch_add(1, std::memory_order_relaxed);
            firstDrop = !droppingLogged;
            droppingLogged = true;
        }
    }
    if (queued)
        wake.notify_one();
    else if (firstDrop)
        ZBLOG("MIDI output %d: %zu messages waiting for the device, new ones are dropped", output.deviceId(),
              kMaxWaitingMessages);
}

int32_t ZBControllerMidiSender::waitingMessages()
{
    std::lock_guard<std::mutex> lock(mutex);
    return int32_t(pending.size());
}

void ZBControllerMidiSender::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (pending.empty())
            droppingLogged = false;
        wake.wait(lock, [this] { return stopping || !pending.empty(); });
        // A stop does not end the loop by itself: waiting messages still go out until the queue is
        // empty or the budget is spent.
        if (pending.empty() || pastStopDeadline(std::chrono::steady_clock::now()))
            break;
        Message message = std::move(pending.front());
        pending.pop_front();
        // sendOne takes the mutex itself while a SysEx leaves, so keeping it here would deadlock.
        lock.unlock();
        sendOne(message);
        lock.lock();
    }
    pending.clear();
}

void ZBControllerMidiSender::sendOne(const Message& message)
{
    if (!message.sysex) {
        output.sendShortMessage(message.shortBytes[0], message.shortBytes[1], message.shortBytes[2]);
        return;
    }
    const int32_t length = int32_t(message.bytes.size());
    if (output.startSysex(message.bytes.data(), length) != 0)
        return;
    // The limit grows with the message: 20 bytes may take 100 ms, looked at after each 5 ms slice.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(length * kSysExMillisecondsPerByte);
    for (;;) {
        if (output.waitSent(kWaitSliceMs) <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        bool pastStop = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pastStop = pastStopDeadline(now);
        }
        if (now >= giveUp || pastStop) {
            output.dropPending();
            return;
        }
    }
}

bool ZBControllerMidiSender::pastStopDeadline(std::chrono::steady_clock::time_point now)
{
    if (!stopping)
        return false;
    // The budget counts from when this thread first sees the stop: on a busy machine it may not
    // run for a while after destruction began, and the last messages (lights off) must still go.
    if (stopDeadline == std::chrono::steady_clock::time_point{})
        stopDeadline = now + kDrainBudget;
    return now >= stopDeadline;
}
