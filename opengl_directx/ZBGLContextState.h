#pragma once

#include <GL/glew.h>

// What the OpenGL engine keeps per GL context: the built-in mask and line programs (a program
// name means nothing in another context, and every engine-0 window has a context of its own)
// and the names freed on a thread where that context is not current.
//
// A GL context is identified by the opaque pointer GLX hands out for it.

struct ZBGLContextState {
    GLuint maskProgram1 = 0;
    GLuint maskProgram2 = 0;
    GLuint lineProgram = 0;
};

// The state of the context current on the calling thread; a fresh one each time another
// context became current since the last call. Render thread.
ZBGLContextState& currentGLContextState();
// The context current on the calling thread, or null.
void* currentGLContext();

enum class ZBGLNameKind { texture, buffer, framebuffer, program };

// A context that lives: names freed for it on other threads wait for it. Its thread calls
// unregister just before it destroys the context; what still waits is dropped then (the
// context's own destruction frees it).
void registerGLContext(void* context);
void unregisterGLContext(void* context);
// Deletes the name now when its context is current here, else queues it for that context's
// thread; a name of a context that no longer lives is dropped. Any thread.
void retireGLName(void* context, ZBGLNameKind kind, GLuint name);
// Deletes what waits for the context current on the calling thread. Render thread.
void deleteRetiredGLNames();
