#include "platform/ZBPlatformThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace platform {

int currentThreadId()
{
    return static_cast<int>(syscall(SYS_gettid));
}

bool isMainThread()
{
    return currentThreadId() == static_cast<int>(getpid());
}

bool setCurrentThreadName(const char* name)
{
    if (!name || isMainThread())
        return false;
    constexpr size_t kernelLimit = 15;
    char shortName[kernelLimit + 1] = {};
    size_t length = strnlen(name, kernelLimit + 1);
    if (length > kernelLimit) {
        length = kernelLimit;
        // Do not leave half a UTF-8 sequence at the end: step back over continuation bytes
        // and the lead byte of the character that does not fit.
        if ((static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) {
            while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
                --length;
        }
    }
    memcpy(shortName, name, length);
    return pthread_setname_np(pthread_self(), shortName) == 0;
}

int niceForLevel(int level)
{
    static constexpr int niceByLevel[] = {19, 10, 5, 0, -5, -10, -15};
    if (level < 0 || level > 6)
        level = 0;
    return niceByLevel[level];
}

PriorityResult setThreadPriority(pthread_t thread, int level)
{
    // Nice values belong to one kernel thread: only the thread itself can be addressed.
    if (!pthread_equal(thread, pthread_self()))
        return PriorityResult::notCallingThread;
    // A thread started by a real-time thread (a sound API's callback thread) inherits its policy;
    // ours always run under the normal policy, where the nice value decides.
    int policy = 0;
    sched_param current{};
    if (pthread_getschedparam(thread, &policy, &current) == 0 && policy != SCHED_OTHER) {
        sched_param normal{};
        pthread_setschedparam(thread, SCHED_OTHER, &normal);
    }
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), niceForLevel(level)) != 0)
        return PriorityResult::refused;
    return PriorityResult::applied;
}

PriorityResult setThreadNiceLevel(int threadId, int level)
{
    if (level < 0 || level > 5 || threadId <= 0)
        return PriorityResult::refused;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), niceForLevel(level)) == 0
               ? PriorityResult::applied
               : PriorityResult::refused;
}

int allowedCpuCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0)
            return count;
    } else {
        // More CPUs than a fixed set holds: ask with a set sized for the machine.
        long configured = sysconf(_SC_NPROCESSORS_CONF);
        int slots = configured > CPU_SETSIZE ? static_cast<int>(configured) : CPU_SETSIZE * 4;
        cpu_set_t* bigSet = CPU_ALLOC(slots);
        if (bigSet) {
            size_t bytes = CPU_ALLOC_SIZE(slots);
            CPU_ZERO_S(bytes, bigSet);
            int count = sched_getaffinity(0, bytes, bigSet) == 0 ? CPU_COUNT_S(bytes, bigSet) : 0;
            CPU_FREE(bigSet);
            if (count > 0)
                return count;
        }
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace platform
