/*
 * Connects the library browser's tree to one service client: it builds the root row and catalogue
 * list, starts the automatic login, and turns the client's notifications into captions and
 * messages. init makes the client, or keeps the one it has, adds the list and hands that list to
 * the login, whose result comes back through a guarded callback. deinit drops pending results
 * before it releases the client and wipes the card form. The unit also derives the hashed device
 * id given to the client and converts link numbers into the track ids it takes.
 */
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"

#include <charconv>
#include <climits>
#include <fstream>
#include <utility>

#include "common/ZBPreferences.h"
#include "common/ZBHostName.h"
#include "database/ZBList.h"
#include "integrations/runtime/ZBServiceMessages.h"
#include "net/cipherPrimitives.h"

namespace {

const ZBServiceBrowserPlugin::Identity kMuvika{"Party Tyme Karaoke (Muvika) plugin", ZBBrowserPlugin::kTypeMuvika,
                                               "muvika://track/", false, true, "Muvika", "ptlogo.png"};

std::unique_ptr<ZBMuvikaKaraoke> makeRealClient(ZBString folder, ZBString softwareName, ZBString softwareVersion,
                                                ZBString deviceName, ZBString deviceId,
                                                ZBMuvikaKaraoke::NotificationCallback notify,
                                                ZBDispatchQueueBase* queue)
{
    return std::make_unique<ZBMuvikaKaraoke>(std::move(folder), std::move(softwareName), std::move(softwareVersion),
                                             std::move(deviceName), std::move(deviceId), std::move(notify), queue);
}

// The root caption of each connection state, 0 to 4 (connected but not logged in reads as 0).
constexpr const char* kStateCaptions[] = {"txt_muvika_name_disconnected", "txt_muvika_name_connected_offline",
                                          "txt_muvika_name_disconnected", "txt_muvika_name_expired",
                                          "txt_muvika_name_connected"};

std::string sha256(const std::string& data)
{
    Sha256Context context;
    sha256Init(&context);
    sha256Update(&context, data.data(), data.size());
    uint8_t digest[32];
    sha256Final(digest, &context);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

// The parameter hides the member of the same name in the initializer, so both the test and the
// move act on the argument.
ZBBrowserPluginMuvikaKaraoke::ZBBrowserPluginMuvikaKaraoke(ZBBrowserHost* browser, ServiceMaker makeService)
    : ZBKaraokeBrowserPlugin(browser, kMuvika, "muvkar"),
      makeService(makeService ? std::move(makeService) : ServiceMaker(makeRealClient))
{
    addMenuCommand(kMenuLoginOrLogout, [this] { internal_showLoginWindow(); });
    addMenuCommand(kMenuAccountDetails, [this] { showAccountDetails(); });
}

ZBBrowserPluginMuvikaKaraoke::~ZBBrowserPluginMuvikaKaraoke()
{
    service.reset();
    wipeCardForm();
}

void ZBBrowserPluginMuvikaKaraoke::createRootNode(int32_t parentNodeId)
{
    addRootRow(parentNodeId, text("txt_muvika_name_disconnected"), getPreferenceInt("BrowserExpandedMuvika", 0) != 0);
}

void ZBBrowserPluginMuvikaKaraoke::init(int32_t)
{
    if (!service) {
        auto notify = guarded<ZBMuvikaKaraoke::NotificationType, ZBString>(
            [this](ZBMuvikaKaraoke::NotificationType type, ZBString message) { onServiceNotification(type, message); });
        service = makeService(makeServiceFolder(), ZBString(kSoftwareName), ZBString(kSoftwareVersion), getHostName(),
                              deviceId(), notify, getCallbackQueue());
    }
    // The list stays open: the client puts the catalogue into it.
    catalogListSlot = addServiceList(text("txt_muvika_catalog"), &catalogNodeId);
    if (!service)
        return;
    service->login(true, ZBString(), ZBString(), browser->getListBySlot(catalogListSlot),
                   guarded<bool, ZBString>([this](bool ok, ZBString message) { onAutoLoginResult(ok, message); }),
                   getCallbackQueue());
}

void ZBBrowserPluginMuvikaKaraoke::deinit()
{
    dropPendingResults();
    service.reset();
    wipeCardForm();
}

void ZBBrowserPluginMuvikaKaraoke::onAutoLoginResult(bool ok, ZBString message)
{
    logResult("auto-login", ok, message);
}

// The state is read from the client, since the notification carries only a type and a text.
// tellWhenOffline is called on each connection change with true or false, so it also learns of
// states other than offline.
bool ZBBrowserPluginMuvikaKaraoke::onServiceNotification(ZBMuvikaKaraoke::NotificationType type, ZBString message)
{
    if (!service)
        return false;
    const int32_t state = service->getState();
    showNotification(type, message, state);
    if (type == ZBMuvikaKaraoke::kConnectionChanged)
        tellWhenOffline(state == ZBMuvikaKaraoke::kOffline, serviceUnreachableText(kServiceName));
    return false;
}

// Fails and leaves caption untouched outside 0 to 4; 3, for example, selects the expired caption.
bool ZBBrowserPluginMuvikaKaraoke::stateCaption(int32_t state, ZBString* caption) const
{
    if (state < 0 || state >= int32_t(std::size(kStateCaptions)))
        return false;
    *caption = text(kStateCaptions[state]);
    return true;
}

// The whole text must convert: "123" gives 123, while an empty text, "12a" or a number too large
// for int fails. "12a" has by then already put 12 into id, so the value counts only when the
// result is true.
bool ZBBrowserPluginMuvikaKaraoke::serviceTrackId(const std::string& number, int* id) const
{
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), *id);
    if (error != std::errc() || end != number.data() + number.size()) {
        ZBPLUGINLOG("%s: skipping track number out of range '%s'", logWord, number.c_str());
        return false;
    }
    return true;
}

// Needs a client, since service is used unchecked; a number that does not convert is skipped.
void ZBBrowserPluginMuvikaKaraoke::keepTrack(const std::string& number)
{
    int id = 0;
    if (serviceTrackId(number, &id))
        service->loadTrack(id, false, nullptr, nullptr, nullptr);
}

void ZBBrowserPluginMuvikaKaraoke::dropTrack(const std::string& number)
{
    int id = 0;
    if (serviceTrackId(number, &id))
        service->deleteDownloadedTrack(id);
}

void ZBBrowserPluginMuvikaKaraoke::wipeCardForm()
{
    // Pointers are listed because an initializer list of the strings would hold copies, and wiping
    // those would leave the form's own fields filled.
    for (ZBString* field : {&creditCard.name, &creditCard.number, &creditCard.month, &creditCard.year, &creditCard.cvc})
        wipe(*field);
}

// --- Device id ----------------------------------------------------------------------------------

std::string ZBBrowserPluginMuvikaKaraoke::hmacSha256Hex(const std::string& key, const std::string& message)
{
    // SHA-256 works on 64-byte blocks, so the key is brought to exactly that: an 80-byte key
    // becomes its 32-byte digest and 32 zeros, one of up to 64 bytes is only padded.
    constexpr size_t kBlock = 64;
    std::string block = key.size() > kBlock ? sha256(key) : key;
    block.resize(kBlock, '\0');
    std::string inner = block, outer = block;
    for (size_t i = 0; i < kBlock; ++i) {
        inner[i] = char(inner[i] ^ 0x36);
        outer[i] = char(outer[i] ^ 0x5c);
    }
    // The inner digest covers 64 key bytes plus the message, the outer one 64 plus those 32 digest
    // bytes; swapping the pads or the order would change the device id.
    const std::string mac = sha256(outer + sha256(inner + message));
    char hex[64];
    hexEncode32(reinterpret_cast<const uint8_t*>(mac.data()), hex);
    return std::string(hex, sizeof hex);
}

ZBString ZBBrowserPluginMuvikaKaraoke::deviceId(const char* machineIdFile)
{
    std::string machineId;
    std::ifstream file(machineIdFile);
    std::getline(file, machineId);
    // Covers a file that cannot be opened as well as an empty first line, as the string stays
    // empty in both cases.
    if (machineId.empty())
        machineId = getHostName().toStdString();
    return ZBString(hmacSha256Hex(kDeviceIdKey, machineId));
}
