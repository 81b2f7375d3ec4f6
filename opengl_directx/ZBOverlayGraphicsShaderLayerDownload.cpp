// The shader layer's download from the shader-sharing service.
#include <cjson/cJSON.h>

#include <mutex>
#include <string>

#include "common/ZBGlobalTaskDispatch.h"
#include "common/ZBLogging.h"
#include "common/ZBSafeFile.h"
#include "net/ZBCurlGlobal.h"
#include "net/ZBCurlRequest.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"

#define STLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Hands the outcome to the caller's queue and does nothing without a callback. The dispatcher
// comes in as an argument so that no layer is needed here: a download can fail after its layer is
// gone. The task holds its own copies of callback and message, so the request may end before it
// runs.
void report(ZBGlobalTaskDispatch* dispatch, const ZBOverlayGraphicsShaderLayer::DoneCallback& done,
            ZBDispatchQueueBase* doneQueue, bool success, const std::string& message)
{
    if (!done)
        return;
    dispatch->async(
        [done, success, message] {
            done(0, 0.0, success, ZBString(message.c_str()));
            return true;
        },
        doneQueue);
}

// The body of a 200 answer; empty when the transfer failed, was refused or said anything else.
std::string fetchBody(const std::string& url, const ZBShaderServiceSettings& settings,
                      const std::shared_ptr<std::atomic<bool>>& abort)
{
    // Acquire and release bracket the inner block so that the request object is destroyed before
    // the global curl state is given back.
    curlGlobalAcquire();
    std::string body;
    {
        ZBCurlRequest request(false);
        ZBTransportSettings transport;
        transport.caFile = settings.caFile;
        // Zero or a negative setting means 30 seconds, so the stall limit cannot be switched off
        // through the settings.
        transport.stallSeconds = settings.stallSeconds > 0 ? settings.stallSeconds : 30;
        request.setTransportSettings(transport);
        request.setAbortFlag(abort);
        request.setResponseLimits(shaderdownload::kTotalTimeoutMs, shaderdownload::kMaxBodyBytes);
        // Two results are judged apart: a non-zero code is a failed transfer, while code 0 with a
        // status such as 404 is an answer whose text is dropped. Both leave the body empty, which
        // is all the caller sees.
        const int code = request.perform(url, nullptr, ZBCurlRequest::Get, nullptr, nullptr, std::string(), false,
                                         shaderdownload::kConnectTimeoutSeconds, false, false, false);
        // The address carries the key in its query: only its path is logged.
        if (code != 0)
            STLOG("st: error: shader request '%s' failed (%d)", urlWithoutQuery(url).c_str(), code);
        else if (request.getResponseCode() != 200)
            STLOG("st: error: shader request '%s' answered status %d", urlWithoutQuery(url).c_str(),
                  request.getResponseCode());
        else
            body = request.getResponse();
    }
    curlGlobalRelease();
    return body;
}

// cJSON_IsString is false for null, and cJSON lookups on null give null, so a chain of lookups can
// end here unchecked: a missing or mistyped member becomes an empty string. The result is a copy
// and survives cJSON_Delete.
std::string stringAt(const cJSON* item)
{
    return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : std::string();
}

}  // namespace

void ZBOverlayGraphicsShaderLayer::setServiceSettings(const ZBShaderServiceSettings& settings)
{
    // Exclusive against the shared lock in downloadShader. A download works on its own copy, so
    // new settings apply only to downloads started later.
    const std::unique_lock guard(lock);
    serviceSettings = settings;
}

void ZBOverlayGraphicsShaderLayer::downloadShader(const ZBString& address, bool select, DoneCallback done,
                                                  ZBDispatchQueueBase* doneQueue)
{
    // The flag is set by the first render that gets its texture; a download asked for earlier is
    // answered with a failure at once.
    if (!textureMade.load()) {
        report(dispatcher(), done, doneQueue, false, "error: texture is not available");
        return;
    }
    // The request holds by value or shared pointer what the task needs, and the lambda captures no
    // layer pointer. The task reaches the layer only through the guard. The queue is a plain
    // pointer and must outlive the download.
    DownloadRequest request;
    request.guard = taskGuard;
    request.abort = downloadAbort;
    request.dispatch = dispatcher();
    request.address = address.toStdString();
    request.select = select;
    request.done = std::move(done);
    request.doneQueue = doneQueue;
    {
        const std::shared_lock guard(lock);
        request.settings = serviceSettings;
    }
    dispatcher()->async([request] { return fetchOnlineShader(request); }, dispatcher()->idlePool.get());
}

// Runs on the idle pool: builds the address, fetches, parses, compiles on trial, and only then
// touches the layer. Each failure goes through the fail helper, so the callback hears of it once
// and the task returns false. The numbers (1) to (4) in the messages tell the stage: no body, no
// JSON object, an error without text, no source code.
bool ZBOverlayGraphicsShaderLayer::fetchOnlineShader(const DownloadRequest& request)
{
    const auto fail = [&](const std::string& message) {
        report(request.dispatch, request.done, request.doneQueue, false, message);
        return false;
    };
    const shaderdownload::ShaderRequest target = shaderdownload::shaderRequestFor(request.address, request.settings);
    // An empty address means the input could not be turned into a request; the reason is already
    // in the target's error text.
    if (target.url.empty()) {
        if (target.localFile)
            STLOG("st: warning: currently not supporting local files");
        else
            STLOG("st: %s", target.error.c_str());
        return fail(target.error);
    }

    const std::string body = fetchBody(target.url, request.settings, request.abort);
    if (body.empty())
        return fail("error: cannot get shader from server (1)");
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    // Covers both a failed parse, where root is null, and valid JSON of another kind such as an
    // array. cJSON_Delete accepts null, so one branch serves both.
    if (!cJSON_IsObject(root)) {
        cJSON_Delete(root);
        STLOG("st: error: failed to parse JSON response data:");
        return fail("error: cannot get shader from server (2)");
    }
    if (const cJSON* error = cJSON_GetObjectItemCaseSensitive(root, "Error")) {
        // Copied before the tree is freed, as the item belongs to root. An answer of "No access"
        // is reported as "error: 'No access' - shader not available / not public".
        const std::string text = stringAt(error);
        cJSON_Delete(root);
        if (!text.empty())
            STLOG("st: server returned error: '%s' \n", text.c_str());
        return fail((text.empty() ? std::string("error: cannot get shader from server (3)") : "error: '" + text + "'") +
                    " - shader not available / not public");
    }
    const cJSON* shader = cJSON_GetObjectItemCaseSensitive(root, "Shader");
    const std::string name =
        stringAt(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(shader, "info"), "name"));
    // Only the first entry of the render passes is used; further passes are ignored.
    const std::string source = stringAt(cJSON_GetObjectItemCaseSensitive(
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(shader, "renderpass"), 0), "code"));
    cJSON_Delete(root);
    if (source.empty()) {
        STLOG("st: error cannot get 'code' from JSON");
        return fail("error: cannot get shader from server (4)");
    }

    // Checked before anything is stored: a shader that cannot compile never reaches the list.
    const std::string text = shaderdownload::assembleServiceShader(source);
    std::string compileError;
    // Compiled before the guard is locked, so load tasks and refusals waiting for the same lock
    // are not held up by the network or the compiler.
    if (!shaderdownload::serviceShaderCompiles(text, &compileError)) {
        STLOG("st: error: shader '%s' does not compile: %s", target.shaderID.c_str(), compileError.c_str());
        return fail("error: shader does not compile: " + compileError);
    }

    // Everything the list needs is checked before the file is written, and the layer is held
    // from then on: a download that fails leaves nothing in the shaders folder.
    const std::string fileName = "st-" + target.shaderID + ".frag";
    // The layer pointer may be used only while this lock is held, so it stays locked through
    // writing, listing and selecting.
    const std::lock_guard hold(request.guard->lock);
    ZBOverlayGraphicsShaderLayer* layer = request.guard->layer;
    // Without an ID the file would be called "st-.frag" for every such shader, and without a name
    // the list entry would be blank.
    if (!layer || name.empty() || target.shaderID.empty()) {
        STLOG("st: cannot add shader to list");
        return fail("error: cannot add shader to list");
    }
    const ZBString path = shaderFilePath(ZBString(fileName.c_str()));
    std::string writeError;
    // The file is written before the entry is added, so the list does not gain a shader whose file
    // could not be stored.
    if (path.isEmpty() || !writeFileSafely(path.toStdString(), text, {}, &writeError)) {
        STLOG("st: cannot write converted shader to file");
        return fail("error: cannot write converted shader to file");
    }
    const int32_t index =
        layer->addShader({ZBString(name.c_str()), ZBString(target.shaderID.c_str()), ZBString(fileName.c_str())});
    // Selection uses the index just returned, and comes after the file exists because selecting a
    // shader leads to loading it.
    if (request.select)
        layer->setCurrentShader(index);
    report(request.dispatch, request.done, request.doneQueue, true, "success");
    return true;
}
