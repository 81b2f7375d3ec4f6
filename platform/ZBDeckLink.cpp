#include "platform/ZBDeckLink.h"

#include <algorithm>
#include <mutex>

namespace zbdecklink {

namespace {

// The devices present and the installed notification callbacks. Notifications are sent with
// dispatchLock held, so uninstalling waits for one in flight; the registry's own lock is never
// held while a callback runs.
struct Registry {
    std::mutex lock;
    std::vector<std::shared_ptr<Device>> devices;
    std::vector<DeviceNotificationCallback*> callbacks;
    std::recursive_mutex dispatchLock;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

class RegistryDiscovery : public Discovery {
public:
    ~RegistryDiscovery() override { uninstallDeviceNotifications(); }

    Result installDeviceNotifications(DeviceNotificationCallback* callback) override
    {
        if (!callback)
            return kInvalidArg;
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> dispatch(r.dispatchLock);
        std::vector<std::shared_ptr<Device>> present;
        {
            std::lock_guard<std::mutex> guard(r.lock);
            if (installed)
                return kFail;
            installed = callback;
            r.callbacks.push_back(callback);
            present = r.devices;
        }
        for (const auto& device : present)
            callback->deckLinkDeviceArrived(device);
        return kOk;
    }

    Result uninstallDeviceNotifications() override
    {
        Registry& r = registry();
        std::lock_guard<std::recursive_mutex> dispatch(r.dispatchLock);
        std::lock_guard<std::mutex> guard(r.lock);
        if (!installed)
            return kFail;
        r.callbacks.erase(std::remove(r.callbacks.begin(), r.callbacks.end(), installed), r.callbacks.end());
        installed = nullptr;
        return kOk;
    }

private:
    DeviceNotificationCallback* installed = nullptr;
};

// 8-bit 4:2:2 (full-range BT.601, as the synthetic devices send it) to BGRA, with the chroma
// terms in 16.16 fixed point, rounded to nearest.
class SoftwareConversion : public VideoConversion {
public:
    SoftwareConversion()
    {
        for (int32_t c = 0; c < 256; ++c) {
            const int32_t d = c - 128;
            crToRed[c] = (91881 * d + 32768) >> 16;        // 1.402
            cbToBlue[c] = (116130 * d + 32768) >> 16;      // 1.772
            cbToGreen[c] = 22554 * d;                      // 0.344136
            crToGreen[c] = 46802 * d;                      // 0.714136
        }
        for (int32_t i = 0; i < kClampSize; ++i)
            clampTable[i] = uint8_t(std::clamp(i - kClampOffset, 0, 255));
    }

    Result convertFrame(const VideoFrame& source, MutableVideoFrame& destination) override
    {
        if (source.getPixelFormat() != kFormat8BitYUV || destination.getPixelFormat() != kFormat8BitBGRA)
            return kInvalidArg;
        const int32_t width = source.getWidth(), height = source.getHeight();
        if (destination.getWidth() != width || destination.getHeight() != height || !source.getBytes())
            return kInvalidArg;
        const auto* in = static_cast<const uint8_t*>(source.getBytes());
        auto* out = static_cast<uint8_t*>(destination.getWritableBytes());
        const uint8_t* clamp = clampTable + kClampOffset;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = in + size_t(y) * size_t(source.getRowBytes());
            uint8_t* to = out + size_t(y) * size_t(destination.getRowBytes());
            for (int32_t x = 0; x < width; x += 2, row += 4, to += 8) {
                const int32_t red = crToRed[row[2]], blue = cbToBlue[row[0]];
                const int32_t green = (cbToGreen[row[0]] + crToGreen[row[2]] + 32768) >> 16;
                const int32_t first = row[1], second = row[3];
                to[0] = clamp[first + blue];
                to[1] = clamp[first - green];
                to[2] = clamp[first + red];
                to[3] = 255;
                if (x + 1 < width) {
                    to[4] = clamp[second + blue];
                    to[5] = clamp[second - green];
                    to[6] = clamp[second + red];
                    to[7] = 255;
                }
            }
        }
        return kOk;
    }

private:
    // The chroma terms reach about +-227.
    static constexpr int32_t kClampOffset = 384, kClampSize = 1024;
    int32_t crToRed[256], cbToBlue[256], cbToGreen[256], crToGreen[256];
    uint8_t clampTable[kClampSize];
};

}  // namespace

std::string fourCCText(uint32_t code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char((code >> (24 - 8 * i)) & 0xff);
    return text;
}

Result initializeThread()
{
    return kOk;
}

std::shared_ptr<Discovery> createDiscovery()
{
    return std::make_shared<RegistryDiscovery>();
}

std::shared_ptr<VideoConversion> createVideoConversion()
{
    return std::make_shared<SoftwareConversion>();
}

bool listDevices(std::vector<std::shared_ptr<Device>>& devices)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    devices = r.devices;
    return true;
}

void getApiVersion(int32_t& major, int32_t& minor, int32_t& point)
{
    major = 12;
    minor = 0;
    point = 0;
}

void addDevice(const std::shared_ptr<Device>& device)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> dispatch(r.dispatchLock);
    std::vector<DeviceNotificationCallback*> callbacks;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (std::find(r.devices.begin(), r.devices.end(), device) != r.devices.end())
            return;
        r.devices.push_back(device);
        callbacks = r.callbacks;
    }
    for (DeviceNotificationCallback* callback : callbacks)
        callback->deckLinkDeviceArrived(device);
}

void removeDevice(const std::shared_ptr<Device>& device)
{
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> dispatch(r.dispatchLock);
    std::vector<DeviceNotificationCallback*> callbacks;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto found = std::find(r.devices.begin(), r.devices.end(), device);
        if (found == r.devices.end())
            return;
        r.devices.erase(found);
        callbacks = r.callbacks;
    }
    for (DeviceNotificationCallback* callback : callbacks)
        callback->deckLinkDeviceRemoved(device);
}

}  // namespace zbdecklink
