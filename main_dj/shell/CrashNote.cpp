/*
 * Registers one handler for five fatal signals and lets it report with plain system calls, since
 * the heap and stdio may be broken when it runs. What the handler needs is prepared beforehand:
 * installCrashNote stores the path in a static buffer and loads the unwinder, and only then
 * registers the handler. The handler formats its text through writeText and writeNumber, which use
 * the stack alone.
 */
#include "main_dj/shell/CrashNote.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace {

// Filled before any signal can arrive; the handler only reads it.
char notePath[4096];

void writeText(int fd, const char* text)
{
    // write may take only part of the text, so the loop goes on from where it stopped. An error
    // ends it silently.
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t put = write(fd, text, left);
        if (put <= 0)
            return;
        text += put;
        left -= size_t(put);
    }
}

void writeNumber(int fd, long value)
{
    // The longest 64-bit value, -9223372036854775808, needs 20 characters and the terminator.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = '\0';
    const bool negative = value < 0;
    // Negated as unsigned, because the smallest long has no positive counterpart.
    unsigned long rest = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // Digits come out last first, hence the backward fill; do-while gives "0" for zero.
    do {
        *--p = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0);
    if (negative)
        *--p = '-';
    writeText(fd, p);
}

void onFatalSignal(int signalNumber)
{
    const int fd = open(notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The kernel writes at most 16 bytes, so the last zero stays.
        char threadName[17] = {};
        prctl(PR_GET_NAME, threadName, 0, 0, 0);
        writeText(fd, "fatal signal ");
        writeNumber(fd, signalNumber);
        writeText(fd, " (");
        writeText(fd, sigabbrev_np(signalNumber) ? sigabbrev_np(signalNumber) : "?");
        writeText(fd, ") in thread ");
        writeNumber(fd, long(syscall(SYS_gettid)));
        writeText(fd, " \"");
        writeText(fd, threadName);
        writeText(fd, "\"\nbacktrace:\n");
        void* frames[64];
        backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
        fsync(fd);
        close(fd);
    }
    // SA_RESETHAND put the default action back: let the signal end the process as usual.
    raise(signalNumber);
}

} // namespace

void installCrashNote(const std::string& logsFolder)
{
    const std::string path = logsFolder + "/crash_note.txt";
    // At most 4095 characters fit beside the terminator; with a longer path no handler is
    // installed.
    if (path.size() >= sizeof notePath)
        return;
    std::memcpy(notePath, path.c_str(), path.size() + 1);
    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* warmUp[4];
    backtrace(warmUp, 4);
    struct sigaction action{};
    action.sa_handler = onFatalSignal;
    // SA_NODEFER leaves the signal unblocked, so the raise in the handler acts at once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(signalNumber, &action, nullptr);
}
