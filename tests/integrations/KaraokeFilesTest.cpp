// Songs streamed into files for the karaoke clients: a download is whole or failed and gone, one
// cut short is taken up again where it stopped when the server allows ranges, and none grows past
// the cap.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "integrations/runtime/ZBKaraokeFiles.h"
#include "integrations/runtime/ZBServiceConfig.h"
#include "net/ZBCurlGlobal.h"
#include "tests/common/TempFolder.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ServiceBodies.h"
#include "tests/support/ServiceTestServer.h"

namespace {

constexpr uint64_t kMiB = 1 << 20;
// Three MiB lies between the two caps used below: the same body fits under 4 MiB and exceeds 2
// MiB.
constexpr uint64_t kSongBytes = 3 * kMiB;

class KaraokeFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        curlGlobalAcquire();
        std::string why;
        ASSERT_TRUE(server.start(&why)) << why;
    }
    void TearDown() override
    {
        // TearDown undoes SetUp in reverse, so curl stays acquired until the server has stopped.
        server.stop();
        curlGlobalRelease();
    }

    static std::string fileText(const std::string& path)
    {
        // A file that cannot be opened gives an empty string, which then fails the comparison with
        // the seeded body.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static size_t entriesIn(const std::string& folder)
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
            ++count;
        return count;
    }

    ServiceTestServer server;
    TempFolder temp;
};

ServiceAnswer song()
{
    return ServiceAnswer::seededBody(5, kSongBytes);
}

ServiceAnswer cutSong()
{
    // The connection closes after 1 MiB, which is the 1048576 the table expects as the resume
    // offset and as the size of a failed download.
    return song().withFault(ServiceFault::CloseMidBody, kMiB);
}

TEST_F(KaraokeFiles, ADownloadIsWholeOrFailedAndGone)
{
    const std::string address = server.baseUrl() + "/song";
    // A connection that breaks 100 KB into every answer, whatever range was asked for.
    const ServiceTestServer::Responder flaky = [](const RecordedRequest& request) {
        // Without a Range header sscanf matches nothing and from stays 0. The four requests thus
        // break at 100000, 200000, 300000 and 400000 bytes, as a resume asks for the place where
        // the last answer stopped; 400000 is the size in the expected log line.
        unsigned long long from = 0;
        std::sscanf(request.header("Range").c_str(), "bytes=%llu-", &from);
        return song().withFault(ServiceFault::CloseMidBody, from + 100000).withRanges();
    };
    struct Case {
        const char* name;
        std::vector<ServiceAnswer> answers;
        ServiceTestServer::Responder responder;
        int64_t capBytes;
        ZBFileTransfer outcome;
        size_t requests;
        std::string logged;
    };
    // Where a row gives no responder, its answers are served in order. A chunked answer announces
    // no length, so the last row meets the cap while the body is arriving, whereas the row before
    // it can be refused from the announced 3 MiB.
    const Case cases[] = {
        {"cut, then resumed where it stopped", {cutSong().withRanges(), song().withRanges()}, nullptr,
         int64_t(4 * kMiB), ZBFileTransfer::complete, 2, "kcp: resuming '" + address + "' at 1048576 bytes"},
        {"cut, without ranges", {cutSong()}, nullptr, int64_t(4 * kMiB), ZBFileTransfer::failed, 1,
         "kcp: error: download of '" + address + "' ended after 1048576 bytes (result 18)"},
        {"cut on every try", {}, flaky, int64_t(4 * kMiB), ZBFileTransfer::failed, 4,
         "kcp: error: download of '" + address + "' ended after 400000 bytes (result 18)"},
        {"a resume answered with the whole body", {cutSong().withRanges(), song()}, nullptr, int64_t(4 * kMiB),
         ZBFileTransfer::failed, 2, "kcp: error: cannot resume '" + address + "' at 1048576 bytes (status 200)"},
        {"announced above the cap", {song()}, nullptr, int64_t(2 * kMiB), ZBFileTransfer::failed, 1,
         "kcp: error: download of '" + address + "' is larger than 2 MiB; refused"},
        {"growing past the cap", {song().withFault(ServiceFault::Chunked)}, nullptr, int64_t(2 * kMiB),
         ZBFileTransfer::failed, 1, "kcp: error: download of '" + address + "' is larger than 2 MiB; refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.responder)
            server.routeResponder("GET", "/song", c.responder);
        else
            server.routeSequence("GET", "/song", c.answers);
        // The request count belongs to one case, so the requests of the case before must go.
        server.clearRequests();
        ZBServiceConfig config;
        config.clientName = "KCP";
        config.maxDownloadBytes = c.capBytes;
        {
            // The inner block ends partial's life before the folder is counted below; counting
            // inside it would find the file still there.
            ZBPartialFile partial("kcp");
            ASSERT_TRUE(partial.create(temp.path() + "/", "1", "tmp"));
            int64_t received = -1;
            // No row expects canceled, so a call that yields no outcome of its own fails the
            // check.
            ZBFileTransfer outcome = ZBFileTransfer::canceled;
            const std::string log = capturedLog([&] {
                // The key goes into the query, while the expected log lines hold the bare address;
                // k3y must not turn up in the log.
                outcome = streamUrlToFile(address + "?key=k3y", partial.descriptor(), config, nullptr, nullptr,
                                          nullptr, "kcp", &received);
            });
            EXPECT_EQ(outcome, c.outcome);
            EXPECT_EQ(server.requests().size(), c.requests);
            EXPECT_EQ(logCount(log, c.logged), 1u) << log;
            EXPECT_FALSE(logContains(log, "k3y")) << log;
            if (c.outcome == ZBFileTransfer::complete) {
                EXPECT_EQ(received, int64_t(kSongBytes));
                // Comparing inside EXPECT_TRUE keeps a mismatch from printing two bodies of 3 MiB.
                EXPECT_TRUE(fileText(partial.getPath()) == makeSeededBody(5, kSongBytes)) << "the file is not whole";
                // Bytes 0 to 1048575 came with the first answer, so the resume asks from 1048576.
                EXPECT_EQ(server.requests().back().header("Range"), "bytes=1048576-");
            }
            // This concerns the rows with the 2 MiB cap: the count may reach the cap but not pass
            // it.
            if (c.capBytes < int64_t(kSongBytes)) {
                EXPECT_LE(received, c.capBytes);
            }
        }
        // The caller's partial file removes whatever a failed download left.
        EXPECT_EQ(entriesIn(temp.path()), 0u);
    }
}

}  // namespace
