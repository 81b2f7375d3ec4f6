#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The HID back end under the controllers: hidapi over the kernel's hidraw devices in the
// program, an in-process fake in tests. A device handle belongs to one thread at a time (the
// controller's), so implementations lock only their own bookkeeping.

struct ZBHidDeviceDesc {
    std::string path;
    int32_t vendorId = 0;
    int32_t productId = 0;
    std::string product;   // UTF-8, empty when the device reports none
    int32_t interfaceNumber = -1;
};

// The largest report a read returns: 256 bytes of report and its number.
inline constexpr size_t kZBHidReadBytes = 257;

class ZBHidBackend {
public:
    using Device = void*;

    virtual ~ZBHidBackend() = default;

    // Every device whose ids match; 0 matches any id.
    virtual std::vector<ZBHidDeviceDesc> enumerate(int32_t vendorId, int32_t productId) = 0;
    // The first device with both ids, already switched to non-blocking reads; null on failure.
    virtual Device open(int32_t vendorId, int32_t productId) = 0;
    // Never waits: the report's length, 0 when none is waiting, negative on error.
    virtual int32_t read(Device device, uint8_t* buffer, size_t capacity) = 0;
    // The number of bytes written, negative on error.
    virtual int32_t write(Device device, const uint8_t* data, size_t length) = 0;
    // The last error of the device as UTF-8 (empty when there is none).
    virtual std::string error(Device device) = 0;
    virtual void close(Device device) = 0;
};

// The back end the controllers use; null restores hidapi. Tests install a fake.
ZBHidBackend& hidBackend();
void setHidBackend(ZBHidBackend* backend);
