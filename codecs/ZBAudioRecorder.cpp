#include "codecs/ZBAudioRecorder.h"

#include <cstring>

#include "common/ZBLogging.h"
#include "common/ZBRingBuffer.h"
#include "common/ZBThread.h"

namespace {

constexpr int kRingBytes = 352800;   // one second of stereo float frames
constexpr int kFrameBytes = 8;
constexpr int kRate = 44100;

void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

ZBAudioRecorder::ZBAudioRecorder()
    : transfer(new uint8_t[kRingBytes]), ring(std::make_unique<ZBRingBuffer>(kRingBytes, true))
{
}

ZBAudioRecorder::~ZBAudioRecorder()
{
    stop();
}

void ZBAudioRecorder::writeHeader(uint32_t dataBytes)
{
    uint8_t h[44] = {};
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 3);   // IEEE float
    put16(h + 22, 2);
    put32(h + 24, kRate);
    put32(h + 28, kRate * kFrameBytes);
    put16(h + 32, kFrameBytes);
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataBytes);
    std::fseek(file, 0, SEEK_SET);
    if (std::fwrite(h, 1, sizeof h, file) != sizeof h)
        failed = true;
    std::fseek(file, 0, SEEK_END);
}

bool ZBAudioRecorder::start(const ZBString& newPath)
{
    if (recording.load())
        return false;
    if (!newPath.endsWithNoCase(ZBString(".wav"))) {
        ZBLOG("recording: only WAV files can be written yet");
        return false;
    }
    const std::string utf8 = newPath.toStdString();
    {
        std::lock_guard<std::mutex> guard(fileLock);
        file = std::fopen(utf8.c_str(), "wb");
        if (!file) {
            ZBLOG("recording: cannot create %s", utf8.c_str());
            return false;
        }
        failed = false;
        writeHeader(0);
    }
    path = newPath;
    ring->reset();
    framesWritten.store(0);
    recording.store(true, std::memory_order_release);
    thread = std::make_unique<ZBThread>([this](void* user) { return drain(user); }, nullptr, 1, 200, "recording");
    return true;
}

bool ZBAudioRecorder::drain(void*)
{
    std::lock_guard<std::mutex> guard(fileLock);
    if (!file)
        return true;
    const int32_t used = ring->getUsed() / kFrameBytes * kFrameBytes;
    if (used > 0 && ring->read(transfer.get(), used)) {
        if (std::fwrite(transfer.get(), 1, size_t(used), file) != size_t(used)) {
            if (!failed)
                ZBLOG("recording: writing %s failed", path.toStdString().c_str());
            failed = true;
        }
        framesWritten.fetch_add(used / kFrameBytes);
    }
    return true;
}

void ZBAudioRecorder::stop()
{
    if (!recording.exchange(false))
        return;
    thread.reset();
    drain(nullptr);
    std::lock_guard<std::mutex> guard(fileLock);
    writeHeader(uint32_t(framesWritten.load() * kFrameBytes));
    if (std::fclose(file) != 0 || failed)
        ZBLOG("recording: %s may be incomplete", path.toStdString().c_str());
    file = nullptr;
}

int ZBAudioRecorder::write(const float* frames, int count)
{
    if (count > 0)
        ring->write(frames, int32_t(count) * kFrameBytes);
    return count;
}

float ZBAudioRecorder::getRecordedSeconds() const
{
    return recording.load() ? float(framesWritten.load()) / float(kRate) : 0.0f;
}
