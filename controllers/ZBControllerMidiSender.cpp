#include "controllers/ZBControllerMidiSender.h"

namespace {
constexpr int kSysExMillisecondsPerByte = 5;
// The longest single wait, so a stop request is seen soon.
constexpr int kWaitSliceMs = 5;
}  // namespace

ZBControllerMidiSender::ZBControllerMidiSender(int32_t outputNumber) : output(outputNumber)
{
    if (output.isOpen())
        worker = std::thread([this] { run(); });
}

ZBControllerMidiSender::~ZBControllerMidiSender()
{
    if (worker.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            stopDeadline = std::chrono::steady_clock::now() + kDrainBudget;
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
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back(std::move(message));
    }
    wake.notify_one();
}

void ZBControllerMidiSender::sendSysEx(const uint8_t* data, int32_t length)
{
    if (!output.isOpen() || !data || length <= 0)
        return;
    Message message;
    message.sysex = true;
    message.bytes.assign(data, data + length);
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.push_back(std::move(message));
    }
    wake.notify_one();
}

void ZBControllerMidiSender::run()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return stopping || !pending.empty(); });
        if (pending.empty() || (stopping && std::chrono::steady_clock::now() >= stopDeadline))
            break;
        Message message = std::move(pending.front());
        pending.pop_front();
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
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(length * kSysExMillisecondsPerByte);
    for (;;) {
        if (output.waitSent(kWaitSliceMs) <= 0)
            return;
        const auto now = std::chrono::steady_clock::now();
        bool pastStop = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            pastStop = stopping && now >= stopDeadline;
        }
        if (now >= giveUp || pastStop) {
            output.dropPending();
            return;
        }
    }
}
