/*
 * Keeps a locked, process-wide list of the existing plugins and gives them default answers plus a
 * logo cache that holds one size at a time. Constructor and destructor add and remove the plugin,
 * and the two look-ups walk the same list under the same lock. A logo request passes through up to
 * three stages: the cached size, the pause after a missing file, then reading and decoding. The
 * decoder is a process-wide function pointer, so it has to be installed before a logo can decode.
 */
#include "database/ZBBrowserPlugin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "common/ZBAppFolders.h"
#include "common/ZBFileSystem.h"
#include "database/ZBBrowserClock.h"
#include "database/libraryLog.h"

namespace {

// Plugins in construction order. The registry does not own them.
struct Registry {
    std::mutex lock;
    std::vector<ZBBrowserPlugin*> plugins;
};

Registry& registry()
{
    // Built on the first call, so a plugin constructed during static initialisation in another
    // source file still finds a working registry.
    static Registry instance;
    return instance;
}

std::atomic<ZBBrowserLogoDecoder> logoDecoder{nullptr};

bool readWholeFile(FILE* file, std::vector<uint8_t>& bytes)
{
    uint8_t chunk[16384];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error; only ferror tells a complete
    // read from a broken one.
    return !std::ferror(file);
}

}  // namespace

void setBrowserLogoDecoder(ZBBrowserLogoDecoder decoder)
{
    logoDecoder.store(decoder);
}

ZBBrowserPlugin::ZBBrowserPlugin(ZBBrowserHost* host) : browser(host)
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    all.plugins.push_back(this);
}

ZBBrowserPlugin::~ZBBrowserPlugin()
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    all.plugins.erase(std::remove(all.plugins.begin(), all.plugins.end(), this), all.plugins.end());
}

int32_t ZBBrowserPlugin::getTypeId()
{
    return kTypeBase;
}

void ZBBrowserPlugin::start(int32_t) {}
void ZBBrowserPlugin::init(int32_t) {}
void ZBBrowserPlugin::deinit() {}
void ZBBrowserPlugin::stop() {}

bool ZBBrowserPlugin::isInitDone()
{
    return true;
}

bool ZBBrowserPlugin::isDeinitDone()
{
    return true;
}

const char* ZBBrowserPlugin::getLogoFileName()
{
    return nullptr;
}

const uint8_t* ZBBrowserPlugin::getLogo(int32_t width, int32_t height, bool swap, int32_t nodeId)
{
    if ((nodeId != -1 && nodeId != rootNodeId) || width < 2 || height < 2)
        return nullptr;
    // The browser asks on every frame it draws the root row: this is the path that must be fast.
    if (width == logoWidth && height == logoHeight)
        return logoPixels.empty() ? nullptr : logoPixels.data();

    // Swapping with an empty vector gives the memory back, which clear() need not do. The size
    // goes to -1, which no accepted request can match, so the early returns below leave nothing
    // that looks cached.
    std::vector<uint8_t>().swap(logoPixels);
    logoWidth = -1;
    logoHeight = -1;
    const char* fileName = getLogoFileName();
    if (!fileName)
        return nullptr;

    // A logo that is not there would otherwise be opened again on every frame.
    ZBBrowserClock& time = clock ? *clock : getSystemBrowserClock();
    const int64_t now = time.nowMs();
    // With a miss at 5000 ms, calls up to 5999 return null without touching the disk, and the call
    // at 6000 tries again.
    if (logoFileMissing && now - logoMissingSinceMs < 1000)
        return nullptr;
    FILE* file = openFile(getProgramFilePath(ZBString("images")) + ZBString(fileName), ZBString("rb"));
    if (!file) {
        logoFileMissing = true;
        logoMissingSinceMs = now;
        return nullptr;
    }
    logoFileMissing = false;
    std::vector<uint8_t> encoded;
    const bool read = readWholeFile(file, encoded);
    std::fclose(file);

    // From here on the size is cached, so a picture that does not decode is not read again
    // until another size is asked for.
    logoWidth = width;
    logoHeight = height;
    const ZBBrowserLogoDecoder decode = logoDecoder.load();
    // The order matters: the decoder is called only with a complete, non-empty file. The length
    // test keeps a short buffer from callers who read width × height × 4 bytes (128 × 64 needs
    // 32768); size_t keeps that product from overflowing int32_t.
    if (!read || encoded.empty() || !decode ||
        !decode(encoded.data(), encoded.size(), width, height, swap, logoPixels) ||
        logoPixels.size() < size_t(width) * size_t(height) * 4) {
        std::vector<uint8_t>().swap(logoPixels);
        ZBLIBLOG("warning: plugin logo '%s' not decoded", fileName);
        return nullptr;
    }
    return logoPixels.data();
}

int32_t ZBBrowserPlugin::getRootNodeId()
{
    return rootNodeId;
}

bool ZBBrowserPlugin::getFlag()
{
    return flag;
}

void ZBBrowserPlugin::onMenuCommand(int32_t) {}

void ZBBrowserPlugin::setClockForTesting(ZBBrowserClock* testClock)
{
    clock = testClock;
}

ZBBrowserPlugin* ZBBrowserPlugin::findByTypeId(int32_t typeId)
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    for (ZBBrowserPlugin* plugin : all.plugins)
        if (plugin->getTypeId() == typeId)
            return plugin;
    return nullptr;
}

ZBBrowserPlugin* ZBBrowserPlugin::findByTrackUrl(const ZBString& url)
{
    Registry& all = registry();
    std::lock_guard guard(all.lock);
    // ownsTrackUrl is asked only of plugins that resolve their links; the others are passed over
    // even if they would accept the url.
    for (ZBBrowserPlugin* plugin : all.plugins)
        if (plugin->resolvesTrackUrls() && plugin->ownsTrackUrl(url))
            return plugin;
    return nullptr;
}
