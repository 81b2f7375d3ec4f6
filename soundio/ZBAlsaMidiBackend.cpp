/*
 * Moves MIDI messages between the program and the ALSA sequencer. A listing call scans the
 * sequencer and stores the result in lists_ under mutex_; the open calls look up their index in
 * that stored scan, so a listing has to come before an open. An opened port is a heap object
 * handed out as a Port and freed by the matching close call. Input arrives on a thread per port,
 * which turns events into bytes for the sink, while output is turned into events and drained on
 * the caller's thread.
 */
#include "soundio/ZBAlsaMidiBackend.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "common/ZBLogging.h"

namespace {

constexpr const char* kClientName = "NorvikDecks";
// Large system-exclusive messages leave in pieces so that no single event outgrows the pool.
constexpr std::size_t kSysexChunkBytes = 256;
constexpr long kDecodeBufferBytes = 4096;

// Opens in non-blocking mode: an empty input queue or a full output pool then gives -EAGAIN
// instead of stalling, which run and outputEvent rely on. On failure seq is null, and the cleanup
// in the open calls tests for that.
int openSequencer(snd_seq_t*& seq, int streams)
{
    int error = snd_seq_open(&seq, "default", streams, SND_SEQ_NONBLOCK);
    if (error < 0) {
        seq = nullptr;
        return error;
    }
    snd_seq_set_client_name(seq, kClientName);
    return 0;
}

// One open input. Its thread uses the other members without a lock, so they are set before it
// starts and freed after it is joined.
struct AlsaInput {
    snd_seq_t* seq = nullptr;
    int port = -1;
    snd_midi_event_t* decoder = nullptr;
    ZBMidiInputSink* sink = nullptr;
    // A pipe that ends the thread: run polls the first end, closeInput writes to the second. -1
    // marks an end that was never opened.
    int wake[2] = {-1, -1};
    std::thread thread;
    std::vector<unsigned char> buffer;

    // Thread body: sleeps until the sequencer or the pipe has something, then reads events until
    // none are left. It ends when the pipe signals or poll fails for a reason other than an
    // interrupting signal.
    void run()
    {
        int seqFds = snd_seq_poll_descriptors_count(seq, POLLIN);
        // The extra slot after the sequencer's own descriptors is for the wake pipe.
        std::vector<pollfd> fds(static_cast<std::size_t>(seqFds) + 1);
        snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(seqFds), POLLIN);
        fds[static_cast<std::size_t>(seqFds)] = {wake[0], POLLIN, 0};
        for (;;) {
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            // Tested before any reading, so once a stop is seen no further event reaches the sink.
            if (fds[static_cast<std::size_t>(seqFds)].revents)
                return;
            snd_seq_event_t* event = nullptr;
            int result;
            // -ENOSPC means the input queue overran and events were lost; reading goes on with
            // what follows. Another negative result, such as -EAGAIN on an empty queue, leads back
            // to poll.
            while ((result = snd_seq_event_input(seq, &event)) >= 0 || result == -ENOSPC) {
                if (result >= 0 && event)
                    deliver(*event);
            }
        }
    }

    void deliver(const snd_seq_event_t& event)
    {
        // System-exclusive data skips the decoder and goes to the sink as it came, so a long
        // message may arrive in several calls. The bytes lie in the sequencer's input buffer, so
        // the pointer holds only during the call.
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            sink->onMidiEvent(static_cast<const std::uint8_t*>(event.data.ext.ptr), event.data.ext.len);
            return;
        }
        // Events without a MIDI byte form, such as subscription notices, give no positive length
        // and are dropped.
        long length = snd_midi_event_decode(decoder, buffer.data(), static_cast<long>(buffer.size()), &event);
        if (length > 0)
            sink->onMidiEvent(buffer.data(), static_cast<std::size_t>(length));
    }
};

// One open output. It has no thread: events are built and written in the calls that send them.
struct AlsaOutput {
    snd_seq_t* seq = nullptr;
    int port = -1;
    snd_midi_event_t* encoder = nullptr;
};

// Waits for the sequencer to accept more output, up to the deadline; false when it passed.
bool waitWritable(snd_seq_t* seq, std::chrono::steady_clock::time_point deadline)
{
    int count = snd_seq_poll_descriptors_count(seq, POLLOUT);
    std::vector<pollfd> fds(static_cast<std::size_t>(count));
    snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLOUT);
    // Whole milliseconds, rounded down: with 0.6 ms left the count is 0 and the wait is over.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    // The result of poll is not needed, since the caller retries its write and learns from that
    // whether there is room.
    return std::chrono::steady_clock::now() < deadline;
}

// Sends the event from our port to its subscribers, directly and not through a timing queue. While
// there is no room for it, this waits and retries until the deadline, which the pieces of one
// message share.
int outputEvent(AlsaOutput& output, snd_seq_event_t& event, std::chrono::steady_clock::time_point deadline)
{
    snd_seq_ev_set_source(&event, output.port);
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    int result;
    while ((result = snd_seq_event_output(output.seq, &event)) == -EAGAIN) {
        if (!waitWritable(output.seq, deadline))
            return -EAGAIN;
    }
    // A result above 0 tells how much is still pending and is no error, so callers get 0.
    return result < 0 ? result : 0;
}

}  // namespace

ZBAlsaMidiBackend::ZBAlsaMidiBackend(std::string sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

bool ZBAlsaMidiBackend::sequencerAvailable()
{
    snd_seq_t* seq = nullptr;
    if (openSequencer(seq, SND_SEQ_OPEN_DUPLEX) < 0)
        return false;
    snd_seq_close(seq);
    return true;
}

// Walks the clients and their ports through a short-lived sequencer handle; the lists are empty
// when the sequencer cannot be opened.
ZBAlsaMidiLists ZBAlsaMidiBackend::scan()
{
    snd_seq_t* seq = nullptr;
    if (openSequencer(seq, SND_SEQ_OPEN_DUPLEX) < 0)
        return {};
    std::vector<ZBAlsaPortRecord> records;
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // -1 places the walk before the first client. Each query moves the record on to the next one,
    // and a negative result ends the walk; the ports below work the same way and start over for
    // each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        int clientId = snd_seq_client_info_get_client(client);
        snd_seq_port_info_set_client(port, clientId);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            ZBAlsaPortRecord record;
            record.client = clientId;
            record.clientName = snd_seq_client_info_get_name(client);
            record.card = snd_seq_client_info_get_card(client);
            record.port = snd_seq_port_info_get_port(port);
            record.portName = snd_seq_port_info_get_name(port);
            record.capability = snd_seq_port_info_get_capability(port);
            records.push_back(std::move(record));
        }
    }
    // Read while the handle is still open, so that the scan's own client can be left out of the
    // lists.
    int own = snd_seq_client_id(seq);
    snd_seq_close(seq);
    return buildAlsaMidiLists(records, own, sysfsRoot_);
}

// The scan runs outside the lock, which guards only the stored result. Both directions are
// replaced, so output indexes from an earlier listing also refer to the new scan from here on.
std::vector<ZBMidiPortDesc> ZBAlsaMidiBackend::listInputs()
{
    ZBAlsaMidiLists lists = scan();
    std::lock_guard<std::mutex> lock(mutex_);
    lists_ = std::move(lists);
    return lists_.inputs;
}

std::vector<ZBMidiPortDesc> ZBAlsaMidiBackend::listOutputs()
{
    ZBAlsaMidiLists lists = scan();
    std::lock_guard<std::mutex> lock(mutex_);
    lists_ = std::move(lists);
    return lists_.outputs;
}

// Counts in a fresh scan without storing it, so the indexes of the last listing keep their
// meaning.
int ZBAlsaMidiBackend::inputCount()
{
    return static_cast<int>(scan().inputs.size());
}

// Each step runs only while error is 0, and the first failure leads to one cleanup that frees what
// exists by then. On failure port is left untouched and the result is negative; an index outside
// the last listing gives -EINVAL.
int ZBAlsaMidiBackend::openInput(int index, ZBMidiInputSink* sink, Port& port)
{
    ZBAlsaPortAddress address;
    {
        // The address is copied under the lock, so another thread may list again while the device
        // is being opened.
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < 0 || index >= static_cast<int>(lists_.inputAddresses.size()))
            return -EINVAL;
        address = lists_.inputAddresses[static_cast<std::size_t>(index)];
    }
    auto* input = new AlsaInput;
    input->sink = sink;
    input->buffer.resize(kDecodeBufferBytes);
    int error = openSequencer(input->seq, SND_SEQ_OPEN_INPUT);
    if (error == 0) {
        // Write capability, because the device's port writes into this one; openOutput mirrors it
        // with read capability.
        input->port = snd_seq_create_simple_port(input->seq, "in",
                                                 SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        error = input->port < 0 ? input->port : 0;
    }
    if (error == 0)
        error = snd_seq_connect_from(input->seq, input->port, address.client, address.port);
    if (error == 0)
        error = snd_midi_event_new(static_cast<std::size_t>(kDecodeBufferBytes), &input->decoder);
    // pipe2 reports through errno, which is turned into a negative code like those of the ALSA
    // calls.
    if (error == 0 && pipe2(input->wake, O_CLOEXEC) != 0)
        error = -errno;
    if (error < 0) {
        ZBLOG("could not open MIDI input %d:%d: %s", address.client, address.port, snd_strerror(error));
        if (input->decoder)
            snd_midi_event_free(input->decoder);
        if (input->seq)
            snd_seq_close(input->seq);
        for (int fd : input->wake)
            if (fd >= 0)
                ::close(fd);
        delete input;
        return error;
    }
    // Running status would leave status bytes out of the decoded messages.
    snd_midi_event_no_status(input->decoder, 1);
    // Started last, when the members that run reads are in place.
    input->thread = std::thread([input] { input->run(); });
    port = input;
    return 0;
}

// Stops the thread before freeing what it uses; after the join the sink gets no more calls. It
// must not be called from the sink, which runs on that same thread and would wait for itself.
void ZBAlsaMidiBackend::closeInput(Port port)
{
    auto* input = static_cast<AlsaInput*>(port);
    char stop = 1;
    if (write(input->wake[1], &stop, 1) != 1)
        ZBLOG("could not wake the MIDI input thread");
    input->thread.join();
    snd_midi_event_free(input->decoder);
    snd_seq_close(input->seq);
    ::close(input->wake[0]);
    ::close(input->wake[1]);
    delete input;
}

// Opens in stages with one cleanup, as openInput does, but needs no pipe or thread.
int ZBAlsaMidiBackend::openOutput(int index, Port& port)
{
    ZBAlsaPortAddress address;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (index < 0 || index >= static_cast<int>(lists_.outputAddresses.size()))
            return -EINVAL;
        address = lists_.outputAddresses[static_cast<std::size_t>(index)];
    }
    auto* output = new AlsaOutput;
    int error = openSequencer(output->seq, SND_SEQ_OPEN_OUTPUT);
    if (error == 0) {
        output->port = snd_seq_create_simple_port(output->seq, "out",
                                                  SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                  SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        error = output->port < 0 ? output->port : 0;
    }
    if (error == 0)
        error = snd_seq_connect_to(output->seq, output->port, address.client, address.port);
    // A small buffer is enough, because sendBytes passes system-exclusive messages around the
    // encoder.
    if (error == 0)
        error = snd_midi_event_new(16, &output->encoder);
    if (error < 0) {
        ZBLOG("could not open MIDI output %d:%d: %s", address.client, address.port, snd_strerror(error));
        if (output->encoder)
            snd_midi_event_free(output->encoder);
        if (output->seq)
            snd_seq_close(output->seq);
        delete output;
        return error;
    }
    port = output;
    return 0;
}

// Sends one message; the result is 0 or a negative error. Bytes starting with 0xF0 leave as raw
// pieces, 600 bytes as 256, 256 and 88, while other messages are encoded into a single event.
int ZBAlsaMidiBackend::sendBytes(Port port, const std::uint8_t* bytes, std::size_t length)
{
    auto* output = static_cast<AlsaOutput*>(port);
    // The allowance grows with the length and covers all pieces together: 3 bytes get 115 ms, 600
    // bytes get 3100 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 * length + 100);
    snd_seq_event_t event;
    if (length > 0 && bytes[0] == 0xF0) {
        for (std::size_t offset = 0; offset < length; offset += kSysexChunkBytes) {
            snd_seq_ev_clear(&event);
            std::size_t piece = std::min(kSysexChunkBytes, length - offset);
            snd_seq_ev_set_sysex(&event, static_cast<unsigned>(piece), const_cast<std::uint8_t*>(bytes + offset));
            int error = outputEvent(*output, event, deadline);
            if (error < 0)
                return error;
        }
    } else {
        // Forgets a half-built message or running status from an earlier call, so these bytes are
        // judged on their own.
        snd_midi_event_reset_encode(output->encoder);
        snd_seq_ev_clear(&event);
        long used = snd_midi_event_encode(output->encoder, bytes, static_cast<long>(length), &event);
        if (used < 0)
            return static_cast<int>(used);
        // The encoder leaves this type when the bytes, or an empty message, do not complete an
        // event.
        if (event.type == SND_SEQ_EVENT_NONE)
            return -EINVAL;
        int error = outputEvent(*output, event, deadline);
        if (error < 0)
            return error;
    }
    // -EAGAIN is no failure here: the rest stays buffered, and waitDrained can push it out later.
    int drained = snd_seq_drain_output(output->seq);
    return drained < 0 && drained != -EAGAIN ? drained : 0;
}

// Returns 0 once the buffered output has been handed to the sequencer, 1 when time ran out, or a
// negative error. A timeout of 0 still makes one attempt.
int ZBAlsaMidiBackend::waitDrained(Port port, int timeoutMs)
{
    auto* output = static_cast<AlsaOutput*>(port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = snd_seq_drain_output(output->seq);
        if (left == 0)
            return 0;
        if (left < 0 && left != -EAGAIN)
            return left;
        if (!waitWritable(output->seq, deadline))
            return 1;
    }
}

// Discards output that is still waiting, so a later drain does not send it.
int ZBAlsaMidiBackend::dropOutput(Port port)
{
    auto* output = static_cast<AlsaOutput*>(port);
    return snd_seq_drop_output(output->seq);
}

// Drains once without waiting for room, so call waitDrained first when pending output must get
// out.
void ZBAlsaMidiBackend::closeOutput(Port port)
{
    auto* output = static_cast<AlsaOutput*>(port);
    snd_seq_drain_output(output->seq);
    snd_midi_event_free(output->encoder);
    snd_seq_close(output->seq);
    delete output;
}
