/*
 * Simulates MIDI ports in memory, with one thread playing the part of the driver. Input events
 * travel from push() through queue_ to driverLoop, which hands them to the sink that has that
 * input open, while sendBytes records output in sent_ by port index. One mutex guards the shared
 * state, and one condition variable signals new events, finished deliveries, dropped output and
 * shutdown, so each waiter tests its own condition again after waking.
 */
#include "soundio/ZBFakeMidiBackend.h"

#include <algorithm>
#include <chrono>

// The thread starts inside the initializer list and uses the other members at once. driver_ is
// declared last in the class so that they are all built before it.
ZBFakeMidiBackend::ZBFakeMidiBackend() : driver_([this] { driverLoop(); }) {}

ZBFakeMidiBackend::~ZBFakeMidiBackend()
{
    {
        // stop_ is set under the lock so that driverLoop cannot miss it between testing its
        // condition and going to sleep. Events still queued are discarded.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    driver_.join();
    for (OpenInput* input : openInputs_)
        delete input;
}

void ZBFakeMidiBackend::addInput(const ZBMidiPortDesc& desc)
{
    std::lock_guard<std::mutex> lock(mutex_);
    inputs_.push_back(desc);
}

void ZBFakeMidiBackend::addOutput(const ZBMidiPortDesc& desc)
{
    std::lock_guard<std::mutex> lock(mutex_);
    outputs_.push_back(desc);
}

void ZBFakeMidiBackend::removeInput(int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Ports after the removed one move down by one, while inputs already open keep the index they
    // were opened with.
    if (index >= 0 && index < static_cast<int>(inputs_.size()))
        inputs_.erase(inputs_.begin() + index);
}

void ZBFakeMidiBackend::removeOutput(int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index >= 0 && index < static_cast<int>(outputs_.size()))
        outputs_.erase(outputs_.begin() + index);
}

void ZBFakeMidiBackend::push(int index, std::vector<std::uint8_t> bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back({index, std::move(bytes)});
    }
    changed_.notify_all();
}

void ZBFakeMidiBackend::waitIdle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: the last event has left it while its sink is still running,
    // which delivering_ shows.
    changed_.wait(lock, [this] { return queue_.empty() && delivering_ == nullptr; });
}

void ZBFakeMidiBackend::driverLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        Queued event = std::move(queue_.front());
        queue_.pop_front();
        for (OpenInput* input : openInputs_) {
            if (input->index != event.index)
                continue;
            // The sink is called without the lock; closeInput waits for delivering_ to clear.
            delivering_ = input->sink;
            // input stays valid without the lock, because closeInput deletes it only after
            // delivering_ no longer names its sink.
            lock.unlock();
            input->sink->onMidiEvent(event.bytes.data(), event.bytes.size());
            lock.lock();
            delivering_ = nullptr;
            // The list may have changed while the lock was released, so the loop must not go on to
            // the next element. It also means that only the first opener of an index gets the
            // event.
            break;
        }
        // Wakes waitIdle and closeInput, also when nobody had the input open.
        changed_.notify_all();
    }
}

void ZBFakeMidiBackend::setOutputStalled(bool stalled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = stalled;
}

std::vector<std::vector<std::uint8_t>> ZBFakeMidiBackend::sentMessages(int index)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The record belongs to the index, not to the open port, so it outlasts closeOutput. An index
    // that sent nothing gives an empty list.
    return sent_[index];
}

int ZBFakeMidiBackend::dropCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return drops_;
}

std::vector<ZBMidiPortDesc> ZBFakeMidiBackend::listInputs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_;
}

std::vector<ZBMidiPortDesc> ZBFakeMidiBackend::listOutputs()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outputs_;
}

int ZBFakeMidiBackend::inputCount()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(inputs_.size());
}

int ZBFakeMidiBackend::openInput(int index, ZBMidiInputSink* sink, Port& port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(inputs_.size()))
        return -1;
    auto* input = new OpenInput{index, sink};
    openInputs_.push_back(input);
    port = input;
    return 0;
}

void ZBFakeMidiBackend::closeInput(Port port)
{
    auto* input = static_cast<OpenInput*>(port);
    std::unique_lock<std::mutex> lock(mutex_);
    // Taken off the list first, so that no new delivery can start while the wait below lets go of
    // the lock. A sink must not close its own input from onMidiEvent: it would wait for itself.
    openInputs_.erase(std::remove(openInputs_.begin(), openInputs_.end(), input), openInputs_.end());
    changed_.wait(lock, [&] { return delivering_ != input->sink; });
    delete input;
}

int ZBFakeMidiBackend::openOutput(int index, Port& port)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int>(outputs_.size()))
        return -1;
    port = new OpenOutput{index, {}};
    return 0;
}

int ZBFakeMidiBackend::sendBytes(Port port, const std::uint8_t* bytes, std::size_t length)
{
    auto* output = static_cast<OpenOutput*>(port);
    std::lock_guard<std::mutex> lock(mutex_);
    // 0xF0 is the status byte that starts a system-exclusive message. Other messages are recorded
    // even while the output is stalled.
    bool sysex = length > 0 && bytes[0] == 0xF0;
    if (stalled_ && sysex) {
        output->pending.insert(output->pending.end(), bytes, bytes + length);
        // A held message is reported as accepted but does not appear in sent_.
        return 0;
    }
    sent_[output->index].emplace_back(bytes, bytes + length);
    return 0;
}

int ZBFakeMidiBackend::waitDrained(Port port, int timeoutMs)
{
    auto* output = static_cast<OpenOutput*>(port);
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns 0 at once if nothing is pending and 1 on timeout. Ending the stall does not empty
    // pending; dropOutput does, and wakes this wait.
    bool drained = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                     [&] { return output->pending.empty(); });
    return drained ? 0 : 1;
}

int ZBFakeMidiBackend::dropOutput(Port port)
{
    auto* output = static_cast<OpenOutput*>(port);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        output->pending.clear();
        ++drops_;
    }
    changed_.notify_all();
    return 0;
}

void ZBFakeMidiBackend::closeOutput(Port port)
{
    delete static_cast<OpenOutput*>(port);
}
