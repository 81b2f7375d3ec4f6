// MIDI input: the bytes as a series of events (a length byte, then that many bytes) arriving at an
// open input through the fake port pair, as a controller would send them to the program's
// controller-message queue. Whatever arrives, a short message carries a status byte 0x80..0xF0
// and a channel 0..15 taken from the event's own first byte and data bytes from the event itself,
// clock and active sensing are never passed on, and system-exclusive data comes through in
// pieces of at most kZBSysexPieceBytes that together are exactly the event's bytes.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "soundio/ZBFakeMidiBackend.h"
#include "soundio/ZBMidiDevices.h"
#include "soundio/ZBMidiInput.h"

namespace {

struct Received {
    std::mutex mutex;
    struct Short {
        int status, channel, data1, data2, timestamp;
    };
    std::vector<Short> shorts;
    std::vector<std::vector<uint8_t>> pieces;
};

void onShort(void* user, int status, int channel, int data1, int data2, int timestamp)
{
    auto* received = static_cast<Received*>(user);
    std::lock_guard<std::mutex> hold(received->mutex);
    received->shorts.push_back({status, channel, data1, data2, timestamp});
}

void onSysex(void* user, const uint8_t* data, int length, void* buffer)
{
    FUZZ_CHECK(buffer == nullptr, "a sysex piece came with a buffer handle");
    FUZZ_CHECK(length >= 1 && size_t(length) <= kZBSysexPieceBytes, "a sysex piece of a wrong length");
    auto* received = static_cast<Received*>(user);
    std::lock_guard<std::mutex> hold(received->mutex);
    received->pieces.emplace_back(data, data + length);
}

ZBFakeMidiBackend& backend()
{
    static ZBFakeMidiBackend* fake = [] {
        auto* made = new ZBFakeMidiBackend;
        setMidiBackend(made);
        made->addInput({"Fuzzed controller", 0, 0});
        enumerateMidiDevices(false, nullptr);
        return made;
    }();
    return *fake;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    backend();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::vector<uint8_t>> events;
    for (size_t pos = 0; pos < size;) {
        const size_t length = std::min<size_t>(data[pos] % 64 == 0 ? 600 : data[pos] % 64, size - pos - 1);
        events.emplace_back(data + pos + 1, data + pos + 1 + length);
        pos += 1 + length;
    }

    Received received;
    {
        ZBMidiInput input(0, onShort, onSysex, &received);
        FUZZ_CHECK(input.isOpen(), "the fake input did not open");
        for (const auto& event : events)
            backend().push(0, event);
        backend().waitIdle();
    }   // closing returns after the last callback

    // Every short message stands for one event that began with its status byte, in order.
    size_t next = 0;
    for (const Received::Short& message : received.shorts) {
        FUZZ_CHECK(message.status >= 0x80 && message.status <= 0xF0 && (message.status & 0x0F) == 0,
                   "a status out of range");
        FUZZ_CHECK(message.channel >= 0 && message.channel <= 15, "a channel out of range");
        FUZZ_CHECK(message.timestamp >= 0, "a timestamp before the input opened");
        while (next < events.size() &&
               (events[next].empty() || events[next][0] != uint8_t(message.status | message.channel)))
            ++next;
        FUZZ_CHECK(next < events.size(), "a short message no event carried");
        const std::vector<uint8_t>& event = events[next++];
        FUZZ_CHECK(event[0] != 0xF8 && event[0] != 0xFE && event[0] != 0xF0, "a message that is never passed on");
        FUZZ_CHECK(message.data1 == (event.size() > 1 ? event[1] : 0) && message.data2 == (event.size() > 2 ? event[2] : 0),
                   "data bytes the event did not carry");
    }

    // The sysex pieces, joined, are the bytes of whole events, in order.
    std::vector<uint8_t> joined;
    for (const auto& piece : received.pieces)
        joined.insert(joined.end(), piece.begin(), piece.end());
    size_t at = 0;
    for (const auto& event : events) {
        if (at < joined.size() && joined.size() - at >= event.size() && !event.empty() &&
            std::equal(event.begin(), event.end(), joined.begin() + long(at)))
            at += event.size();
    }
    FUZZ_CHECK(at == joined.size(), "sysex pieces that are no event's bytes");
    return 0;
}
