/*
 * Checks how stripe files are written and read back, and that reader and writer refuse other
 * things found in a stripe's place. Each test gets a fresh temporary folder; fileOf turns a
 * record's stripe name into a path under it, and writeRaw puts hand-made headers and data there.
 * The record carries state between calls: the writer may give it a new name and the reader may
 * clear it, so the order of calls on one record matters.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "database/ZBStripeFile.h"

namespace fs = std::filesystem;

namespace {

class StripeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array. A failed
        // ASSERT here keeps the test body from running.
        char pattern[] = "/tmp/stripes-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path fileOf(const TZBDatabaseTrack& rec) const
    {
        // The first two characters name a subfolder and those after the dash name the file:
        // "0A-0000BEEF" becomes 0A/0000BEEF. With fewer than three characters substr(3) throws, so
        // the record needs a usable name before this is called.
        const std::string name = rec.stripe.toStdString();
        return folder / name.substr(0, 2) / name.substr(3);
    }
    void writeRaw(const fs::path& path, int32_t version, int32_t count, std::vector<uint8_t> bytes)
    {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&version), 4);
        out.write(reinterpret_cast<const char*>(&count), 4);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ZBString folderText() const { return ZBString(folder.string()); }

    fs::path folder;
};

}  // namespace

TEST_F(StripeFileTest, WritesNamedFileAndReadsItBack)
{
    TZBDatabaseTrack rec;
    const float values[] = {0.0f, 0.5f, 1.0f, 0.25f};
    ASSERT_TRUE(saveStripe(&rec, folderText(), values, 4));
    EXPECT_TRUE(isValidStripeName(rec.stripe)) << rec.stripe.toStdString();
    const fs::path path = fileOf(rec);
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 8u + 4u);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two little-endian 32-bit numbers, version 2 and count 4, come before one byte per value. A
    // value is scaled by 255 and rounded: 0.5 gives 127.5 and is stored as 128, 0.25 gives 63.75
    // and is stored as 64.
    EXPECT_EQ(raw, (std::vector<uint8_t>{2, 0, 0, 0, 4, 0, 0, 0, 0, 128, 255, 64}));

    float back[4] = {-1, -1, -1, -1};
    TZBDatabaseTrack reader = rec;
    ASSERT_TRUE(readStripe(reader, folderText(), back, 4));
    EXPECT_FLOAT_EQ(back[0], 0.0f);
    EXPECT_FLOAT_EQ(back[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(back[2], 1.0f);

    // Written again under the same name; an empty stripe is 8 bytes.
    const ZBString name = rec.stripe;
    ASSERT_TRUE(saveStripe(&rec, folderText(), values, 0));
    EXPECT_EQ(rec.stripe, name);
    EXPECT_EQ(fs::file_size(path), 8u);
    EXPECT_FALSE(saveStripe(nullptr, folderText(), values, 1));
}

TEST_F(StripeFileTest, ReaderRejectsWrongFilesAndUnsafeNames)
{
    struct Case {
        const char* what;
        int32_t version;
        int32_t count;
        size_t bytes;
        bool nameKept;
    };
    // The second row agrees with itself, but the caller asks for 3 values and the file holds 5.
    // The third promises 3 bytes and has 2. These refusals leave the name in the record, unlike
    // the bad names and the missing file further down.
    const Case cases[] = {
        {"version 1", 1, 3, 3, true},
        {"wrong count", 2, 5, 5, true},
        {"short data", 2, 3, 2, true},
    };
    for (const Case& c : cases) {
        TZBDatabaseTrack rec;
        rec.stripe = ZBString("0A-0000BEEF");
        writeRaw(fileOf(rec), c.version, c.count, std::vector<uint8_t>(c.bytes, 7));
        float values[3] = {9, 9, 9};
        EXPECT_FALSE(readStripe(rec, folderText(), values, 3)) << c.what;
        EXPECT_EQ(values[0], 9.0f) << c.what;
        EXPECT_EQ(!rec.stripe.isEmpty(), c.nameKept) << c.what;
    }

    // Names that are not upper-case hex never become paths; the reader treats them as missing.
    fs::create_directories(folder.parent_path() / "x");
    // Split as in fileOf, "../x" would lead out of the folder to the directory just made. The
    // others have lower-case digits, a slash in place of the dash, one digit too many, and too few
    // characters.
    for (const char* name : {"../x", "0a-0000beef", "0A/0000BEEF", "0A-0000BEEF0", "AB"}) {
        TZBDatabaseTrack rec;
        rec.stripe = ZBString(name);
        float values[1];
        EXPECT_FALSE(readStripe(rec, folderText(), values, 1)) << name;
        EXPECT_TRUE(rec.stripe.isEmpty()) << name;
    }

    // A missing file clears the name; so does a link in the file's place.
    TZBDatabaseTrack missing;
    missing.stripe = ZBString("11-00000001");
    float values[1];
    EXPECT_FALSE(readStripe(missing, folderText(), values, 1));
    EXPECT_TRUE(missing.stripe.isEmpty());

    TZBDatabaseTrack linked;
    linked.stripe = ZBString("22-00000002");
    const fs::path target = folder / "outside";
    // This is a well-formed stripe of one value, 8 + 1 = 9 bytes, so the refusal below comes from
    // the link and not from the content.
    writeRaw(target, 2, 1, {255});
    fs::create_directories(fileOf(linked).parent_path());
    fs::create_symlink(target, fileOf(linked));
    EXPECT_FALSE(readStripe(linked, folderText(), values, 1));
    // The writer refuses to write through the link as well, and the target stays as it was.
    linked.stripe = ZBString("22-00000002");
    EXPECT_FALSE(saveStripe(&linked, folderText(), values, 1));
    EXPECT_EQ(fs::file_size(target), 9u);
}

// A named pipe or a device in a stripe file's place would hold the reader or writer for ever:
// both refuse it with one line each, and the reader lets the next analysis make a new stripe.
TEST_F(StripeFileTest, PipesAndDevicesInAStripesPlaceAreRefused)
{
    struct Case {
        const char* stripe;
        bool pipe;
        const char* kind;
    };
    for (const Case& c : {Case{"4D-0000F1F0", true, "a named pipe"}, Case{"4E-00000000", false, "a device"}}) {
        SCOPED_TRACE(c.kind);
        TZBDatabaseTrack rec;
        rec.stripe = ZBString(c.stripe);
        const fs::path path = fileOf(rec);
        fs::create_directories(path.parent_path());
        if (c.pipe)
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        else
            ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)), 0) << "a /dev/zero node (needs root)";
        const std::string line = "refused to open stripe file '" + path.string() + "': it is " + c.kind;
        float values[2] = {9, 9};
        testing::internal::CaptureStderr();
        // A refused write has to leave the name alone: the read after it expects the same path in
        // its log line.
        EXPECT_FALSE(saveStripe(&rec, folderText(), values, 2));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // Equal first and last positions mean the line occurs once; the check before rules out
        // that both are npos.
        EXPECT_EQ(log.find(line), log.rfind(line));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(readStripe(rec, folderText(), values, 2));
        log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(values[0], 9.0f);
        EXPECT_TRUE(rec.stripe.isEmpty());
    }
}

TEST_F(StripeFileTest, UnusableNamesAreReplacedWhenWriting)
{
    TZBDatabaseTrack rec;
    rec.stripe = ZBString("../../etc");
    const float values[] = {0.5f};
    ASSERT_TRUE(saveStripe(&rec, folderText(), values, 1));
    EXPECT_TRUE(isValidStripeName(rec.stripe));
    EXPECT_TRUE(fs::is_regular_file(fileOf(rec)));
}

// A write that fails part-way (the file size limit here) is reported and leaves no file.
TEST_F(StripeFileTest, FailedWriteReturnsFalseAndLeavesNoFile)
{
    TZBDatabaseTrack rec;
    rec.stripe = ZBString("3C-00ABCDEF");
    // The size limit applies to the whole process, and a lowered hard limit cannot be raised again
    // without privilege, so a child takes it on and the other tests are not affected.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills the process; when it is ignored, the oversized write fails with
        // an error that saveStripe can report. The 10000 values need 10008 bytes against a limit
        // of 100.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<float> values(10000, 0.5f);
        const bool written = saveStripe(&rec, ZBString(folder.string()), values.data(), int(values.size()));
        // _exit skips the fixture's TearDown and the exit handlers, so the child does not delete
        // the folder the parent still checks. Code 0 stands for the expected failure.
        _exit(written ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write reported success";
    EXPECT_FALSE(fs::exists(fileOf(rec)));
}
