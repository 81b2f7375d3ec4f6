/*
 * Opens one X display connection for the process, builds a root OpenGL context on it, and gives
 * each device its own context in that root's share group, so textures and buffers can be used
 * across devices. glxSystem does the opening once and keeps the outcome; DeviceCore::enter then
 * creates a device's context on the first thread that asks and ties the device to it. Deletes
 * asked for on other threads are queued under the core's mutex and run later on the owning thread.
 * A registry of weak pointers lets one device find a surface another has shared.
 */
#include "platform/GfxCore.h"

#include <X11/Xlib.h>

namespace platform::gfx::detail {

namespace {

// The context this thread last made current through the layer. Asking GLX each time costs a
// system call (the dispatch library checks for a fork), several per draw; the layer is the
// only one making its threads' contexts current.
thread_local GLXContext threadContext = nullptr;

using CreateContextAttribs = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);
using QueryRendererInteger = Bool (*)(Display*, int, int, int, unsigned int*);

// openSystem fills this in and checks it before its first makeContext call, which uses it
// unchecked.
CreateContextAttribs createContextAttribs = nullptr;

// Returns null when the driver refuses. The X error handler belongs to the whole process, so both
// callers run under systemMutex; two threads swapping handlers at once could otherwise restore the
// wrong one.
GLXContext makeContext(GlxSystem& system, GLXContext share, bool robust) {
    const int robustAttributes[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
        GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB,
        GLX_CONTEXT_FLAGS_ARB, GLX_CONTEXT_ROBUST_ACCESS_BIT_ARB,
        GLX_CONTEXT_RESET_NOTIFICATION_STRATEGY_ARB, GLX_LOSE_CONTEXT_ON_RESET_ARB, None};
    const int plainAttributes[] = {
        GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
        GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
    // A refused attribute list raises an X error; a quiet handler keeps that from ending
    // the process while we try the plainer list.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    GLXContext context = createContextAttribs(system.display, system.config, share, True,
                                              robust ? robustAttributes : plainAttributes);
    // X errors arrive asynchronously. This round trip delivers an error from the request above
    // while the quiet handler is still installed, not after the old one is back.
    XSync(system.display, False);
    XSetErrorHandler(previous);
    return context;
}

// Runs with systemMutex held by glxSystem, so nothing in here may call glxSystem, makeCurrent or
// createSharedContext: the mutex is not recursive and the thread would wait for itself.
GlxSystem* openSystem(std::string* error) {
    auto fail = [&](const char* why) -> GlxSystem* {
        if (error) *error = why;
        return nullptr;
    };
    XInitThreads();  // harmless when main did it already, needed when it did not
    auto system = std::make_unique<GlxSystem>();
    system->display = XOpenDisplay(nullptr);
    if (!system->display) return fail("cannot open the X display");
    int major = 0, minor = 0;
    // Version 1.4 gives 14 and passes, 1.2 gives 12 and fails. The framebuffer configurations and
    // pbuffers used below became core in GLX 1.3.
    if (!glXQueryVersion(system->display, &major, &minor) || major * 10 + minor < 13)
        return fail("GLX 1.3 or later is needed");
    const int configAttributes[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT,
                                    GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                                    None};
    int count = 0;
    GLXFBConfig* configs = glXChooseFBConfig(system->display, DefaultScreen(system->display), configAttributes, &count);
    if (!configs || count == 0) return fail("no GLX configuration with pbuffers");
    system->config = configs[0];
    // Frees only the returned array; the chosen configuration stays usable with the display.
    XFree(configs);
    createContextAttribs = reinterpret_cast<CreateContextAttribs>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!createContextAttribs) return fail("GLX_ARB_create_context is missing");
    system->root = makeContext(*system, nullptr, true);
    // Remembers which attribute list the driver took, so createSharedContext can ask for the same
    // one.
    system->robust = system->root != nullptr;
    if (!system->root) system->root = makeContext(*system, nullptr, false);
    if (!system->root) return fail("no OpenGL 3.3 core context");

    // GLEW's entry points are process-wide; they are fetched once with the root current.
    GLXPbuffer probe = 0;
    {
        const int pbufferAttributes[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
        probe = glXCreatePbuffer(system->display, system->config, pbufferAttributes);
    }
    if (!glXMakeContextCurrent(system->display, probe, probe, system->root)) return fail("cannot use the root context");
    // Has to be set before glewInit, so that GLEW also loads entry points it would otherwise skip
    // in a core profile.
    glewExperimental = GL_TRUE;
    const GLenum glewResult = glewInit();
    while (glGetError() != GL_NO_ERROR) {
    }  // glewInit asks core contexts for a list they no longer have
    if (const GLubyte* renderer = glGetString(GL_RENDERER)) system->renderer = reinterpret_cast<const char*>(renderer);
    auto queryInteger = reinterpret_cast<QueryRendererInteger>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXQueryRendererIntegerMESA")));
    if (queryInteger) {
        unsigned value = 0;
        if (queryInteger(system->display, DefaultScreen(system->display), 0, GLX_RENDERER_VIDEO_MEMORY_MESA, &value))
            system->videoMemoryMiB = value;
        if (queryInteger(system->display, DefaultScreen(system->display), 0, GLX_RENDERER_UNIFIED_MEMORY_ARCHITECTURE_MESA,
                         &value))
            system->unifiedMemory = value != 0;
    }
    glXMakeContextCurrent(system->display, None, None, nullptr);
    threadContext = nullptr;
    glXDestroyPbuffer(system->display, probe);
    // The GLEW result is judged only here, so that the root is unbound and the probe pbuffer gone
    // on either outcome.
    if (glewResult != GLEW_OK) return fail("GLEW could not load OpenGL");
    return system.release();  // lives as long as the process: contexts of every device hang on it
}

}  // namespace
GlxSystem* glxSystem(std::string* error);
namespace {

// Compares the context alone, which is enough while each context is used with one surface, as
// DeviceCore does. It calls glxSystem, so it must not run with systemMutex held.
void makeCurrent(GLXPbuffer surface, GLXContext context) {
    if (threadContext == context) return;
    glXMakeContextCurrent(glxSystem()->display, surface, surface, context);
    threadContext = context;
}

void makeNothingCurrent() {
    glXMakeContextCurrent(glxSystem()->display, None, None, nullptr);
    threadContext = nullptr;
}

// Guards the three values below and also the error handler swap inside makeContext.
std::mutex systemMutex;
GlxSystem* systemInstance = nullptr;
std::string systemError;
bool systemTried = false;

}  // namespace

// The first call does the opening while other threads wait on the lock. A failure is kept too:
// later calls return null with the same text and do not try again.
GlxSystem* glxSystem(std::string* error) {
    std::lock_guard lock(systemMutex);
    if (!systemTried) {
        systemTried = true;
        systemInstance = openSystem(&systemError);
    }
    if (!systemInstance && error) *error = systemError;
    return systemInstance;
}

GLXContext createSharedContext() {
    GlxSystem* system = glxSystem();
    if (!system) return nullptr;
    // Taken only after glxSystem has returned, because that call locks the same mutex.
    std::lock_guard lock(systemMutex);
    return makeContext(*system, system->root, system->robust);
}

// Needs an opened system. DeviceCore::enter calls it only after createSharedContext has returned a
// context, which proves there is one.
GLXPbuffer createPbuffer(int width, int height) {
    GlxSystem* system = glxSystem();
    const int attributes[] = {GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, None};
    return glXCreatePbuffer(system->display, system->config, attributes);
}

// Counts from 1, which leaves 0 free to mean "none", as in applied.layoutSerial.
uint64_t nextSerial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

// A core that was never entered has no context and leaves at once. The last reference may be
// dropped by an object on another thread, so GL deletes are issued only when this is the owning
// thread and it has not let go.
DeviceCore::~DeviceCore() {
    if (!context) return;
    Display* display = glxSystem()->display;
    bool current = false;
    {
        std::lock_guard lock(mutex_);
        current = owner_ == std::this_thread::get_id() && !letGo_;
    }
    if (current) {
        makeCurrent(surface, context);
        drain();
        for (auto& [key, program] : programs) glDeleteProgram(program.name);
        glDeleteVertexArrays(1, &vertexArray);
        makeNothingCurrent();
    } else if (threadContext == context) {
        makeNothingCurrent();
    }
    glXDestroyContext(display, context);
    glXDestroyPbuffer(display, surface);
}

bool DeviceCore::onOwnerThread() {
    std::lock_guard lock(mutex_);
    return owner_ == std::this_thread::get_id() && !letGo_;
}

// The claim is made under the mutex, so of two threads arriving first only one becomes the owner.
// If no context can be made, letGo_ is set and the core refuses later calls too.
bool DeviceCore::enter() {
    if (lost.load(std::memory_order_relaxed) != Result::ok) return false;  // stale: nothing more reaches GL
    const auto self = std::this_thread::get_id();
    bool fresh = false;
    {
        std::lock_guard lock(mutex_);
        if (owner_ == std::thread::id()) {
            owner_ = self;
            fresh = true;
        } else if (owner_ != self || letGo_) {
            return false;
        }
    }
    if (fresh) {
        GlxSystem* system = glxSystem();
        context = system ? createSharedContext() : nullptr;
        if (!context) {
            std::lock_guard lock(mutex_);
            letGo_ = true;
            return false;
        }
        surface = createPbuffer(1, 1);
        makeCurrent(surface, context);
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        // Rows are taken as unpadded. With GL's default alignment of 4, a one-byte-per-pixel image
        // 5 pixels wide would be read at 8 bytes a row instead of 5.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        return true;
    }
    makeCurrent(surface, context);
    if (hasPending_.load(std::memory_order_acquire)) drain();
    return true;
}

// Takes the whole queue in one swap and deletes with the mutex free, so other threads can keep
// queuing. The context must already be current.
void DeviceCore::drain() {
    std::vector<Pending> work;
    {
        std::lock_guard lock(mutex_);
        work.swap(pending_);
        hasPending_.store(false, std::memory_order_release);
    }
    for (const Pending& item : work) deleteNow(item.kind, item.name, item.serial, item.sync);
}

void DeviceCore::retire(GlKind kind, GLuint name, uint64_t serial) {
    if (name == 0) return;
    {
        std::lock_guard lock(mutex_);
        if (owner_ == std::thread::id() || letGo_) return;  // no context to delete it in
        if (owner_ != std::this_thread::get_id()) {
            pending_.push_back({kind, name, serial, nullptr});
            hasPending_.store(true, std::memory_order_release);
            return;
        }
    }
    // Still true after the lock is gone: owner_ is set once, and only the owning thread itself can
    // set letGo_.
    makeCurrent(surface, context);
    deleteNow(kind, name, serial);
}

void DeviceCore::retireSync(GLsync sync) {
    if (!sync) return;
    {
        std::lock_guard lock(mutex_);
        if (owner_ == std::thread::id() || letGo_) return;
        if (owner_ != std::this_thread::get_id()) {
            pending_.push_back({GlKind::sync, 0, 0, sync});
            hasPending_.store(true, std::memory_order_release);
            return;
        }
    }
    makeCurrent(surface, context);
    deleteNow(GlKind::sync, 0, 0, sync);
}

void DeviceCore::deleteNow(GlKind kind, GLuint name, uint64_t serial, GLsync sync) {
    switch (kind) {
    case GlKind::sync: glDeleteSync(sync); break;
    case GlKind::buffer:
        // GL unbinds a deleted name; forget it so a reused name is bound again.
        for (GLuint& block : applied.blocks)
            if (block == name) block = 0;
        // The attribute pointers refer to this buffer, so the layout record is dropped together
        // with it.
        if (applied.vertexBuffer == name) applied.vertexBuffer = 0, applied.layoutSerial = 0;
        if (applied.indexBuffer == name) applied.indexBuffer = 0;
        glDeleteBuffers(1, &name);
        break;
    case GlKind::texture:
        for (GLuint& texture : applied.textures)
            if (texture == name) texture = 0;
        glDeleteTextures(1, &name);
        break;
    case GlKind::framebuffer:
        // Deleting the bound framebuffer makes GL fall back to 0, and the record follows.
        if (drawFramebuffer == name) drawFramebuffer = 0;
        glDeleteFramebuffers(1, &name);
        break;
    case GlKind::sampler:
        for (GLuint& sampler : applied.samplers)
            if (sampler == name) sampler = 0;
        glDeleteSamplers(1, &name);
        break;
    case GlKind::shader:
        forgetShader(serial);
        glDeleteShader(name);
        break;
    }
}

// Removes each linked program that used the shader in either half of its key. With keys (5,9),
// (5,12) and (6,9), serial 5 removes the first two. Serials are compared, not GL names, because GL
// may hand a deleted name out again.
void DeviceCore::forgetShader(uint64_t serial) {
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->first.first == serial || it->first.second == serial) {
            if (applied.program == it->second.name) applied.program = 0, applied.layoutSerial = 0;
            glDeleteProgram(it->second.name);
            it = programs.erase(it);
            programCount.fetch_sub(1, std::memory_order_relaxed);
        } else {
            ++it;
        }
    }
}

// Does nothing off the owning thread. The order counts: queued deletes need the context current,
// and letGo_ comes last because retire drops names once it is set.
void DeviceCore::releaseThread() {
    {
        std::lock_guard lock(mutex_);
        if (owner_ != std::this_thread::get_id() || letGo_) return;
    }
    makeCurrent(surface, context);
    drain();
    glFinish();
    makeNothingCurrent();
    std::lock_guard lock(mutex_);
    letGo_ = true;
}

// Can run on either device's thread; the creator's core then deletes at once or queues. Members
// are destroyed after this body, so creator is still valid here.
SharedSurface::~SharedSurface() {
    creator->retireSync(fence);
    creator->retire(GlKind::texture, name);
}

namespace {
// Entries are weak, so holding a handle does not keep its surface alive.
std::mutex registryMutex;
std::map<uint64_t, std::weak_ptr<SharedSurface>> registry;
uint64_t lastHandle = 0;
}  // namespace

// Sweeps out entries whose surface is gone, which keeps the map from growing. Handles count up
// from 1 and are not reused, so an old handle cannot reach a newer surface and 0 is never issued.
uint64_t registerSharedSurface(const std::shared_ptr<SharedSurface>& surface) {
    std::lock_guard lock(registryMutex);
    for (auto it = registry.begin(); it != registry.end();) it = it->second.expired() ? registry.erase(it) : ++it;
    surface->handle = ++lastHandle;
    registry[surface->handle] = surface;
    return surface->handle;
}

// lock() gives null for a surface that has died but is not yet swept out, so unknown and expired
// handles look the same to the caller.
std::shared_ptr<SharedSurface> findSharedSurface(uint64_t handle) {
    std::lock_guard lock(registryMutex);
    auto found = registry.find(handle);
    return found == registry.end() ? nullptr : found->second.lock();
}

}  // namespace platform::gfx::detail
