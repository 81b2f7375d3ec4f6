#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ZBLogging.h"
#include "tests/common/Await.h"
#include "tests/common/TempFolder.h"

namespace {

bool fileHasLine(const std::string& path, const std::string& fragment)
{
    return TempFolder::read(path).find(fragment) != std::string::npos;
}

const char* const kStamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )";

} // namespace

TEST(Logging, LinesReachTheFileWithStampPrefixAndLocation)
{
    TempFolder temp;
    const std::string stale = temp.write("Logs/znd.log.txt", "line of the previous run\n");
    ZBLogging* logger = ZBLogging::getInstance();
    logger->setlogToFile((temp / "Logs").c_str(), nullptr, false);
    ASSERT_EQ(logger->getPath(), stale);

    logger->log("/src/engine/Mixer.cpp", 12, "fade", "crossfade %d%%", 50);
    logger->log("/src/engine/Mixer.cpp", 13, nullptr, "no function, no suffix");
    logger->log(nullptr, 14, "fade", "no file, no suffix");
    ZBLOG("last of %s", "three");
    ASSERT_TRUE(awaitCondition([&] { return fileHasLine(stale, "last of three"); }));

    const std::string content = TempFolder::read(stale);
    EXPECT_EQ(content.find("previous run"), std::string::npos);   // emptied at start
    EXPECT_EQ(content.find("log started to file"), std::string::npos);   // logged before it opened
    const std::string expected[] = {
        std::string(kStamp) + R"(-- znd: crossfade 50% \(Mixer\.cpp:#12, fade, thread:thread-id-\d+\)\n)",
        std::string(kStamp) + R"(-- znd: no function, no suffix\n)",
        std::string(kStamp) + R"(-- znd: no file, no suffix\n)",
        std::string(kStamp) + R"(-- znd: last of three \(LoggingTest\.cpp:#\d+, TestBody, thread:thread-id-\d+\)\n)",
    };
    std::string pattern;
    for (const std::string& line : expected)
        pattern += line;
    EXPECT_TRUE(std::regex_search(content, std::regex(pattern))) << content;
}

TEST(Logging, LongMessagesAreCutAndLongSuffixesNeverOverflow)
{
    TempFolder temp;
    ZBLogging* logger = ZBLogging::getInstance();
    logger->setDebuggerOutput(false);
    logger->setlogToFile(temp.path().c_str(), "cut", false);
    const std::string path = temp / "cut.log.txt";

    const std::string message(5000, 'm');
    logger->log(nullptr, 0, nullptr, "%s", message.c_str());
    const std::string function(5000, 'f');
    logger->log("a.cpp", 1, function.c_str(), "%s|", message.c_str());
    logger->log(nullptr, 0, nullptr, "done");
    ASSERT_TRUE(awaitCondition([&] { return fileHasLine(path, "-- znd: done"); }));
    logger->setDebuggerOutput(true);

    std::istringstream lines(TempFolder::read(path));
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    const size_t stampLength = 20;
    EXPECT_EQ(first.size(), stampLength + 8 + 3999);
    EXPECT_EQ(first.substr(stampLength), "-- znd: " + std::string(3999, 'm'));
    // The message is cut to 3,999 bytes before its '|'; the suffix fills what the line buffer
    // has left and is cut there.
    EXPECT_EQ(second.substr(stampLength, 8 + 3999), "-- znd: " + std::string(3999, 'm'));
    EXPECT_EQ(second.substr(stampLength + 8 + 3999, 14), " (a.cpp:#1, ff");
    EXPECT_EQ(second.size(), stampLength + 4094);
}

TEST(Logging, FileNamesFromNameAndTimestamp)
{
    TempFolder temp;
    ZBLogging* logger = ZBLogging::getInstance();
    struct Case {
        const char* name;
        bool addTimestamp;
        const char* pattern;
    } cases[] = {
        {"mixlog", false, R"(/mixlog\.log\.txt$)"},
        {"mixlog", true, R"(/mixlog\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log\.txt$)"},
        {"", false, R"(/znd\.log\.txt$)"},
        {nullptr, true, R"(/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log\.txt$)"},
    };
    for (const Case& c : cases) {
        logger->setlogToFile((temp / "made-here").c_str(), c.name, c.addTimestamp);
        const std::string path = logger->getPath();
        EXPECT_TRUE(std::regex_search(path, std::regex(c.pattern))) << path;
        EXPECT_EQ(path.rfind(temp / "made-here/", 0), 0u) << path;
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
}

// The log holds guests' names: only its user may read it, whatever the umask, and a file an
// older run left open to others is closed to them.
TEST(Logging, TheFileIsTheUsersAlone)
{
    TempFolder temp;
    ZBLogging* logger = ZBLogging::getInstance();
    // A umask that would leave every bit of a mode asked for; put back however the test ends.
    struct MaskGuard {
        mode_t old = umask(0);
        ~MaskGuard() { umask(old); }
    } mask;
    const struct {
        const char* name;
        int leftBehind;  // the mode of the file a previous run left; 0: none
    } cases[] = {{"fresh", 0}, {"open-to-all", 0666}, {"group-readable", 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / (std::string(c.name) + ".log.txt");
        if (c.leftBehind) {
            temp.write(std::string(c.name) + ".log.txt", "old lines\n");
            std::filesystem::permissions(path, std::filesystem::perms(c.leftBehind));
        }
        logger->setlogToFile(temp.path().c_str(), c.name, false);
        ASSERT_EQ(logger->getPath(), path);
        struct stat info = {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
    }
}

// What was logged just before the process ends must reach the file, also when the writer's
// last pass came before it.
TEST(LoggingDeathTest, LinesLoggedJustBeforeExitAreWritten)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the start; it finds the parent's folder here.
    const char* const variable = "NORVIK_TEST_EXIT_LOG_FOLDER";
    std::unique_ptr<TempFolder> temp;
    std::string folder;
    if (const char* inherited = std::getenv(variable)) {
        folder = inherited;
    } else {
        temp = std::make_unique<TempFolder>();
        folder = temp->path();
        setenv(variable, folder.c_str(), 1);
    }
    EXPECT_EXIT(
        {
            ZBLogging* logger = ZBLogging::getInstance();
            logger->setlogToFile(folder.c_str(), "exit", false);
            logger->log(nullptr, 0, nullptr, "the very last words");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    unsetenv(variable);
    const std::string content = TempFolder::read(folder + "/exit.log.txt");
    EXPECT_NE(content.find("-- znd: the very last words\n"), std::string::npos) << content;
    EXPECT_NE(content.find("-- znd: ~log stopped\n"), std::string::npos) << content;
}

// Lines of several threads, enough to fill and reuse many of the queue's blocks: none is lost,
// none is torn, and each thread's lines keep their order.
TEST(Logging, LinesOfManyThreadsArriveWholeAndInOrder)
{
    TempFolder temp;
    ZBLogging* logger = ZBLogging::getInstance();
    logger->setDebuggerOutput(false);
    logger->setlogToFile(temp.path().c_str(), "threads", false);
    const int threads = 4;
    const int perThread = 5000;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([logger, t] {
            for (int i = 0; i < perThread; ++i)
                logger->log(nullptr, 0, nullptr, "writer %d line %d %s", t, i, std::string(size_t(i % 97), 'x').c_str());
        });
    for (std::thread& writer : writers)
        writer.join();
    logger->log(nullptr, 0, nullptr, "all written");
    const std::string path = temp / "threads.log.txt";
    ASSERT_TRUE(awaitCondition([&] { return fileHasLine(path, "-- znd: all written\n"); }));
    logger->setDebuggerOutput(true);

    std::istringstream lines(TempFolder::read(path));
    std::string line;
    std::vector<int> next(threads, 0);
    const std::regex shape(std::string(kStamp) + R"(-- znd: writer (\d) line (\d+) (x*))");
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        if (line.find("all written") != std::string::npos)
            break;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = std::stoi(match[1]);
        const int i = std::stoi(match[2]);
        ASSERT_EQ(i, next[size_t(t)]) << line;
        ASSERT_EQ(match[3].length(), i % 97) << line;
        ++next[size_t(t)];
        ++count;
    }
    EXPECT_EQ(count, threads * perThread);
}

// Two threads taking turns: every line is logged after the other thread's previous one, so the
// file must show them strictly alternating, whichever thread's lines the writer looks at first.
TEST(Logging, LinesOfDifferentThreadsKeepTheOrderTheyWereLoggedIn)
{
    TempFolder temp;
    ZBLogging* logger = ZBLogging::getInstance();
    logger->setDebuggerOutput(false);
    logger->setlogToFile(temp.path().c_str(), "turns", false);
    const int turns = 4000;
    std::atomic<int> turn{0};
    auto player = [&](int parity) {
        for (int i = parity; i < turns; i += 2) {
            while (turn.load() != i)
                std::this_thread::yield();
            logger->log(nullptr, 0, nullptr, "turn %d", i);
            turn.store(i + 1);
        }
    };
    std::thread even(player, 0);
    std::thread odd(player, 1);
    even.join();
    odd.join();
    logger->log(nullptr, 0, nullptr, "all turns taken");
    const std::string path = temp / "turns.log.txt";
    ASSERT_TRUE(awaitCondition([&] { return fileHasLine(path, "-- znd: all turns taken\n"); }));
    logger->setDebuggerOutput(true);

    std::istringstream lines(TempFolder::read(path));
    std::string line;
    int expected = 0;
    while (std::getline(lines, line) && line.find("all turns taken") == std::string::npos) {
        ASSERT_NE(line.find("-- znd: turn " + std::to_string(expected)), std::string::npos) << line;
        ++expected;
    }
    EXPECT_EQ(expected, turns);
}
