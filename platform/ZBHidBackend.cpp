/*
 * Connects the controllers to hidapi, unless another backend has been installed. Callers go
 * through hidBackend(), which returns the installed object or else a single hidapi one built on
 * first use. That one initialises the library before its first enumeration or open, and passes
 * reads, writes and errors straight through to the handle.
 */
#include "platform/ZBHidBackend.h"

#include <atomic>
#include <mutex>

#include <hidapi/hidapi.h>

#include "platform/ZBTextConvert.h"

namespace {

std::string toUtf8(const wchar_t* text)
{
    return text ? zbtext::utf16ToUtf8(zbtext::wideToUtf16(text)) : std::string();
}

class ZBHidApiBackend : public ZBHidBackend {
public:
    std::vector<ZBHidDeviceDesc> enumerate(int32_t vendorId, int32_t productId) override
    {
        std::vector<ZBHidDeviceDesc> devices;
        if (!ready())
            return devices;
        // An id of 0 matches any device in hidapi too, so the wildcard needs no handling here.
        hid_device_info* list = hid_enumerate(uint16_t(vendorId), uint16_t(productId));
        for (hid_device_info* info = list; info; info = info->next) {
            ZBHidDeviceDesc desc;
            desc.path = info->path ? info->path : "";
            desc.vendorId = info->vendor_id;
            desc.productId = info->product_id;
            desc.product = toUtf8(info->product_string);
            desc.interfaceNumber = info->interface_number;
            devices.push_back(std::move(desc));
        }
        // The descriptions hold their own copies of the strings, so the list can be freed before
        // they are returned.
        hid_free_enumeration(list);
        return devices;
    }

    Device open(int32_t vendorId, int32_t productId) override
    {
        if (!ready())
            return nullptr;
        hid_device* device = hid_open(uint16_t(vendorId), uint16_t(productId), nullptr);
        // Without this, hid_read would wait for a report instead of returning 0.
        if (device)
            hid_set_nonblocking(device, 1);
        return device;
    }

    int32_t read(Device device, uint8_t* buffer, size_t capacity) override
    {
        return hid_read(static_cast<hid_device*>(device), buffer, capacity);
    }

    int32_t write(Device device, const uint8_t* data, size_t length) override
    {
        return hid_write(static_cast<hid_device*>(device), data, length);
    }

    std::string error(Device device) override
    {
        return toUtf8(hid_error(static_cast<hid_device*>(device)));
    }

    void close(Device device) override { hid_close(static_cast<hid_device*>(device)); }

private:
    // hid_init is not safe to race; it runs once, on first use.
    bool ready()
    {
        // The outcome is kept: after a failed start, every later enumeration is empty and every
        // open returns null.
        std::call_once(initOnce, [this] { initialised = hid_init() == 0; });
        return initialised;
    }

    std::once_flag initOnce;
    bool initialised = false;
};

ZBHidApiBackend& hidApiBackend()
{
    static ZBHidApiBackend backend;
    return backend;
}

std::atomic<ZBHidBackend*> installed{nullptr};

}  // namespace

ZBHidBackend& hidBackend()
{
    // Loaded once, so the test and the dereference see the same pointer even if another thread
    // swaps it.
    ZBHidBackend* backend = installed.load();
    return backend ? *backend : hidApiBackend();
}

void setHidBackend(ZBHidBackend* backend)
{
    // Only the pointer is stored, so the caller keeps ownership and must restore null before
    // destroying the backend.
    installed.store(backend);
}
