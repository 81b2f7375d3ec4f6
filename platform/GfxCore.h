#pragma once

// Inside of the graphics layer: the X and GLX side and the per-device core. Not for callers.
#include <GL/glew.h>
#include <GL/glx.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/GfxTypes.h"

namespace platform::gfx::detail {

// The process's connection to the X server and the root of the share group.
struct GlxSystem {
    Display* display = nullptr;
    GLXFBConfig config = nullptr;
    GLXContext root = nullptr;
    bool robust = false;  // contexts report resets (they are made alike, as a share group needs)
    std::string renderer;
    unsigned videoMemoryMiB = 0;
    bool unifiedMemory = false;
};

// Opens once; null (and why in *error) when there is no usable display or GL 3.3 core.
GlxSystem* glxSystem(std::string* error = nullptr);
// A new context in the share group, or null.
GLXContext createSharedContext();
GLXPbuffer createPbuffer(int width, int height);

uint64_t nextSerial();

struct Program {
    GLuint name = 0;
    uint64_t vertexSerial = 0, pixelSerial = 0;
    // Attribute locations per input layout seen with this program.
    std::vector<std::pair<uint64_t, std::vector<GLint>>> layoutLocations;
    std::vector<GLint> globalLocations;  // of the pixel blob's loose uniforms, in its order
};

enum class GlKind { buffer, texture, framebuffer, shader, sampler, sync };

// What a device owns on the GL side. Shared by the device and everything it made, so a
// resource released after its device still reaches the GL context that made it.
struct DeviceCore {
    ~DeviceCore();

    // Makes the context current on the calling thread. The first thread to ask becomes the
    // device's thread; every other thread gets false. Also runs deletes queued by releases
    // on other threads.
    bool enter();
    bool onOwnerThread();
    // What a refused call returns: DEVICE_REMOVED once the device is lost.
    Result refused() const { return lost.load() != Result::ok ? Result::deviceRemoved : Result::invalidCall; }
    // Deletes now on the device's thread, queues it from another, drops it when the device's
    // thread has let its context go (or never had one).
    void retire(GlKind kind, GLuint name, uint64_t serial = 0);
    void retireSync(GLsync sync);
    void releaseThread();
    void forgetShader(uint64_t serial);

    GLXContext context = nullptr;
    GLXPbuffer surface = 0;
    GLuint vertexArray = 0;
    GLuint drawFramebuffer = 0;  // what is bound now
    // GL state as the last draw left it, so a draw sends only what changed: llvmpipe renders
    // its queued work whenever certain state is touched, which costs a whole-target pass.
    struct Applied {
        GLuint program = 0;
        GLint viewport[4] = {-1, -1, -1, -1};
        float depthRange[2] = {-1, -1};
        GLuint blocks[8] = {};
        GLuint textures[3] = {};
        GLuint samplers[3] = {};
        int blend = -1;  // packed factors, 0 = off
        int cull = -1;
        int depthClamp = -1;
        GLuint vertexBuffer = 0;
        unsigned vertexStride = 0, vertexOffset = 0;
        uint64_t layoutSerial = 0;
        GLuint indexBuffer = 0;
    } applied;
    std::map<std::pair<uint64_t, uint64_t>, Program> programs;  // device's thread only
    std::atomic<int> programCount{0};
    std::atomic<Result> lost{Result::ok};

private:
    void deleteNow(GlKind kind, GLuint name, uint64_t serial, GLsync sync = nullptr);
    void drain();
    std::mutex mutex_;
    std::thread::id owner_;
    bool letGo_ = false;
    struct Pending {
        GlKind kind;
        GLuint name;
        uint64_t serial;
        GLsync sync;
    };
    std::vector<Pending> pending_;
    std::atomic<bool> hasPending_{false};
};

// GPU storage two devices show: the texture name, the keyed mutex that orders their use and
// the fence of the last release. The storage goes when the last texture showing it goes.
struct SharedSurface {
    ~SharedSurface();
    std::shared_ptr<DeviceCore> creator;  // deletes the name
    GLuint name = 0;
    TextureDesc desc;
    uint64_t handle = 0;
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    uint64_t key = 0;        // the key the next acquire must ask for
    GLsync fence = nullptr;  // set by the last release
};

// Process-wide handles of shared surfaces.
uint64_t registerSharedSurface(const std::shared_ptr<SharedSurface>& surface);
std::shared_ptr<SharedSurface> findSharedSurface(uint64_t handle);

}  // namespace platform::gfx::detail
