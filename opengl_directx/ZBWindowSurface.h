#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/GfxSwapChain.h"

struct xcb_connection_t;

// The surface a render window's swap chain presents to: the picture is read back from the back
// buffer in the X server's pixel order and put on the window's X drawable over a connection of
// the render thread's own, so presenting touches no toolkit function. Where the X server offers
// shared memory (MIT-SHM) the picture is read straight into a segment the server reads from;
// otherwise it goes over the connection's socket. The GUI thread stores the drawable and the
// client size; the render thread reads them.
class ZBWindowSurface final : public platform::gfx::PresentSurface {
public:
    // How pictures reach the X server: shared memory where the server takes it, or always the
    // socket (what a server without MIT-SHM gets; tests compare the two).
    enum class Transport { sharedMemoryWhereOffered, socket };

    explicit ZBWindowSurface(Transport transport = Transport::sharedMemoryWhereOffered) : transport(transport) {}
    ~ZBWindowSurface() override;
    ZBWindowSurface(const ZBWindowSurface&) = delete;
    ZBWindowSurface& operator=(const ZBWindowSurface&) = delete;

    // GUI thread.
    void setDrawable(unsigned long xid) { drawable.store(xid); }
    void setSize(int width, int height)
    {
        clientWidth.store(width);
        clientHeight.store(height);
    }

    int width() const override { return clientWidth.load(); }
    int height() const override { return clientHeight.load(); }
    // Render thread.
    void show(platform::gfx::Device& device, platform::gfx::Texture2D& backBuffer) override;
    // True once a picture has gone through shared memory (render thread, or after it ended).
    bool showsThroughSharedMemory() const { return segment != 0; }

private:
    bool connect();
    // Memory for a picture of this many bytes: a shared segment where the server attaches one,
    // otherwise the socket's buffer. Null where there is none.
    uint8_t* pictureMemory(size_t bytes);
    void attachSegment(size_t bytes);
    void releaseSegment();
    void putOverSocket(unsigned long target, int width, int height);
    // Waits until the server has handled every request (so the picture's memory is free again)
    // and drops the errors it sent meanwhile (a window closed under the thread).
    void finishRequests();

    const Transport transport;
    std::atomic<unsigned long> drawable{0};
    std::atomic<int> clientWidth{0}, clientHeight{0};
    xcb_connection_t* connection = nullptr;
    uint32_t graphicsContext = 0;
    bool sharedMemoryRefused = false;
    uint32_t segment = 0;
    uint8_t* segmentAddress = nullptr;
    size_t segmentBytes = 0;
    std::vector<uint8_t> socketPicture;
};
