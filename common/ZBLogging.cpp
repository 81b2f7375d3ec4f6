#include "common/ZBLogging.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "common/ZBString.h"
#include "common/ZBThread.h"

namespace {

constexpr char kPrefix[] = "-- znd: ";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kLineBufferSize = 4096;
constexpr size_t kMessageRoom = 4000;   // message bytes including the terminator
constexpr int kWriterPeriodMs = 111;

// The local time formatted with pattern, or "" when the local time cannot be had.
std::string localTimeText(const char* pattern)
{
    char text[64] = "";
    const time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local))
        strftime(text, sizeof text, pattern, &local);
    return text;
}

// The lines waiting for the writer, packed one after another (each ended by '\n') into 64 KB
// blocks that the writer hands back for reuse: once warm, logging allocates nothing and the
// writer frees nothing. Strict FIFO across threads.
class LineQueue {
public:
    struct Block {
        size_t used = 0;
        char data[64 * 1024];
    };
    using Blocks = std::vector<std::unique_ptr<Block>>;

    // Any thread. length is at most kLineBufferSize.
    void push(const char* text, size_t length)
    {
        lock();
        std::lock_guard<std::mutex> guard(mutex, std::adopt_lock);
        if (filled.empty() || filled.back()->used + length + 1 > sizeof(Block::data)) {
            if (spare.empty()) {
                filled.push_back(std::make_unique<Block>());
            } else {
                filled.push_back(std::move(spare.back()));
                spare.pop_back();
            }
        }
        Block& block = *filled.back();
        memcpy(block.data + block.used, text, length);
        block.data[block.used + length] = '\n';
        block.used += length + 1;
    }

    Blocks takeAll()
    {
        Blocks taken;
        lock();
        std::lock_guard<std::mutex> guard(mutex, std::adopt_lock);
        taken.swap(filled);
        return taken;
    }

    // Keeps up to 32 blocks (2 MB) for reuse; frees the rest.
    void recycle(Blocks& blocks)
    {
        lock();
        std::lock_guard<std::mutex> guard(mutex, std::adopt_lock);
        for (auto& block : blocks) {
            if (spare.size() >= 32)
                break;
            block->used = 0;
            spare.push_back(std::move(block));
        }
    }

    void clear()
    {
        Blocks dropped = takeAll();
        recycle(dropped);
    }

private:
    // The lock is held for a copy of one line: spinning briefly beats sleeping in the kernel.
    void lock()
    {
        for (int spins = 0; spins < 64; ++spins) {
            if (mutex.try_lock())
                return;
            __builtin_ia32_pause();
        }
        mutex.lock();
    }

    std::mutex mutex;
    Blocks filled;   // guarded by mutex; the last one is being filled
    Blocks spare;    // guarded by mutex
};

} // namespace

struct ZBLogging::Impl {
    std::atomic<FILE*> file{nullptr};
    std::atomic<bool> debuggerOutput{true};
    std::mutex setupLock;                 // setlogToFile against the exit-time close
    std::string path;                     // guarded by setupLock
    LineQueue queue;
    std::mutex writeLock;                 // one writer of the file at a time
    std::unique_ptr<ZBThread> writer;     // guarded by setupLock
};

ZBLogging::ZBLogging() : impl(new Impl) {}

ZBLogging* ZBLogging::getInstance()
{
    static ZBLogging* const instance = [] {
        auto* logger = new ZBLogging();
        logger->log(nullptr, 0, nullptr, "log started");
        atexit(&ZBLogging::shutdownAtExit);
        return logger;
    }();
    return instance;
}

void ZBLogging::log(const char* file, int line, const char* function, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    logV(file, line, function, format, args);
    va_end(args);
}

void ZBLogging::logV(const char* file, int line, const char* function, const char* format, va_list args)
{
    char text[kLineBufferSize];
    memcpy(text, kPrefix, kPrefixLength);
    const int written = vsnprintf(text + kPrefixLength, kMessageRoom, format ? format : "", args);
    size_t length = kPrefixLength + std::clamp<size_t>(written < 0 ? 0 : size_t(written), 0, kMessageRoom - 1);
    text[length] = 0;

    if (file && function) {
        const char* slash = strrchr(file, '/');
        const char* fileName = slash ? slash + 1 : file;
        // A thread's id never changes: ask the system once per thread.
        thread_local char threadName[128] = "";
        if (!threadName[0])
            getCurrentThreadName(threadName, sizeof threadName);
        // One byte stays free for the newline of the debugger output.
        const size_t room = kLineBufferSize - 1 - length;
        const int suffix = snprintf(text + length, room, " (%s:#%d, %s, thread:%s)", fileName, line,
                                    function, threadName);
        length += std::min(suffix < 0 ? 0 : size_t(suffix), room - 1);
    }

    if (impl->file.load(std::memory_order_acquire))
        impl->queue.push(text, length);

    if (impl->debuggerOutput.load(std::memory_order_relaxed)) {
        text[length] = '\n';
        // One write per line, so lines of different threads do not interleave.
        [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text, length + 1);
    }
}

void ZBLogging::setlogToFile(const char* folder, const char* name, bool addTimestamp)
{
    ZBString path;
    if (!folder || !folder[0]) {
        log(__FILE__, __LINE__, "setlogToFile", "TODO: IMPLEMENT ME");
        // Users cannot write at the root of the file system here; the data folder's Logs folder
        // is the one place meant for logs.
        path = ZBString(getLogsFolder());
    } else {
        path = ZBString(folder);
    }
    if (!isDirectory(path))
        createDirectory(path);
    path.addSeparatorAtEnd();

    std::string fileName = name && name[0] ? name : (addTimestamp ? "" : "znd");
    if (addTimestamp)
        fileName += localTimeText("%Y-%m-%d_%H-%M-%S");
    fileName += ".log.txt";
    const std::string fullPath = path.toStdString() + fileName;
    log(nullptr, 0, nullptr, "log started to file '%s'", fullPath.c_str());

    std::lock_guard<std::mutex> guard(impl->setupLock);
    impl->writer.reset();   // a second call moves the log: the old file is written out first
    closeFile();
    impl->path = fullPath;
    FILE* opened = fopen(fullPath.c_str(), "w");
    if (!opened)
        return;
    impl->queue.clear();   // a line that raced the previous close has no file to go to
    impl->file.store(opened, std::memory_order_release);
    impl->writer = std::make_unique<ZBThread>(
        [this](void* userData) { return writeQueuedMessages(userData); }, nullptr, 0,
        kWriterPeriodMs, "logging");
}

void ZBLogging::setDebuggerOutput(bool on)
{
    impl->debuggerOutput.store(on, std::memory_order_relaxed);
}

std::string ZBLogging::getPath() const
{
    std::lock_guard<std::mutex> guard(impl->setupLock);
    return impl->path;
}

namespace {

void writeLines(FILE* file, const LineQueue::Blocks& blocks)
{
    if (blocks.empty())
        return;
    // Every line of one pass carries the same stamp: the pass's own time.
    const std::string stamp = localTimeText("%Y-%m-%d %H:%M:%S ");
    for (const auto& block : blocks) {
        const char* line = block->data;
        const char* end = block->data + block->used;
        while (line < end) {
            const char* newline = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
            fwrite(stamp.data(), 1, stamp.size(), file);
            fwrite(line, 1, size_t(newline - line + 1), file);
            line = newline + 1;
        }
    }
    fflush(file);
}

} // namespace

bool ZBLogging::writeQueuedMessages(void*)
{
    std::lock_guard<std::mutex> writeGuard(impl->writeLock);
    FILE* file = impl->file.load(std::memory_order_acquire);
    if (!file)
        return true;
    LineQueue::Blocks blocks = impl->queue.takeAll();
    writeLines(file, blocks);
    impl->queue.recycle(blocks);
    return true;
}

void ZBLogging::closeFile()
{
    std::lock_guard<std::mutex> writeGuard(impl->writeLock);
    FILE* file = impl->file.exchange(nullptr, std::memory_order_acq_rel);
    if (!file)
        return;
    // Lines queued since the writer's last pass are written before the file closes.
    LineQueue::Blocks blocks = impl->queue.takeAll();
    writeLines(file, blocks);
    impl->queue.recycle(blocks);
    fclose(file);
}

void ZBLogging::shutdownAtExit()
{
    ZBLogging* logger = getInstance();
    logger->log(nullptr, 0, nullptr, "~log stopped");
    std::lock_guard<std::mutex> guard(logger->impl->setupLock);
    logger->impl->writer.reset();
    logger->closeFile();
}
