// The shader layer's download from a loopback HTTPS shader service with a test CA, compiled and
// drawn through the Direct3D-shaped back end on llvmpipe (the test program's Xvfb).
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/ZBDispatchQueueSimple.h"
#include "common/ZBGlobalTaskDispatch.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "tests/common/Await.h"
#include "tests/opengl_directx/D3D11TestSupport.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/ShaderLayerFixtures.h"
#include "tests/support/ShaderLayerFolder.h"

using Layer = ZBOverlayGraphicsShaderLayer;

namespace {

constexpr int32_t kWidth = 320, kHeight = 180;
// The service settings carry this value. A converted page address must send it as the query value
// "key", and the captured log must not contain it.
constexpr const char* kKey = "Tk42key";
// The identifier at the end also names the stored file, so this path ends up as st-Ab12cd.frag.
constexpr const char* kApiPath = "/api/v1/shaders/Ab12cd";

// Our own shader in the service's conventions: grey rising with the pixel's height, alpha 0.2
// (which the stored file must force to 1).
constexpr const char* kGradientSource =
    "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
    "    float level = fragCoord.y / iResolution.y;\n"
    "    fragColor = vec4(level, level, level, 0.2);\n"
    "}\n";

// The service's answer for a shader: {"Shader": {"info": {"name"}, "renderpass": [{"code"}]}}.
std::string shaderJson(const std::string& name, const std::string& code)
{
    cJSON* root = cJSON_CreateObject();
    cJSON* shader = cJSON_AddObjectToObject(root, "Shader");
    cJSON_AddStringToObject(cJSON_AddObjectToObject(shader, "info"), "name", name.c_str());
    // The pass starts detached and belongs to root only once it is added to the array; that is why
    // the one cJSON_Delete(root) below frees the whole tree.
    cJSON* pass = cJSON_CreateObject();
    cJSON_AddStringToObject(pass, "code", code.c_str());
    cJSON_AddItemToArray(cJSON_AddArrayToObject(shader, "renderpass"), pass);
    char* text = cJSON_PrintUnformatted(root);
    // The printed text is a separate allocation from the tree, so it is copied into the string
    // before both are freed.
    std::string json = text;
    cJSON_free(text);
    cJSON_Delete(root);
    return json;
}

using Report = std::pair<bool, std::string>;

// Gives each test its own server, shader folder and drawn layer. A test starts with one listed
// shader, the fixture at index 0, and the counts and selections below build on that: a stored
// download makes the count 2 and sits at index 1.
class ShaderDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZBRenderContextD3D11::registerMakers();
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        // The file and the list that names it are both written before the layer is constructed.
        folder.write("st-fixture.frag", shaderfixtures::solidShader());
        folder.writeList({{ZBString("Fixture"), ZBString("fixture"), ZBString("st-fixture.frag")}}, 0);
        layer = std::make_unique<Layer>(nullptr, nullptr, &dispatch, false);
        draw();   // makes the texture the download waits for
        // The fixture shader becomes active some time after the draw. Waiting here gives the tests
        // a settled selection 0 to compare with.
        ASSERT_TRUE(awaitCondition([&] { return layer->isShaderActive(); }));
        layer->setServiceSettings(settings());
    }
    void TearDown() override
    {
        // The layer goes first, while the server, the frame and the dispatch it was given still
        // exist.
        layer.reset();
        server.stop();
    }

    ZBShaderServiceSettings settings() const { return {server.baseUrl(), kKey, server.caFile(), 30}; }
    std::string page(const std::string& tail) const { return server.baseUrl() + tail; }

    // One download on the layer's idle pool; the report as the done callback heard it.
    Report download(const std::string& address, bool select = true)
    {
        // The wait below pumps this queue, so the done callback fills reports on the test's own
        // thread and needs no lock.
        ZBDispatchQueueSimple doneQueue("done", false);
        std::vector<Report> reports;
        layer->downloadShader(
            ZBString(address.c_str()), select,
            [&](int32_t, double, bool success, const ZBString& message) {
                reports.emplace_back(success, message.toStdString());
                return true;
            },
            &doneQueue);
        // The report may take as long as the download's own limits (a connect and a whole
        // transfer); the callback writes into this frame, so it must have come before returning.
        EXPECT_TRUE(awaitCondition(
            [&] {
                doneQueue.runPending();
                return !reports.empty();
            },
            std::chrono::seconds(60)));
        // No report at all already fails the wait above; this catches a download that reports
        // twice.
        EXPECT_LE(reports.size(), 1u);
        // The stand-by report keeps an empty vector from being indexed, and its message matches
        // none that the tests expect.
        return reports.empty() ? Report{false, "no report"} : reports[0];
    }

    // Renders one frame and returns its pixels. SetUp calls it only for the side effect on the
    // layer and drops the result.
    std::vector<uint8_t> draw()
    {
        frame.begin();
        frame.context->clear();
        layer->render(1.0 / 60.0, frame.context, float(kWidth), float(kHeight));
        frame.end();
        return frame.readBack();
    }

    // The name is appended directly, so shadersPath() has to end with a separator.
    bool stored(const std::string& name) const { return std::filesystem::exists(folder.shadersPath() + name); }
    // A directory is listed in no particular order; as a set, two listings can be compared with
    // ==. Any extra file makes them differ, whatever its name.
    std::set<std::string> storedFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder.shadersPath()))
            names.insert(entry.path().filename().string());
        return names;
    }

    shadertest::ShaderFolder folder;
    // The layer holds a pointer to this dispatch. Members are destroyed in reverse order, so
    // declaring it before the layer keeps it alive longer, even without TearDown.
    ZBGlobalTaskDispatch dispatch;
    ServiceTestServer server{true};
    d3dtest::Frame frame{kWidth, kHeight};
    std::unique_ptr<Layer> layer;
};

// Covers both accepted address forms. A page address is turned into the API path with the
// configured key, with or without a trailing slash, while an API address keeps its own query.
TEST_F(ShaderDownload, PageAddressesAskTheApiWithTheKeyFromTheSettingAndAddTheShader)
{
    server.route("GET", kApiPath, ServiceAnswer::json(200, shaderJson("Rising Light", kGradientSource)));
    for (const char* tail : {"/view/Ab12cd", "/view/Ab12cd/"}) {
        SCOPED_TRACE(tail);
        // Forgets the previous pass, so the count of one below belongs to this address alone.
        server.clearRequests();
        std::string log;
        Report report;
        log = capturedLog([&] { report = download(page(tail)); });
        EXPECT_EQ(report, (Report{true, "success"})) << log;
        const std::vector<RecordedRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, kApiPath);
        EXPECT_EQ(requests[0].queryValue("key"), kKey);
        EXPECT_FALSE(logContains(log, kKey)) << log;
    }
    // Both passes fetched the same identifier, so the second replaced the first: fixture plus one
    // download makes 2, not 3.
    ASSERT_EQ(layer->getShaderCount(), 2);
    EXPECT_EQ(layer->getShaderName(1).toStdString(), "Rising Light");
    EXPECT_EQ(layer->getCurrentShader(), 1);
    const std::string file = folder.read("st-Ab12cd.frag");
    EXPECT_NE(file.find(kGradientSource), std::string::npos) << "the source is stored unchanged";
    // The downloaded source has no st_main, so finding it shows that the stored file holds more
    // than the source.
    EXPECT_NE(file.find("st_main"), std::string::npos);

    // An address of the API itself is asked as it is.
    server.route("GET", "/api/v1/shaders/Zx9", ServiceAnswer::json(200, shaderJson("Api", kGradientSource)));
    server.clearRequests();
    // The key in the address wins over the configured one, and the query stays out of the
    // identifier: the file is st-Zx9.frag.
    EXPECT_EQ(download(page("/api/v1/shaders/Zx9?key=other")), (Report{true, "success"}));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].queryValue("key"), "other");
    EXPECT_TRUE(stored("st-Zx9.frag"));
}

// The number in the message tells where a download failed: 1 for the transfer or its status, 2 for
// a body that is not a JSON object, 3 for an empty service error, 4 for an answer without code.
// The last two cases get past these steps and fail at compiling or at listing.
TEST_F(ShaderDownload, BadAnswersAreRefusedAndLeaveTheListAlone)
{
    // Same host, port and path as the real route, so only the scheme differs when the redirect is
    // refused.
    const std::string plainUrl = "http://127.0.0.1:" + std::to_string(server.port()) + kApiPath;
    const struct {
        const char* what;
        ServiceAnswer answer;
        std::string message;
    } cases[] = {
        {"service error", ServiceAnswer::json(200, R"({"Error":"Shader not found"})"),
         "error: 'Shader not found' - shader not available / not public"},
        {"empty service error", ServiceAnswer::json(200, R"({"Error":""})"),
         "error: cannot get shader from server (3) - shader not available / not public"},
        {"no code", ServiceAnswer::json(200, R"({"Shader":{"info":{"name":"X"},"renderpass":[]}})"),
         "error: cannot get shader from server (4)"},
        {"not JSON", ServiceAnswer::text(200, "<html>busy</html>"), "error: cannot get shader from server (2)"},
        {"a JSON array", ServiceAnswer::json(200, "[1,2]"), "error: cannot get shader from server (2)"},
        {"status 500", ServiceAnswer::json(500, shaderJson("X", kGradientSource)),
         "error: cannot get shader from server (1)"},
        {"2 MiB body", ServiceAnswer::seededBody(7, 2 * 1024 * 1024, "application/json"),
         "error: cannot get shader from server (1)"},
        {"redirect to http", ServiceAnswer::redirect(plainUrl), "error: cannot get shader from server (1)"},
        {"syntax error", ServiceAnswer::json(200, shaderJson("X", "void mainImage(out vec4 c, in vec2 p) { c = }")),
         "error: shader does not compile"},
        {"no name", ServiceAnswer::json(200, shaderJson("", kGradientSource)), "error: cannot add shader to list"},
    };
    // Taken once for all cases, so a file left behind by one case fails the later ones too.
    const std::set<std::string> before = storedFiles();
    for (const auto& scripted : cases) {
        SCOPED_TRACE(scripted.what);
        server.route("GET", kApiPath, scripted.answer);
        const Report report = download(page("/view/Ab12cd"));
        EXPECT_FALSE(report.first);
        // Only the beginning is compared, because a message may go on after the expected text, for
        // example with compiler details.
        EXPECT_EQ(report.second.substr(0, scripted.message.size()), scripted.message) << report.second;
        EXPECT_EQ(layer->getShaderCount(), 1);
        EXPECT_EQ(layer->getCurrentShader(), 0);
        EXPECT_EQ(storedFiles(), before) << "nothing of the download stays";
    }
}

TEST_F(ShaderDownload, AStalledBodyEndsTheDownload)
{
    ZBShaderServiceSettings quick = settings();
    // One second lets the stall limit end the transfer well inside the 60 seconds that download()
    // waits.
    quick.stallSeconds = 1;
    layer->setServiceSettings(quick);
    // The answer has a good status and a valid body but stops after 10 bytes, so the stall alone
    // causes the failure.
    server.route("GET", kApiPath, ServiceAnswer::json(200, shaderJson("X", kGradientSource)).withFault(ServiceFault::StallAfter, 10));
    EXPECT_EQ(download(page("/view/Ab12cd")), (Report{false, "error: cannot get shader from server (1)"}));
    EXPECT_EQ(layer->getShaderCount(), 1);
}

// The address is checked in full before connecting: scheme, host, user part, and the characters
// and length of the identifier. %2F is an escaped slash, which would otherwise let an identifier
// reach into another path.
TEST_F(ShaderDownload, AddressesOutsideTheServiceAreRefusedBeforeAnyRequest)
{
    const std::string hostAndPort = "127.0.0.1:" + std::to_string(server.port());
    const struct {
        std::string address;
        const char* message;
    } cases[] = {
        {page("/view/..%2Fx"), "error: invalid shader address"},
        {page("/api/v1/shaders/..%2Fx"), "error: invalid shader address"},
        {page("/view/a.b"), "error: invalid shader address"},
        {page("/view/") + std::string(33, 'a'), "error: invalid shader address"},
        {page("/view/") + std::string(1100, 'a'), "error: invalid shader address"},
        {"http://" + hostAndPort + "/view/Ab12cd", "error: invalid shader address"},
        {"https://localhost.invalid/api/v1/shaders/Ab12cd", "error: invalid shader address"},
        {"https://user@" + hostAndPort + "/view/Ab12cd", "error: invalid shader address"},
        {"file:///tmp/view/Ab12cd", "warning: currently not supporting local shader files"},
    };
    for (const auto& refused : cases) {
        // Cuts the 1100-character address down to a readable trace.
        SCOPED_TRACE(refused.address.substr(0, 80));
        EXPECT_EQ(download(refused.address), (Report{false, refused.message}));
    }
    // Empty settings refuse even an address that was good before, with a message of its own.
    layer->setServiceSettings({});
    EXPECT_EQ(download(page("/view/Ab12cd")), (Report{false, "shader service not configured"}));
    // Nothing clears the requests in this test, so this covers every address above as well as the
    // unconfigured case.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(layer->getShaderCount(), 1);
}

// Identifiers are compared without regard to case when looking for an existing entry, yet the
// request and the new file name keep the case of the address. The two routes answer with different
// names, which shows whose answer the entry holds.
TEST_F(ShaderDownload, AKnownIdentifierInOtherCaseIsReplacedAndSelectClearKeepsTheSelection)
{
    server.route("GET", kApiPath, ServiceAnswer::json(200, shaderJson("First", kGradientSource)));
    server.route("GET", "/api/v1/shaders/AB12CD", ServiceAnswer::json(200, shaderJson("Second", kGradientSource)));
    EXPECT_EQ(download(page("/view/Ab12cd"), false), (Report{true, "success"}));
    EXPECT_EQ(layer->getCurrentShader(), 0);
    EXPECT_EQ(download(page("/view/AB12CD"), false), (Report{true, "success"}));
    ASSERT_EQ(layer->getShaderCount(), 2);
    EXPECT_EQ(layer->getShaderName(1).toStdString(), "Second");
    EXPECT_EQ(layer->getCurrentShader(), 0);
    EXPECT_TRUE(stored("st-AB12CD.frag"));
}

// Uses a second layer, since the fixture's own has already drawn in SetUp.
TEST_F(ShaderDownload, BeforeTheLayerHasDrawnNothingIsFetched)
{
    Layer fresh(nullptr, nullptr, &dispatch, false);
    ZBDispatchQueueSimple doneQueue("done", false);
    std::vector<Report> reports;
    // With valid settings and a good address, the missing texture is the only reason left to
    // refuse.
    fresh.setServiceSettings(settings());
    fresh.downloadShader(ZBString(page("/view/Ab12cd").c_str()), true,
                         [&](int32_t, double, bool success, const ZBString& message) {
                             reports.emplace_back(success, message.toStdString());
                             return true;
                         },
                         &doneQueue);
    // One pump without waiting is enough only if the refusal is already queued when downloadShader
    // returns.
    doneQueue.runPending();
    EXPECT_EQ(reports, (std::vector<Report>{{false, "error: texture is not available"}}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ShaderDownload, TheStoredShaderDrawsDarkAtTheBottomAndBrightAtTheTop)
{
    server.route("GET", kApiPath, ServiceAnswer::json(200, shaderJson("Rising Light", kGradientSource)));
    ASSERT_EQ(download(page("/view/Ab12cd")), (Report{true, "success"}));
    // The selection loads the file on the idle pool and starts the analysis, whose first picture
    // lets a later frame draw (the orange of the fixture shader until then has half green).
    const std::vector<float> silence = shaderfixtures::constantFrames(0.0f, 2048);
    std::vector<uint8_t> pixels;
    // Each try pushes audio, analyzes it and then draws, until the new shader shows. Near the top
    // the gradient gives about 253 green and the fixture about half of 255, so 200 tells them
    // apart. The frame that passes stays in pixels for the checks below.
    ASSERT_TRUE(awaitCondition([&] {
        layer->pushAudio(silence.data(), 2048);
        layer->analyzeAudio();
        pixels = draw();
        return frame.pixel(pixels, kWidth / 2, 1)[1] > 200;
    }));
    // Above any byte value, so the first row passes the comparison.
    int previous = 256;
    for (int32_t y = 0; y < kHeight; y += 9) {
        const uint8_t* pixel = frame.pixel(pixels, kWidth / 2, y);
        // Row 0 is the top of the picture while fragCoord.y counts from the bottom at pixel
        // centres. Row 0 gives 255 * 179.5 / 180 = 254.3 and row 171, the last one sampled, 12.0.
        // Neighbouring samples lie 12.75 apart, well beyond the tolerance of 3.
        const double expected = 255.0 * (kHeight - y - 0.5) / kHeight;   // alpha forced to 1
        EXPECT_NEAR(pixel[0], expected, 3.0) << "row " << y;
        EXPECT_LE(pixel[0], previous) << "row " << y;
        previous = pixel[0];
    }
    // The loop stops at row 171, so the bottom row is checked here; it should be about 0.7.
    EXPECT_LT(frame.pixel(pixels, kWidth / 2, kHeight - 1)[0], 4);
}

}  // namespace
