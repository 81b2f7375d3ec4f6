#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "soundio/ZBMidiBackend.h"

// An in-process port pair for tests: devices are added and removed at will, bytes pushed to an
// input are delivered from the fake's own driver thread, and outputs record what they sent.
class ZBFakeMidiBackend : public ZBMidiBackend {
public:
    ZBFakeMidiBackend();
    ~ZBFakeMidiBackend() override;

    void addInput(const ZBMidiPortDesc& desc);
    void addOutput(const ZBMidiPortDesc& desc);
    void removeInput(int index);
    void removeOutput(int index);

    // Queues one event for the driver thread to deliver to whoever has input `index` open.
    void push(int index, std::vector<std::uint8_t> bytes);
    // Returns once every queued event was delivered (or dropped for want of a listener).
    void waitIdle();

    // A stalled output keeps system-exclusive messages pending until they are dropped.
    void setOutputStalled(bool stalled);
    std::vector<std::vector<std::uint8_t>> sentMessages(int index);
    int dropCount() const;

    std::vector<ZBMidiPortDesc> listInputs() override;
    std::vector<ZBMidiPortDesc> listOutputs() override;
    int inputCount() override;
    int openInput(int index, ZBMidiInputSink* sink, Port& port) override;
    void closeInput(Port port) override;
    int openOutput(int index, Port& port) override;
    int sendBytes(Port port, const std::uint8_t* bytes, std::size_t length) override;
    int waitDrained(Port port, int timeoutMs) override;
    int dropOutput(Port port) override;
    void closeOutput(Port port) override;

private:
    struct OpenInput {
        int index;
        ZBMidiInputSink* sink;
    };
    struct OpenOutput {
        int index;
        std::vector<std::uint8_t> pending;
    };
    struct Queued {
        int index;
        std::vector<std::uint8_t> bytes;
    };

    void driverLoop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ZBMidiPortDesc> inputs_;
    std::vector<ZBMidiPortDesc> outputs_;
    std::vector<OpenInput*> openInputs_;
    std::deque<Queued> queue_;
    ZBMidiInputSink* delivering_ = nullptr;
    std::map<int, std::vector<std::vector<std::uint8_t>>> sent_;
    bool stalled_ = false;
    int drops_ = 0;
    bool stop_ = false;
    std::thread driver_;
};
