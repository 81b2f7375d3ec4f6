#pragma once

#include <deque>
#include <mutex>
#include <vector>

#include "platform/ZBHidBackend.h"

// An in-process HID back end for tests: devices are listed at will, each open device reads the
// reports queued for its ids, and writes are recorded. Opening, reading and writing fail on
// demand.
class ZBFakeHidBackend : public ZBHidBackend {
public:
    ~ZBFakeHidBackend() override;

    void addDevice(const ZBHidDeviceDesc& desc);
    // Unplugs the devices with these ids: they are no longer listed, and every read and write of
    // a handle already open to them fails from now on (as it does once a device is gone).
    void unplugDevice(int32_t vendorId, int32_t productId);
    // The next open of these ids fails.
    void failOpen(int32_t vendorId, int32_t productId);
    // Queues one report for the devices with these ids; an empty report queues a read error.
    void queueReport(int32_t vendorId, int32_t productId, std::vector<uint8_t> report);
    // Every write fails with errorText while set.
    void failWrites(bool fail, std::string errorText = "write failed");
    // Writes report this many bytes written (0: the length given).
    void setWriteResult(int32_t bytes);
    std::vector<std::vector<uint8_t>> writes(int32_t vendorId, int32_t productId) const;
    // Devices open now.
    int32_t openCount() const;

    std::vector<ZBHidDeviceDesc> enumerate(int32_t vendorId, int32_t productId) override;
    Device open(int32_t vendorId, int32_t productId) override;
    int32_t read(Device device, uint8_t* buffer, size_t capacity) override;
    int32_t write(Device device, const uint8_t* data, size_t length) override;
    std::string error(Device device) override;
    void close(Device device) override;

private:
    struct OpenDevice {
        int32_t vendorId;
        int32_t productId;
        bool unplugged = false;
    };
    struct Queued {
        int32_t vendorId;
        int32_t productId;
        std::vector<uint8_t> report;
    };
    struct Written {
        int32_t vendorId;
        int32_t productId;
        std::vector<uint8_t> bytes;
    };

    mutable std::mutex mutex_;
    std::vector<ZBHidDeviceDesc> devices_;
    std::vector<std::pair<int32_t, int32_t>> failingOpens_;
    std::deque<Queued> reports_;
    std::vector<Written> writes_;
    std::vector<OpenDevice*> open_;
    bool failWrites_ = false;
    std::string errorText_;
    int32_t writeResult_ = 0;
};
