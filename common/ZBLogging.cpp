#include "common/ZBLogging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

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

// The lines waiting for the writer. Each logging thread appends to a chain of 64 KB blocks of its
// own, so threads never wait for each other; a line takes a number from one process-wide counter
// when it is appended, and the writer merges the threads' lines by that number, which keeps the
// file in push order. Fully read blocks go back to their thread for reuse: once warm, logging
// allocates nothing.
class LineQueue {
public:
    // Any thread. length is at most kLineBufferSize.
    void push(const char* text, size_t length)
    {
        ThreadLines& lines = linesOfThisThread();
        const size_t size = recordSize(length);
        if (lines.writeOffset + size > kBlockBytes)
            lines.startNewBlock();
        Block& block = *lines.writeBlock;
        // The number is taken only once the line can be published at once: the writer waits
        // for a taken number.
        const Record record{next.fetch_add(1, std::memory_order_relaxed), uint32_t(length)};
        memcpy(block.data + lines.writeOffset, &record, sizeof record);
        memcpy(block.data + lines.writeOffset + sizeof record, text, length);
        lines.writeOffset += size;
        block.published.store(lines.writeOffset, std::memory_order_release);
    }

    // Writer only. Hands the published lines to sink(text, length) in the order of their
    // numbers. Stops before a line whose predecessor's number is taken but not yet published
    // (that line follows on the next call), unless skipGaps; returns true when it stopped so.
    template <typename Sink>
    bool popInOrder(bool skipGaps, Sink&& sink)
    {
        for (;;) {
            ThreadLines* earliest = nullptr;
            const Record* first = nullptr;
            for (ThreadLines* lines = threads.load(std::memory_order_acquire); lines; lines = lines->nextThread) {
                const Record* record = lines->peek();
                if (record && (!first || record->number < first->number)) {
                    earliest = lines;
                    first = record;
                }
            }
            if (!first)
                return false;
            // Numbers below nextToWrite belong to lines that raced a clear(): they go out at once.
            if (first->number > nextToWrite && !skipGaps)
                return true;
            sink(reinterpret_cast<const char*>(first + 1), size_t(first->length));
            nextToWrite = std::max(nextToWrite, first->number + 1);
            earliest->readOffset += recordSize(first->length);
        }
    }

    // Writer only. Drops every published line.
    void clear()
    {
        popInOrder(true, [](const char*, size_t) {});
        nextToWrite = std::max(nextToWrite, next.load(std::memory_order_relaxed));
    }

private:
    static constexpr size_t kBlockBytes = 64 * 1024;
    static constexpr size_t kSpareBlocks = 4;   // per thread: 256 KB kept for reuse

    struct Record {
        uint64_t number;
        uint32_t length;   // the text follows the record
    };

    static size_t recordSize(size_t length) { return (sizeof(Record) + length + 7) & ~size_t(7); }

    struct Block {
        std::atomic<size_t> published{0};      // bytes of whole records
        std::atomic<Block*> following{nullptr};   // set once the owner thread filled this one
        alignas(Record) char data[kBlockBytes];

        static Block* make()
        {
            auto* block = new Block;
            // Fault the fresh pages in now, in one call, rather than one page at a time during
            // the next few hundred lines.
            for (size_t offset = 0; offset < kBlockBytes; offset += 4096)
                static_cast<volatile char*>(block->data)[offset] = 0;
            return block;
        }
    };

    // One thread's lines. The owner appends, the writer reads; when the thread ends, the next
    // new thread takes over the chain with what is still unread in it.
    struct ThreadLines {
        ThreadLines() : writeBlock(Block::make()), readBlock(writeBlock) {}

        // Owner thread. The full block stays linked for the writer.
        void startNewBlock()
        {
            Block* block = takeSpare();
            if (!block) {
                block = Block::make();
            } else {
                block->published.store(0, std::memory_order_relaxed);
                block->following.store(nullptr, std::memory_order_relaxed);
            }
            writeBlock->following.store(block, std::memory_order_release);
            writeBlock = block;
            writeOffset = 0;
        }

        // Writer only. The oldest unread line, or null.
        const Record* peek()
        {
            for (;;) {
                if (readOffset < readBlock->published.load(std::memory_order_acquire))
                    return reinterpret_cast<const Record*>(readBlock->data + readOffset);
                Block* following = readBlock->following.load(std::memory_order_acquire);
                if (!following)
                    return nullptr;
                // Lines published just before the owner moved on are visible now.
                if (readOffset < readBlock->published.load(std::memory_order_acquire))
                    continue;
                giveBack(readBlock);
                readBlock = following;
                readOffset = 0;
            }
        }

        // Writer only: a block it read to the end.
        void giveBack(Block* block)
        {
            const size_t given = sparesGiven.load(std::memory_order_relaxed);
            if (given - sparesTaken.load(std::memory_order_acquire) == kSpareBlocks) {
                delete block;
                return;
            }
            spares[given % kSpareBlocks] = block;
            sparesGiven.store(given + 1, std::memory_order_release);
        }

        // Owner thread.
        Block* takeSpare()
        {
            const size_t taken = sparesTaken.load(std::memory_order_relaxed);
            if (taken == sparesGiven.load(std::memory_order_acquire))
                return nullptr;
            Block* block = spares[taken % kSpareBlocks];
            sparesTaken.store(taken + 1, std::memory_order_release);
            return block;
        }

        std::atomic<bool> owned{true};
        ThreadLines* nextThread = nullptr;   // fixed once listed

        alignas(64) Block* writeBlock;   // owner thread
        size_t writeOffset = 0;

        alignas(64) Block* readBlock;   // writer
        size_t readOffset = 0;

        Block* spares[kSpareBlocks] = {};
        std::atomic<size_t> sparesGiven{0};
        std::atomic<size_t> sparesTaken{0};
    };

    // Trivially destructible, so a thread can still log while its thread-locals are destroyed.
    static inline thread_local ThreadLines* threadLines = nullptr;

    // Hands the thread's chain on when the thread ends.
    struct ThreadEnd {
        ~ThreadEnd()
        {
            if (threadLines)
                threadLines->owned.store(false, std::memory_order_release);
            threadLines = nullptr;
        }
    };
    static inline thread_local ThreadEnd threadEnd;

    ThreadLines& linesOfThisThread()
    {
        if (!threadLines) {
            threadLines = adoptOrCreate();
            // Lines logged after this thread's end has run (from later destructors) keep the
            // chain they adopt here until the process ends.
            [[maybe_unused]] ThreadEnd* registered = &threadEnd;
        }
        return *threadLines;
    }

    // Chains are never freed: there are as many as threads that logged at the same time.
    ThreadLines* adoptOrCreate()
    {
        for (ThreadLines* lines = threads.load(std::memory_order_acquire); lines; lines = lines->nextThread) {
            bool owned = false;
            if (!lines->owned.load(std::memory_order_relaxed)
                && lines->owned.compare_exchange_strong(owned, true, std::memory_order_acquire))
                return lines;
        }
        auto* lines = new ThreadLines;
        lines->nextThread = threads.load(std::memory_order_relaxed);
        while (!threads.compare_exchange_weak(lines->nextThread, lines, std::memory_order_release,
                                              std::memory_order_relaxed)) {
        }
        return lines;
    }

    std::atomic<uint64_t> next{0};           // the number of the next line pushed
    std::atomic<ThreadLines*> threads{nullptr};
    uint64_t nextToWrite = 0;                // writer only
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
    const int written = format ? vsnprintf(text + kPrefixLength, kMessageRoom, format, args) : 0;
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
    // Guests' names reach the log: it is the user's alone, also when an older run left it
    // readable by others.
    const int descriptor = ::open(fullPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    ::fchmod(descriptor, 0600);
    FILE* opened = fdopen(descriptor, "w");
    if (!opened) {
        ::close(descriptor);
        return;
    }
    {
        // A line that raced the previous close has no file to go to.
        std::lock_guard<std::mutex> writeGuard(impl->writeLock);
        impl->queue.clear();
    }
    impl->file.store(opened, std::memory_order_release);
    impl->writer = std::make_unique<ZBThread>(
        [this](void* userData) { return writeQueuedMessages(userData); }, nullptr, 0,
        kWriterPeriodMs, "logging");
}

void ZBLogging::setDebuggerOutput(bool on)
{
    impl->debuggerOutput.store(on, std::memory_order_relaxed);
}

bool ZBLogging::isDebuggerOutputOn() const
{
    return impl->debuggerOutput.load(std::memory_order_relaxed);
}

std::string ZBLogging::getPath() const
{
    std::lock_guard<std::mutex> guard(impl->setupLock);
    return impl->path;
}

namespace {

// Writes the published lines in push order, all with the stamp of this pass; returns true when
// a line still being pushed held the rest back.
bool writeLines(FILE* file, LineQueue& queue, bool skipGaps)
{
    std::string stamp;
    bool wrote = false;
    const bool heldBack = queue.popInOrder(skipGaps, [&](const char* line, size_t length) {
        if (!wrote)
            stamp = localTimeText("%Y-%m-%d %H:%M:%S ");
        wrote = true;
        fwrite(stamp.data(), 1, stamp.size(), file);
        fwrite(line, 1, length, file);
        fputc('\n', file);
    });
    if (wrote)
        fflush(file);
    return heldBack;
}

} // namespace

bool ZBLogging::writeQueuedMessages(void*)
{
    std::lock_guard<std::mutex> writeGuard(impl->writeLock);
    if (FILE* file = impl->file.load(std::memory_order_acquire))
        writeLines(file, impl->queue, false);
    return true;
}

void ZBLogging::closeFile()
{
    std::lock_guard<std::mutex> writeGuard(impl->writeLock);
    FILE* file = impl->file.exchange(nullptr, std::memory_order_acq_rel);
    if (!file)
        return;
    // Lines queued since the writer's last pass are written before the file closes. A thread
    // caught in the middle of a push gets a moment to finish it, but the close never hangs on it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (writeLines(file, impl->queue, false) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    writeLines(file, impl->queue, true);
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
