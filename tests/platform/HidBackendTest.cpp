/*
 * Tests the HID backend against the Linux kernel, and its fake counterpart by itself. UhidDevice
 * registers a virtual device, the backend must then list, open and read it, and the test skips
 * itself where the system offers no uhid or no hidraw node. The fake needs no system support: one
 * device is led through refused opens, queued reports and failing writes.
 */
#include <fcntl.h>
#include <unistd.h>

#include <linux/uhid.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/ZBFakeHidBackend.h"
#include "platform/ZBHidBackend.h"

namespace {

// Ids no real device here uses.
constexpr int32_t kVendor = 0x1D6B;
constexpr int32_t kProduct = 0x7A51;

// A virtual HID device made through the kernel's uhid: eight vendor-defined input bytes.
class UhidDevice {
public:
    // On failure fd is negative; create then returns false and the destructor does nothing.
    UhidDevice() : fd(::open("/dev/uhid", O_RDWR | O_CLOEXEC)) {}
    ~UhidDevice()
    {
        if (fd >= 0) {
            uhid_event event{};
            // The device has to go with this object, because the enumeration test expects to find
            // none with these ids.
            event.type = UHID_DESTROY;
            (void)!::write(fd, &event, sizeof event);
            ::close(fd);
        }
    }

    bool create()
    {
        static const uint8_t descriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26,
                                             0xFF, 0x00, 0x75, 0x08, 0x95, 0x08, 0x09, 0x01, 0x81, 0x02, 0xC0};
        if (fd < 0)
            return false;
        uhid_event event{};
        event.type = UHID_CREATE2;
        // The backend must report this same text as the product name.
        std::strcpy(reinterpret_cast<char*>(event.u.create2.name), "Norvik uhid test pad");
        event.u.create2.rd_size = sizeof descriptor;
        event.u.create2.bus = 0x03;   // USB
        event.u.create2.vendor = kVendor;
        event.u.create2.product = kProduct;
        std::memcpy(event.u.create2.rd_data, descriptor, sizeof descriptor);
        // The kernel is handed a whole event each time, so anything but a full-size write counts
        // as failure.
        return ::write(fd, &event, sizeof event) == ssize_t(sizeof event);
    }

    // The length must fit the event's data array, as it is not checked here; the test sends 8
    // bytes.
    bool send(const uint8_t* data, size_t length)
    {
        uhid_event event{};
        event.type = UHID_INPUT2;
        event.u.input2.size = uint16_t(length);
        std::memcpy(event.u.input2.data, data, length);
        return ::write(fd, &event, sizeof event) == ssize_t(sizeof event);
    }

private:
    int fd;
};

}  // namespace

TEST(HidBackend, RealEnumerationFindsNoStrangers)
{
    // No device with these ids exists unless a test makes it.
    EXPECT_TRUE(hidBackend().enumerate(kVendor, kProduct).empty());
    EXPECT_EQ(hidBackend().open(kVendor, kProduct), nullptr);
}

TEST(HidBackend, UhidDeviceIsFoundOpenedAndRead)
{
    if (::access("/dev/uhid", R_OK | W_OK) != 0)
        GTEST_SKIP() << "/dev/uhid is not available (needs root): the virtual device test is skipped";
    UhidDevice device;
    if (!device.create())
        GTEST_SKIP() << "uhid refused to create a device: the virtual device test is skipped";
    ZBHidBackend& backend = hidBackend();
    std::vector<ZBHidDeviceDesc> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The device node may appear some time after create has returned, so the list is polled for up
    // to 5 seconds.
    while (found.empty() && std::chrono::steady_clock::now() < deadline) {
        found = backend.enumerate(kVendor, kProduct);
        std::this_thread::yield();
    }
    if (found.empty())
        GTEST_SKIP() << "the uhid device has no hidraw node here (no devtmpfs): the virtual device test is skipped";
    EXPECT_EQ(found[0].product, "Norvik uhid test pad");
    ZBHidBackend::Device handle = backend.open(kVendor, kProduct);
    ASSERT_NE(handle, nullptr);
    uint8_t buffer[kZBHidReadBytes] = {};
    EXPECT_EQ(backend.read(handle, buffer, sizeof buffer), 0);   // nothing waits: no blocking
    const uint8_t report[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(device.send(report, sizeof report));
    int32_t length = 0;
    const auto readDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // A read of 0 means nothing has arrived yet and is tried again. A negative result ends the
    // loop at once and fails the length check.
    while (length == 0 && std::chrono::steady_clock::now() < readDeadline)
        length = backend.read(handle, buffer, sizeof buffer);
    EXPECT_EQ(length, 8);
    EXPECT_EQ(std::memcmp(buffer, report, sizeof report), 0);
    backend.close(handle);
}

TEST(FakeHidBackend, QueuedReportsFailuresAndRecordedWrites)
{
    ZBFakeHidBackend fake;
    fake.addDevice({"/dev/fake0", 1, 2, "Pad", 0});
    // Zero ids act as wildcards, so the pad with ids 1 and 2 is listed.
    EXPECT_EQ(fake.enumerate(0, 0).size(), 1u);
    EXPECT_TRUE(fake.enumerate(1, 3).empty());
    // Spoils a single open: the first attempt gives null and the next one succeeds.
    fake.failOpen(1, 2);
    EXPECT_EQ(fake.open(1, 2), nullptr);
    ZBHidBackend::Device device = fake.open(1, 2);
    ASSERT_NE(device, nullptr);
    uint8_t buffer[kZBHidReadBytes] = {};
    EXPECT_EQ(fake.read(device, buffer, sizeof buffer), 0);
    fake.queueReport(1, 2, {9, 8});
    // An empty report stands for a read failure. It keeps its place in the queue, so the two bytes
    // before it are delivered first.
    fake.queueReport(1, 2, {});
    EXPECT_EQ(fake.read(device, buffer, sizeof buffer), 2);
    EXPECT_EQ(buffer[0], 9);
    EXPECT_LT(fake.read(device, buffer, sizeof buffer), 0);
    const uint8_t out[] = {0, 1, 2};
    EXPECT_EQ(fake.write(device, out, 3), 3);
    fake.failWrites(true, "gone");
    EXPECT_LT(fake.write(device, out, 3), 0);
    EXPECT_EQ(fake.error(device), "gone");
    // The write that failed is not recorded, which leaves just the first one.
    EXPECT_EQ(fake.writes(1, 2), (std::vector<std::vector<uint8_t>>{{0, 1, 2}}));
    fake.close(device);
    EXPECT_EQ(fake.openCount(), 0);
}
