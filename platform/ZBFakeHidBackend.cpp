/*
 * Simulates HID devices from lists that a test fills and a controller consumes through the backend
 * interface. Devices, queued reports and recorded writes are tied together by vendor and product
 * id, not by handle. One mutex guards all of it, so a test can change the setup while another
 * thread reads or writes. Each open allocates a handle that this object owns until close or its
 * own destruction.
 */
#include "platform/ZBFakeHidBackend.h"

#include <algorithm>
#include <cstring>

ZBFakeHidBackend::~ZBFakeHidBackend()
{
    for (OpenDevice* open : open_)
        delete open;
}

void ZBFakeHidBackend::addDevice(const ZBHidDeviceDesc& desc)
{
    std::lock_guard<std::mutex> lock(mutex_);
    devices_.push_back(desc);
}

void ZBFakeHidBackend::unplugDevice(int32_t vendorId, int32_t productId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto matches = [&](int32_t vendor, int32_t product) { return vendor == vendorId && product == productId; };
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [&](const ZBHidDeviceDesc& desc) { return matches(desc.vendorId, desc.productId); }),
                   devices_.end());
    // Open handles are only marked, not freed, so their owner can still use and close them. The
    // mark is permanent: adding the device again needs a new open.
    for (OpenDevice* open : open_)
        if (matches(open->vendorId, open->productId))
            open->unplugged = true;
}

void ZBFakeHidBackend::failOpen(int32_t vendorId, int32_t productId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Each entry is used up by one open, so two calls with the same ids make two opens fail.
    failingOpens_.emplace_back(vendorId, productId);
}

void ZBFakeHidBackend::queueReport(int32_t vendorId, int32_t productId, std::vector<uint8_t> report)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back({vendorId, productId, std::move(report)});
}

void ZBFakeHidBackend::failWrites(bool fail, std::string errorText)
{
    std::lock_guard<std::mutex> lock(mutex_);
    failWrites_ = fail;
    errorText_ = std::move(errorText);
}

void ZBFakeHidBackend::setWriteResult(int32_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    writeResult_ = bytes;
}

std::vector<std::vector<uint8_t>> ZBFakeHidBackend::writes(int32_t vendorId, int32_t productId) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::vector<uint8_t>> result;
    for (const Written& written : writes_)
        if (written.vendorId == vendorId && written.productId == productId)
            result.push_back(written.bytes);
    return result;
}

int32_t ZBFakeHidBackend::openCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return int32_t(open_.size());
}

std::vector<ZBHidDeviceDesc> ZBFakeHidBackend::enumerate(int32_t vendorId, int32_t productId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ZBHidDeviceDesc> result;
    for (const ZBHidDeviceDesc& desc : devices_)
        if ((vendorId == 0 || desc.vendorId == vendorId) && (productId == 0 || desc.productId == productId))
            result.push_back(desc);
    return result;
}

ZBHidBackend::Device ZBFakeHidBackend::open(int32_t vendorId, int32_t productId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked before the device list, so a planned failure is spent even when no such device is
    // listed.
    const auto failing = std::find(failingOpens_.begin(), failingOpens_.end(), std::make_pair(vendorId, productId));
    if (failing != failingOpens_.end()) {
        failingOpens_.erase(failing);
        return nullptr;
    }
    // Both ids must match exactly; 0 is no wildcard here, unlike in enumerate.
    const bool listed = std::any_of(devices_.begin(), devices_.end(), [&](const ZBHidDeviceDesc& desc) {
        return desc.vendorId == vendorId && desc.productId == productId;
    });
    if (!listed)
        return nullptr;
    open_.push_back(new OpenDevice{vendorId, productId, false});
    return open_.back();
}

int32_t ZBFakeHidBackend::read(Device device, uint8_t* buffer, size_t capacity)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* open = static_cast<OpenDevice*>(device);
    if (open->unplugged)
        return -1;
    // Takes the oldest report for the handle's ids and leaves those of other devices in place. Two
    // handles with the same ids share the queue, so each report reaches only one of them.
    for (auto it = reports_.begin(); it != reports_.end(); ++it) {
        if (it->vendorId != open->vendorId || it->productId != open->productId)
            continue;
        std::vector<uint8_t> report = std::move(it->report);
        reports_.erase(it);
        // The empty report has already left the queue, so it causes a single error and the next
        // read goes on normally.
        if (report.empty())
            return -1;
        // A report longer than the buffer is cut and its rest is lost: 64 bytes read with a
        // capacity of 16 return 16.
        const size_t length = std::min(report.size(), capacity);
        std::memcpy(buffer, report.data(), length);
        return int32_t(length);
    }
    return 0;
}

int32_t ZBFakeHidBackend::write(Device device, const uint8_t* data, size_t length)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* open = static_cast<OpenDevice*>(device);
    if (failWrites_ || open->unplugged)
        return -1;
    // The full data is recorded whatever count is reported: with a write result of 3, an 8-byte
    // write returns 3 but writes() shows all 8 bytes. Failed writes are not recorded.
    writes_.push_back({open->vendorId, open->productId, std::vector<uint8_t>(data, data + length)});
    return writeResult_ > 0 ? writeResult_ : int32_t(length);
}

std::string ZBFakeHidBackend::error(Device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only failures set through failWrites have a text; an unplugged handle fails with an empty
    // one.
    return failWrites_ ? errorText_ : std::string();
}

void ZBFakeHidBackend::close(Device device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto* open = static_cast<OpenDevice*>(device);
    open_.erase(std::remove(open_.begin(), open_.end(), open), open_.end());
    delete open;
}
