// The streamed transfer against the loopback service server: what a reader sees through a
// std::istream, how broken and silent answers end, and the two file downloads.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <istream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

#include <curl/curl.h>

#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "net/ZBCurlStreambuf.h"
#include "tests/support/RawTcpPeer.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using Map = ZBCurlStreambuf::Map;
// sgetc() and sbumpc() return an int in which a data byte is 0 to 255, so a byte 0xFF in a body
// cannot be mistaken for this value.
constexpr int kEof = std::char_traits<char>::eof();
constexpr uint64_t kMiB = 1024 * 1024;

// SHA-256 over data handed in pieces (OpenSSL's, independent of the program's own).
class Sha256 {
public:
    // The member initializer at the end of the class has already created the context when this
    // body runs.
    Sha256() { EVP_DigestInit_ex(context, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(context); }
    void add(const char* data, size_t size) { EVP_DigestUpdate(context, data, size); }
    // Finishing the digest uses up the context: call this once, after the last add(). The 32
    // digest bytes become 64 lowercase hex digits.
    std::string hex()
    {
        unsigned char digest[32];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context, digest, &length);
        std::string text;
        // Room for two hex digits and the terminating zero that snprintf writes.
        char two[3];
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(two, sizeof two, "%02x", digest[i]);
            text += two;
        }
        return text;
    }

private:
    EVP_MD_CTX* context = EVP_MD_CTX_new();
};

// The second field of statm counts resident pages, so it is scaled by the page size: 2,000 pages
// of 4,096 bytes give 8,192,000. If the file cannot be read, both fields stay 0 and so does the
// result.
int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// What a reader took out of a stream, read as the service clients read: 4,096-byte blocks.
struct ReadOut {
    std::string bytes;
    // Set when the stream buffer threw during a read: std::istream catches the exception and
    // records it as badbit. A plain end of file leaves this false.
    bool bad = false;
};

// The loop goes by gcount() and not by the stream state, because a short last block sets eofbit
// and failbit although it carries data. A body of 10,000 bytes comes as 4,096, 4,096 and 1,808
// bytes; the next read gives 0 and ends the loop.
ReadOut readAll(ZBCurlStreambuf& transfer)
{
    ReadOut out;
    std::istream in(&transfer);
    char block[4096];
    for (;;) {
        in.read(block, sizeof block);
        if (in.gcount() <= 0)
            break;
        out.bytes.append(block, static_cast<size_t>(in.gcount()));
    }
    out.bad = in.bad();
    return out;
}

// Each test gets its own server, its own temporary folder and one hold on libcurl's global state.
// The streams are locals of the test bodies, so they are destroyed before TearDown() stops the
// server and releases that hold.
class CurlStreambufTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        curlGlobalAcquire();
        std::string why;
        ASSERT_TRUE(http.start(&why)) << why;
        folder = (std::filesystem::temp_directory_path() / "norvik-stream-XXXXXX").string();
        // mkdtemp() replaces the six X characters in place, so from here on the string holds the
        // name of the folder that was really created.
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
    }
    void TearDown() override
    {
        http.stop();
        std::filesystem::remove_all(folder);
        curlGlobalRelease();
    }

    std::string url(const std::string& path) const { return http.baseUrl() + path; }

    // A transfer as the service clients make it (no body, no verbose, connect time-out -1),
    // with the stall limit pinned.
    std::unique_ptr<ZBCurlStreambuf> transfer(const std::string& address, int stallSeconds = 30,
                                              const std::string& caFile = "")
    {
        // The settings go in before the caller runs start(). The 30-second default keeps the stall
        // limit out of the way of tests about other endings, and the HTTPS test uses the empty
        // default for caFile for the connection that must be refused.
        auto made = std::make_unique<ZBCurlStreambuf>(address, nullptr, 1, "", false, -1);
        made->setTransportSettings(ZBTransportSettings{caFile, stallSeconds});
        return made;
    }

    // With no request recorded yet this gives a default record, so a check on it fails normally
    // instead of calling back() on an empty vector.
    RecordedRequest last() const
    {
        const std::vector<RecordedRequest> seen = http.requests();
        return seen.empty() ? RecordedRequest{} : seen.back();
    }

    // A file that cannot be opened reads as an empty string, so an expected "" covers both an
    // empty file and an absent one.
    static std::string fileText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    ServiceTestServer http;
    std::string folder;
};

TEST_F(CurlStreambufTest, AnEmptyBodyEndsAtStartWithTheStatusKept)
{
    http.route("GET", "/empty", ServiceAnswer::empty(200));
    http.route("GET", "/gone", ServiceAnswer::empty(404));
    // Starting and stopping a second server yields a loopback port on which nobody listens any
    // more, so connecting to it is refused at once.
    ServiceTestServer closed;
    std::string why;
    ASSERT_TRUE(closed.start(&why)) << why;
    const std::string refused = closed.baseUrl() + "/x";
    closed.stop();

    // An HTTP error is still a completed transfer: the 404 keeps CURLE_OK, and its status tells
    // what happened. A refused connection is the reverse, with status 0 and a failing result.
    const struct {
        std::string address;
        int status;
        int result;
    } cases[] = {
        {url("/empty"), 200, CURLE_OK},
        {url("/gone"), 404, CURLE_OK},
        {refused, 0, CURLE_COULDNT_CONNECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto stream = transfer(c.address);
        testing::internal::CaptureStderr();
        // The return value is the same for a clean empty answer and for a refused connection. A
        // caller needs getResponseCode() and getTransferResult() to tell them apart.
        EXPECT_EQ(stream->start(), 56);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("EOF 1"), std::string::npos);
        EXPECT_EQ(stream->getResponseCode(), c.status);
        EXPECT_EQ(stream->getTransferResult(), c.result);
        // The step count shows whether a call drove libcurl. If it stands still over sgetc(), the
        // end was remembered and not looked for again.
        const int64_t steps = stream->getPerformSteps();
        EXPECT_EQ(stream->sgetc(), kEof);
        EXPECT_EQ(stream->getPerformSteps(), steps) << "a read after the end drove the transfer";
    }
}

TEST_F(CurlStreambufTest, OneChunkReadsToItsEndThenTheEndStays)
{
    http.route("GET", "/small", ServiceAnswer::text(200, "eleven byte", "audio/mpeg"));
    auto stream = transfer(url("/small"));
    // The status and headers are checked before any byte is read, so start() must not return 0
    // until they have arrived.
    ASSERT_EQ(stream->start(), 0);
    EXPECT_EQ(stream->getResponseCode(), 200);
    EXPECT_EQ(stream->getContentType(), "audio/mpeg");
    EXPECT_EQ(stream->getContentLength(), 11);
    EXPECT_EQ(stream->getResponseHeadersMap().at("Content-Length"), "11");

    char got[11];
    // Asking for exactly the 11 buffered bytes empties the get area without asking for more. The
    // end is therefore still unknown when the step count is taken, and the following sgetc() has
    // to drive the transfer to find it.
    ASSERT_EQ(stream->sgetn(got, 11), 11);
    EXPECT_EQ(std::string(got, 11), "eleven byte");
    const int64_t stepsAtEndOfChunk = stream->getPerformSteps();
    EXPECT_EQ(stream->sgetc(), kEof);
    const int64_t stepsAtEnd = stream->getPerformSteps();
    EXPECT_GT(stepsAtEnd, stepsAtEndOfChunk) << "the read after the chunk did not drive the transfer";
    // Once found, the end is final: repeated reads return end-of-file again and cost no further
    // steps.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stream->sbumpc(), kEof);
    EXPECT_EQ(stream->getPerformSteps(), stepsAtEnd);
    EXPECT_EQ(stream->getTransferResult(), CURLE_OK);
}

TEST_F(CurlStreambufTest, BothConstructorsSendAGetWithHeadersAndTheBodyAsQuery)
{
    http.route("GET", "/track", ServiceAnswer::text(200, "x"));
    const Map headers{{"Authorization", "Bearer t"}, {"X-Client", "decks"}};
    // The two constructors differ in the integer after the headers, which the five-argument form
    // leaves out. The request that reaches the server must be the same.
    ZBCurlStreambuf sixArguments(url("/track"), &headers, 1, "id=7&fmt=mp3", false, 3);
    ZBCurlStreambuf fiveArguments(url("/track"), &headers, "id=7&fmt=mp3", false, 0);
    // Each stream is read to its end before the next one starts, so last() returns the request of
    // the stream under test.
    for (ZBCurlStreambuf* stream : {&sixArguments, &fiveArguments}) {
        ASSERT_EQ(stream->start(), 0);
        EXPECT_EQ(readAll(*stream).bytes, "x");
        const RecordedRequest seen = last();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.rawQuery, "id=7&fmt=mp3");
        EXPECT_EQ(seen.header("Authorization"), "Bearer t");
        EXPECT_EQ(seen.header("X-Client"), "decks");
        EXPECT_EQ(seen.header("User-Agent"), "zembra-agent/1.0");
    }
}

// 64 MiB through std::istream: every byte in order, and memory that does not grow with the body.
TEST_F(CurlStreambufTest, SixtyFourMebibytesStreamInBoundedMemory)
{
    constexpr uint64_t kSize = 64 * kMiB;
    http.route("GET", "/big", ServiceAnswer::seededBody(74, kSize));
    // Comparing digests avoids holding the 64 MiB body in this test, which would itself raise the
    // resident memory measured below.
    const std::string expected = seededBodySha256(74, kSize);
    auto stream = transfer(url("/big"));
    // Taken after the expected digest is computed and before the transfer starts, so the growth
    // covers the streaming alone.
    const int64_t residentAtStart = residentBytes();
    ASSERT_EQ(stream->start(), 0);
    EXPECT_EQ(stream->getContentLength64(), int64_t(kSize));

    std::istream in(stream.get());
    Sha256 digest;
    char block[4096];
    uint64_t total = 0;
    size_t largestBuffer = 0;
    int64_t residentGrowth = 0;
    for (int blocks = 0;; ++blocks) {
        in.read(block, sizeof block);
        if (in.gcount() <= 0)
            break;
        digest.add(block, static_cast<size_t>(in.gcount()));
        total += static_cast<uint64_t>(in.gcount());
        largestBuffer = std::max(largestBuffer, stream->getBufferSize());
        // With full blocks this samples once per MiB (256 * 4,096 bytes), about 64 times over the
        // body, and spares a read of /proc for each block.
        if (blocks % 256 == 0)
            residentGrowth = std::max(residentGrowth, residentBytes() - residentAtStart);
    }
    EXPECT_FALSE(in.bad());
    EXPECT_EQ(total, kSize);
    EXPECT_EQ(digest.hex(), expected);
    EXPECT_EQ(stream->getTransferResult(), CURLE_OK);
    // libcurl hands over at most 16 KiB at a time, and only into a drained buffer.
    EXPECT_LE(largestBuffer, 16u * 1024);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer keeps freed blocks in quarantine, so resident memory says nothing there.
    EXPECT_LT(residentGrowth, int64_t(8 * kMiB));
#endif
}

// The exact allocation rule, fed by hand: a drained buffer of the chunk's size is reused,
// otherwise the new buffer holds exactly the unread bytes and the chunk.
TEST(CurlStreambufData, BufferHoldsUnreadBytesAndTheNewestChunkOnly)
{
    // start() is not called here; the chunks come from acceptData() alone, which makes their sizes
    // exact.
    ZBCurlStreambuf stream("http://127.0.0.1:9/never", nullptr, "", false, 3);
    EXPECT_EQ(stream.getBufferSize(), 512u);
    EXPECT_EQ(stream.in_avail(), 0);
    // Traced: 512 fed and 500 read leave 12 bytes, so 100 more need 12 + 100 = 112. Reading those
    // 112 drains the buffer, and the next 112 fit it as it stands. Then 4,096 fed and 4,000 read
    // leave 96, so the last chunk needs 96 + 16,384 = 16,480.
    const struct {
        const char* what;
        size_t feed;   // bytes fed, then
        size_t read;   // bytes read
        size_t bufferAfterFeed;
    } steps[] = {
        {"the first buffer is reused for a chunk of its size", 512, 500, 512},
        {"unread bytes plus the chunk", 100, 0, 112},
        {"an empty chunk changes nothing", 0, 112, 112},
        {"a drained buffer of the chunk's size is reused", 112, 112, 112},
        {"a drained buffer of another size is replaced", 4096, 4000, 4096},
        {"the largest chunk behind unread bytes", 16384, 16480, 16480},
    };
    std::string fed, read;
    // The counter runs on from chunk to chunk, so bytes that are lost, repeated or swapped when
    // the buffer is replaced show up in the final comparison.
    char byte = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        std::string chunk(step.feed, 0);
        for (char& c : chunk)
            c = ++byte;
        // The return value is the number of bytes taken. libcurl treats a write handler's count
        // that differs from the chunk's size as an error and ends the transfer.
        EXPECT_EQ(stream.acceptData(chunk.data(), chunk.size()), chunk.size());
        fed += chunk;
        EXPECT_EQ(stream.getBufferSize(), step.bufferAfterFeed);
        std::string out(step.read, 0);
        // Each step reads no more than is unread at that point; a larger count would run into the
        // end of data and fail here.
        ASSERT_EQ(stream.sgetn(out.data(), std::streamsize(step.read)), std::streamsize(step.read));
        read += out;
    }
    EXPECT_EQ(read, fed);
    EXPECT_EQ(stream.sgetc(), kEof);
}

// A stream buffer whose get area a test can break.
class BrokenGetArea : public ZBCurlStreambuf {
public:
    using ZBCurlStreambuf::ZBCurlStreambuf;
    // Puts the read pointer one past the end pointer, so the unread count egptr() - gptr() becomes
    // -1. setg() is protected, hence the derived class.
    void readPastTheEnd() { setg(eback(), egptr() + 1, egptr()); }
};

TEST(CurlStreambufData, RefusedChunksNeverThrowInsideLibcurl)
{
    // A chunk no buffer can hold is refused; the cause is thrown by the next read, not by the
    // handler, and an istream turns it into a bad stream.
    ZBCurlStreambuf tooLarge("http://127.0.0.1:9/never", nullptr, "", false, 3);
    const char data[1] = {'x'};
    ASSERT_EQ(tooLarge.acceptData(data, 1), 1u);
    // With one byte still unread, adding SIZE_MAX would wrap to 0 in size_t, so this covers
    // overflow as well as sheer size. A refusal is reported as 0 bytes taken.
    EXPECT_EQ(tooLarge.acceptData(data, SIZE_MAX), 0u);
    // Bytes accepted before the refusal are still delivered; the exception waits until the buffer
    // is drained.
    EXPECT_EQ(tooLarge.sbumpc(), 'x');
    try {
        tooLarge.sgetc();
        ADD_FAILURE() << "the refusal was not thrown";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "out of memory");
    }

    ZBCurlStreambuf viaIstream("http://127.0.0.1:9/never", nullptr, "", false, 3);
    ASSERT_EQ(viaIstream.acceptData(data, 1), 1u);
    EXPECT_EQ(viaIstream.acceptData(data, SIZE_MAX), 0u);
    std::istream in(&viaIstream);
    char block[16];
    // The one buffered byte is copied first, and the attempt to get the other 15 meets the stored
    // refusal. The read itself does not throw, because an istream passes such exceptions on only
    // if exceptions() asks for badbit.
    in.read(block, sizeof block);
    EXPECT_TRUE(in.bad());

    BrokenGetArea broken("http://127.0.0.1:9/never", nullptr, "", false, 3);
    broken.readPastTheEnd();
    testing::internal::CaptureStderr();
    // An impossible get area is answered like an oversized chunk, with 0 bytes taken and no
    // exception, and the cause goes to stderr.
    EXPECT_EQ(broken.acceptData(data, 1), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("  fatal error: totalNotReadData is negative!"),
              std::string::npos);
}

// A body that breaks off still ends the stream with end-of-file; the transfer result tells.
TEST_F(CurlStreambufTest, BodiesThatBreakOffGiveABadTransferResult)
{
    constexpr uint64_t kSize = 1 * kMiB;
    // 3 GiB is 3,221,225,472, above the largest int32_t of 2,147,483,647. The 64-bit length must
    // report it, while getContentLength() falls back to -1.
    constexpr uint64_t kBeyond32Bits = uint64_t(3) << 30;
    http.route("GET", "/whole", ServiceAnswer::seededBody(1, kSize));
    http.route("GET", "/half", ServiceAnswer::seededBody(1, kSize).withFault(ServiceFault::CloseMidBody, kSize / 2));
    http.route("GET", "/longer", ServiceAnswer::seededBody(1, kSize).withFault(ServiceFault::LengthAbove, 1000));
    http.route("GET", "/huge", ServiceAnswer::seededBody(1, kSize).withFault(ServiceFault::LengthAbove, kBeyond32Bits));
    http.route("GET", "/chunked", ServiceAnswer::seededBody(1, kSize).withFault(ServiceFault::Chunked));

    // A chunked answer whose connection closes before the last chunk.
    RawTcpPeer cutChunks;
    std::string why;
    // The size lines announce 5 and 6 bytes, so the reader gets the 11 bytes of "hello world". The
    // zero-sized chunk that would mark a proper end is not sent.
    ASSERT_TRUE(cutChunks.start("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "5\r\nhello\r\n6\r\n world\r\n",
                                true, &why))
        << why;

    const std::string whole = makeSeededBody(1, kSize);
    // The lengths are those announced, not those received: "/half" still reports 1,048,576
    // although half of it arrives, and "/longer" reports 1,049,576. Chunked answers announce none
    // and give -1.
    const struct {
        std::string address;
        std::string body;  // what the reader must get
        int64_t length64;
        int32_t length;
        bool complete;
    } cases[] = {
        {url("/whole"), whole, int64_t(kSize), int32_t(kSize), true},
        {url("/chunked"), whole, -1, -1, true},
        {url("/half"), whole.substr(0, kSize / 2), int64_t(kSize), int32_t(kSize), false},
        {url("/longer"), whole, int64_t(kSize) + 1000, int32_t(kSize) + 1000, false},
        {url("/huge"), whole, int64_t(kSize + kBeyond32Bits), -1, false},
        {"http://127.0.0.1:" + std::to_string(cutChunks.port()) + "/cut", "hello world", -1, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        auto stream = transfer(c.address);
        ASSERT_EQ(stream->start(), 0);
        EXPECT_EQ(stream->getContentLength64(), c.length64);
        EXPECT_EQ(stream->getContentLength(), c.length);
        const ReadOut out = readAll(*stream);
        EXPECT_FALSE(out.bad) << "a broken body must end like any other";
        EXPECT_EQ(out.bytes.size(), c.body.size());
        // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of a megabyte
        // each.
        EXPECT_TRUE(out.bytes == c.body);
        // The result is asked for after the body has been read to its end. Failing codes are not
        // told apart here, so -1, which would also count as incomplete, is ruled out on its own
        // below.
        EXPECT_EQ(stream->getTransferResult() == CURLE_OK, c.complete) << stream->getTransferResult();
        EXPECT_NE(stream->getTransferResult(), -1);
    }
    cutChunks.stop();

    // The file download says so too, and keeps the address's query out of the log.
    testing::internal::CaptureStderr();
    // The query must be absent from the whole log, so the failure line and anything printed before
    // it are both covered.
    EXPECT_FALSE(downloadUrlToFile(url("/half?signature=s3cr3t"), folder + "/half.bin"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("download: error: transfer ended early"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    EXPECT_EQ(log.find("downloaded OK"), std::string::npos) << log;
}

TEST_F(CurlStreambufTest, ASilentServerEndsTheReadAtTheStallLimit)
{
    http.route("GET", "/stall", ServiceAnswer::seededBody(2, kMiB).withFault(ServiceFault::StallAfter, 64 * 1024));
    auto stream = transfer(url("/stall"), 1);
    const auto began = Clock::now();
    ASSERT_EQ(stream->start(), 0);
    const ReadOut out = readAll(*stream);
    const auto took = Clock::now() - began;
    // What arrived before the silence is still handed to the reader; the time-out cuts off only
    // what never came.
    EXPECT_EQ(out.bytes.size(), 64u * 1024);
    EXPECT_EQ(stream->getTransferResult(), CURLE_OPERATION_TIMEDOUT);
    // The lower bound shows that the read really waited for the one-second limit, with 50 ms left
    // for timer differences. The upper bound leaves room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(950));
    EXPECT_LT(took, std::chrono::milliseconds(2500));
}

// Fifty bytes a second keep every read short of the stall limit, and libcurl's own check (a byte
// a second) satisfied: the minimum rate, counted across reads, ends the transfer all the same.
TEST_F(CurlStreambufTest, ADrippingServerEndsTheReadBelowTheMinimumRate)
{
    http.route("GET", "/drip", ServiceAnswer::seededBody(4, kMiB).withDrip(1, 20));
    // Built by hand because transfer() sets only the authority file and the stall limit, and this
    // test needs the rate settings too.
    auto stream = std::make_unique<ZBCurlStreambuf>(url("/drip?sig=s3cr3t"), nullptr, 1, "", false, -1);
    ZBTransportSettings settings;
    settings.stallSeconds = 2;
    // One byte every 20 ms is 50 bytes a second, far below this rate. Unchecked, the 1 MiB body
    // would take 1,048,576 / 50 seconds, nearly six hours.
    settings.minimumBytesPerSecond = 1024;
    settings.rateWindowSeconds = 1;
    settings.logName = "KCP";
    stream->setTransportSettings(settings);
    auto abort = std::make_shared<std::atomic<bool>>(false);
    stream->setAbortFlag(abort);  // ends the read should the check never come

    testing::internal::CaptureStderr();
    // The read runs on its own thread so that this one can limit the wait. Should start() fail,
    // the empty result fails the check for received bytes below.
    auto read = std::async(std::launch::async, [&] {
        if (stream->start() != 0)
            return ReadOut{};
        return readAll(*stream);
    });
    // Setting the flag lets get() return. The transfer then ends with the abort code and not the
    // time-out, so the test fails instead of hanging.
    if (read.wait_for(std::chrono::minutes(1)) != std::future_status::ready)
        abort->store(true);
    const ReadOut out = read.get();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(stream->getTransferResult(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_GT(out.bytes.size(), 0u);
    EXPECT_LT(out.bytes.size(), kMiB);
    EXPECT_NE(log.find("KCP: error: '" + url("/drip") + "' moved fewer than 1024 bytes/s over 1 s; ended"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

TEST_F(CurlStreambufTest, TheAbortFlagEndsAWaitingReadFromAnotherThread)
{
    // The server falls silent after exactly one reader block, so the first read is filled in full
    // and the second finds nothing to take.
    http.route("GET", "/stall", ServiceAnswer::seededBody(3, kMiB).withFault(ServiceFault::StallAfter, 4096));
    auto abort = std::make_shared<std::atomic<bool>>(false);
    auto stream = transfer(url("/stall"));
    stream->setAbortFlag(abort);
    ASSERT_EQ(stream->start(), 0);

    std::promise<void> firstBlockRead;
    // The reader notes the end time itself, so the delay measured does not include the join. The
    // plain tick count is stored because it fits an atomic, and it is turned back into a time
    // point below.
    std::atomic<Clock::rep> endedAt{0};
    std::string bytes;
    std::thread reader([&] {
        std::istream in(stream.get());
        char block[4096];
        in.read(block, sizeof block);
        bytes.append(block, static_cast<size_t>(in.gcount()));
        firstBlockRead.set_value();
        in.read(block, sizeof block);  // waits on the silent server
        bytes.append(block, static_cast<size_t>(in.gcount()));
        endedAt = Clock::now().time_since_epoch().count();
    });
    // Waiting for the first block makes sure the transfer is under way with its data delivered
    // before the flag is set.
    ASSERT_EQ(firstBlockRead.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto setAt = Clock::now();
    abort->store(true);
    // The join comes before bytes is looked at, since that string is not protected against use
    // from two threads.
    reader.join();
    const auto took = Clock::time_point(Clock::duration(endedAt.load())) - setAt;
    // The stall limit of this stream is 30 seconds, so an end within 200 ms can only come from the
    // flag.
    EXPECT_LT(took, std::chrono::milliseconds(200));
    EXPECT_EQ(bytes.size(), 4096u);
    EXPECT_EQ(stream->getTransferResult(), CURLE_ABORTED_BY_CALLBACK);

    // A flag already set ends the transfer before it starts.
    auto early = transfer(url("/stall"));
    early->setAbortFlag(abort);
    EXPECT_EQ(early->start(), 56);
    EXPECT_EQ(early->getTransferResult(), CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(CurlStreambufTest, CookiesOfASignedInRequestGoAlong)
{
    http.route("GET", "/login", ServiceAnswer::text(200, "hi").withCookie("session=s1gned; Path=/"));
    http.route("GET", "/file", ServiceAnswer::text(200, "data"));
    ZBCurlRequest signedIn(true);
    // The answer sets a cookie with Path=/, which makes it valid for "/file" on the same server as
    // well. Only the name and value travel back, not the path.
    ASSERT_EQ(signedIn.perform(url("/login"), nullptr, ZBCurlRequest::Get, nullptr, nullptr, "", false, 3, false,
                               false, false),
              0);
    ZBCurlRequest emptyStore(true);

    // Copying from a store without cookies succeeds and sends none; a null source, checked after
    // the loop, is reported as false.
    const struct {
        const char* what;
        ZBCurlRequest* from;
        bool clearAfterCopy;
        const char* cookieSent;
    } cases[] = {
        {"signed in", &signedIn, false, "session=s1gned"},
        {"cleared after the copy", &signedIn, true, ""},
        {"empty store", &emptyStore, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto stream = transfer(url("/file"));
        EXPECT_TRUE(stream->copyCookiesFrom(c.from));
        // The cookies must be copied, and cleared where the case asks for it, before start() sends
        // the request.
        if (c.clearAfterCopy)
            stream->clearCookies();
        ASSERT_EQ(stream->start(), 0);
        EXPECT_EQ(readAll(*stream).bytes, "data");
        EXPECT_EQ(last().header("Cookie"), c.cookieSent);
    }
    auto stream = transfer(url("/file"));
    EXPECT_FALSE(stream->copyCookiesFrom(nullptr));
}

TEST_F(CurlStreambufTest, HttpsTrustsOnlyTheConfiguredAuthority)
{
    ServiceTestServer https(true);
    std::string why;
    ASSERT_TRUE(https.start(&why)) << why;
    // Large enough that TLS hands libcurl more records than one chunk at a time.
    https.route("GET", "/secure", ServiceAnswer::seededBody(7, 4 * kMiB));

    // The trusted transfer runs first and proves that the server answers properly, so the refusal
    // below can be put down to the missing authority.
    auto trusted = transfer(https.baseUrl() + "/secure", 30, https.caFile());
    ASSERT_EQ(trusted->start(), 0);
    EXPECT_EQ(sha256Hex(readAll(*trusted).bytes), seededBodySha256(7, 4 * kMiB));
    EXPECT_EQ(trusted->getTransferResult(), CURLE_OK);

    auto untrusted = transfer(https.baseUrl() + "/secure");
    EXPECT_EQ(untrusted->start(), 56);
    EXPECT_EQ(untrusted->getTransferResult(), CURLE_PEER_FAILED_VERIFICATION);
    https.stop();
}

// Progress counts against the announced length, or against 10 MiB when there is none.
TEST_F(CurlStreambufTest, DownloadProgressCountsAgainstTheLengthOrTenMebibytes)
{
    http.route("GET", "/sized", ServiceAnswer::seededBody(5, 3 * kMiB));
    http.route("GET", "/unsized", ServiceAnswer::seededBody(6, 12 * kMiB).withFault(ServiceFault::Chunked));
    // 3 MiB of an announced 3 MiB ends at 100%. Without a length the count is against 10 MiB, so
    // 12 MiB ends at 120% and the figure may pass 100.
    const struct {
        const char* path;
        uint64_t seed;
        uint64_t size;
        int lastPercent;
    } cases[] = {
        {"/sized", 5, 3 * kMiB, 100},
        {"/unsized", 6, 12 * kMiB, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto probe = transfer(url(c.path));
        ASSERT_EQ(probe->start(), 0);
        // Confirms that the answer really has, or really lacks, a length before the percentages
        // are judged by it.
        EXPECT_EQ(probe->getContentLength(), c.lastPercent == 100 ? int32_t(c.size) : -1);
        probe.reset();

        const std::string path = folder + "/download.bin";
        testing::internal::CaptureStderr();
        EXPECT_TRUE(downloadUrlToFile(url(c.path), path));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(sha256Hex(fileText(path)), seededBodySha256(c.seed, c.size));
        EXPECT_NE(log.find("download: download-get-url file downloaded OK ('" + path + "')"), std::string::npos);

        const std::regex progress("  progress (\\d+)%");
        // Starting at -1 lets a first line of 0% count as a change.
        int previous = -1, lines = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), progress); it != std::sregex_iterator(); ++it) {
            const int percent = std::stoi((*it)[1]);
            EXPECT_GT(percent, previous) << "a line without a change";
            previous = percent;
            ++lines;
        }
        EXPECT_EQ(previous, c.lastPercent);
        // A 16 KiB chunk moves 3 MiB by about 0.52 points, and 10 MiB by less, so no whole percent
        // needs to be skipped. One line fewer than the final figure is accepted.
        EXPECT_GE(lines, c.lastPercent - 1);
    }

    // An error page is no download: the file is left alone.
    const std::string kept = folder + "/kept.bin";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the download begins.
    std::ofstream(kept) << "before";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(downloadUrlToFile(url("/missing-route?token=abc"), kept));
    // The address is good here and the folder does not exist, so the failure comes from the file
    // side and has its own message.
    EXPECT_FALSE(downloadUrlToFile(url("/sized"), folder + "/no/such/folder/x"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fileText(kept), "before");
    EXPECT_NE(log.find("download: error: cannot get url: '" + url("/missing-route") + "'"), std::string::npos) << log;
    EXPECT_NE(log.find("download: error: cannot write to file '" + folder + "/no/such/folder/x'"), std::string::npos);
    EXPECT_EQ(log.find("token=abc"), std::string::npos);
}

TEST_F(CurlStreambufTest, PlainDownloadFollowsRedirectsAndRefusesOtherSchemes)
{
    http.route("GET", "/new", ServiceAnswer::text(200, "moved here"));
    http.route("GET", "/old", ServiceAnswer::redirect("/new"));
    http.route("GET", "/local", ServiceAnswer::redirect("file:///etc/hostname"));
    http.route("GET", "/loop", ServiceAnswer::redirect("/loop"));
    // The numbers in the log are libcurl's: 22 is CURLE_HTTP_RETURNED_ERROR, 1 is
    // CURLE_UNSUPPORTED_PROTOCOL and 47 is CURLE_TOO_MANY_REDIRECTS. A file: address must be
    // refused both when given directly and when reached by a redirect.
    const struct {
        std::string address;
        bool ok;
        const char* content;
        const char* logged;
    } cases[] = {
        {url("/old"), true, "moved here", nullptr},
        {url("/missing?sig=s3cr3t"), false, "",
         "----- download error=22, 'The requested URL returned error: 404', url '"},
        {url("/local"), false, "", "----- download error=1, "},
        {"file:///etc/hostname", false, "", "----- download error=1, "},
        {url("/loop"), false, "", "----- download error=47, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        // All cases share one path, so the text left by the first success must be gone after the
        // next failure. This differs from downloadUrlToFile(), which leaves an existing file alone
        // on an error page.
        const std::string path = folder + "/plain.bin";
        testing::internal::CaptureStderr();
        EXPECT_EQ(curlDownloadFile(c.address, path), c.ok);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fileText(path), c.content);
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
    }
    // The first answer and five redirects are fetched; the sixth redirect is not followed.
    int loops = 0;
    // The server keeps the requests of all the cases, so they are filtered by path; each match
    // adds 1.
    for (const RecordedRequest& seen : http.requests())
        loops += seen.path == "/loop";
    EXPECT_EQ(loops, 6);
}

TEST(CurlStreambufChecks, FailingCodesAreLoggedAndThrown)
{
    EXPECT_NO_THROW(checkCurlCode(CURLE_OK));
    EXPECT_NO_THROW(checkCurlMultiCode(CURLM_OK));
    // The expected texts are taken from libcurl at run time, so they match whichever release the
    // test is linked with.
    const struct {
        bool multi;
        int code;
        const char* line;
        const char* text;
    } cases[] = {
        {false, CURLE_COULDNT_CONNECT, "! ! ! error: CURLcode * * *", curl_easy_strerror(CURLE_COULDNT_CONNECT)},
        {false, CURLE_UNKNOWN_OPTION, "! ! ! error: CURLcode * * *", curl_easy_strerror(CURLE_UNKNOWN_OPTION)},
        {true, CURLM_BAD_EASY_HANDLE, "! ! ! error: CURLMcode * * *", curl_multi_strerror(CURLM_BAD_EASY_HANDLE)},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        try {
            // The easy and multi codes are separate enumerations with overlapping numbers, so the
            // code alone does not say which function must check it.
            c.multi ? checkCurlMultiCode(c.code) : checkCurlCode(c.code);
            ADD_FAILURE() << "no exception for " << c.code;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
        EXPECT_NE(testing::internal::GetCapturedStderr().find(c.line), std::string::npos);
    }
}

}  // namespace
