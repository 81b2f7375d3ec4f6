#pragma once

#include <pthread.h>

// Thread services of the operating system, in the shape the thread wrapper needs them.
namespace platform {

// Kernel thread id of the calling thread (what tools such as top and gdb show).
int currentThreadId();

// True on the process's first thread, whose OS name is also the process name.
bool isMainThread();

// Gives the calling thread its OS name: the first 15 bytes of name (the kernel's limit), cut
// back to a whole UTF-8 character. The process's first thread keeps the program name, so this
// does nothing there. Returns false when the system refused.
bool setCurrentThreadName(const char* name);

// The nice value of a priority level 0 (idle, 19) to 6 (time-critical, -15); other levels count
// as 0. Every level runs under the normal policy: real-time scheduling belongs to the sound API's
// own callback threads, which no thread of ours may outrank.
int niceForLevel(int level);

enum class PriorityResult { applied, refused, notCallingThread };

// Applies a level to the calling thread (nice values belong to one kernel thread, so another
// thread gives notCallingThread), under the normal policy. refused: the system does not allow
// the change (raising priority needs a privilege); the thread keeps what it had.
PriorityResult setThreadPriority(pthread_t thread, int level);
// Gives the thread of kernel id threadId (one of this process's, under the normal policy) the
// nice value of a level 0 to 5. refused: the system does not allow it (raising a priority needs
// the right to).
PriorityResult setThreadNiceLevel(int threadId, int level);

// Hardware threads this process may run on (its CPU affinity), at least 1.
int allowedCpuCount();

}  // namespace platform
