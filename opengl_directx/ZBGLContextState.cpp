/*
 * Caches program names per thread for the current GL context and sends each freed GL name back to
 * the context that owns it. A name freed elsewhere waits in one process-wide list until the owning
 * thread calls deleteRetiredGLNames. Only registered contexts get names queued, so registration
 * has to precede the first cross-thread free. One mutex guards the live set and the list; the
 * thread-local cache needs none.
 */
#include "opengl_directx/ZBGLContextState.h"

#include <GL/glx.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct ThreadState {
    void* context = nullptr;
    ZBGLContextState state;
};

thread_local ThreadState threadState;

struct Retired {
    void* context;
    ZBGLNameKind kind;
    GLuint name;
};

struct RetiredNames {
    std::mutex lock;
    std::set<void*> live;
    std::vector<Retired> waiting;
};

RetiredNames& retiredNames()
{
    // Never deleted, so a thread or static destructor that frees names during process exit still
    // finds the mutex and lists.
    static auto* names = new RetiredNames;
    return *names;
}

void deleteNow(ZBGLNameKind kind, GLuint name)
{
    switch (kind) {
    case ZBGLNameKind::texture:
        glDeleteTextures(1, &name);
        break;
    case ZBGLNameKind::buffer:
        glDeleteBuffers(1, &name);
        break;
    case ZBGLNameKind::framebuffer:
        glDeleteFramebuffers(1, &name);
        break;
    case ZBGLNameKind::program:
        glDeleteProgram(name);
        break;
    }
}

} // namespace

void* currentGLContext() { return glXGetCurrentContext(); }

ZBGLContextState& currentGLContextState()
{
    void* context = currentGLContext();
    // Only one context is remembered: going from A to B and back to A yields zeroed names for A
    // again.
    if (threadState.context != context) {
        threadState.context = context;
        threadState.state = ZBGLContextState();
    }
    return threadState.state;
}

void registerGLContext(void* context)
{
    RetiredNames& names = retiredNames();
    std::lock_guard guard(names.lock);
    names.live.insert(context);
}

void unregisterGLContext(void* context)
{
    RetiredNames& names = retiredNames();
    std::lock_guard guard(names.lock);
    names.live.erase(context);
    // A later context may get the same pointer value, and stale entries would then delete its
    // names.
    std::erase_if(names.waiting, [context](const Retired& retired) { return retired.context == context; });
    if (threadState.context == context) {
        threadState.context = nullptr;
        threadState.state = ZBGLContextState();
    }
}

void retireGLName(void* context, ZBGLNameKind kind, GLuint name)
{
    if (name == 0 || !context)
        return;
    if (currentGLContext() == context) {
        deleteNow(kind, name);
        return;
    }
    RetiredNames& names = retiredNames();
    std::lock_guard guard(names.lock);
    // Tested under the lock unregisterGLContext takes, so nothing can be queued after its purge.
    if (names.live.count(context))
        names.waiting.push_back({context, kind, name});
}

void deleteRetiredGLNames()
{
    void* context = currentGLContext();
    if (!context)
        return;
    std::vector<Retired> mine;
    {
        RetiredNames& names = retiredNames();
        std::lock_guard guard(names.lock);
        if (names.waiting.empty())
            return;
        // Moves this context's entries to the tail, in order: A1 B2 A3 becomes B2 | A1 A3 for A.
        const auto split = std::stable_partition(names.waiting.begin(), names.waiting.end(),
                                                 [context](const Retired& retired) { return retired.context != context; });
        mine.assign(split, names.waiting.end());
        names.waiting.erase(split, names.waiting.end());
    }
    // The GL calls run after the lock is released, so other threads need not wait for the driver.
    for (const Retired& retired : mine)
        deleteNow(retired.kind, retired.name);
}
