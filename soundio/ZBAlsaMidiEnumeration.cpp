/*
 * Turns the port records of a sequencer scan into input and output lists, adding USB ids read from
 * sysfs. Descriptions and addresses of a direction are appended in pairs, so one index fits both
 * vectors. The code works only on the records and folder root it is given and opens no sequencer.
 */
#include "soundio/ZBAlsaMidiEnumeration.h"

#include <alsa/asoundlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Reads the first word as hexadecimal, so "1a2b" gives 6699. Outside 0 to 0xFFFF it fails and
// leaves value alone.
bool readHexFile(const fs::path& path, int& value)
{
    std::ifstream in(path);
    std::string text;
    if (!(in >> text))
        return false;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 16);
    if (end == text.c_str() || parsed < 0 || parsed > 0xFFFF)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

}  // namespace

bool readCardUsbIds(const std::string& sysfsRoot, int card, int& vendorId, int& productId)
{
    vendorId = 0;
    productId = 0;
    if (card < 0)
        return false;
    std::error_code error;
    // Resolving the symbolic links makes the parent folders those of the real device, not of
    // class/sound.
    fs::path device = fs::canonical(fs::path(sysfsRoot) / "class" / "sound" / ("card" + std::to_string(card)) / "device",
                                    error);
    if (error)
        return false;
    fs::path root = fs::canonical(sysfsRoot, error);
    if (error)
        return false;
    // The card's device is a USB interface; the ids sit on the USB device a level or two above.
    constexpr int kLevels = 4;
    fs::path folder = device;
    // Tries the device folder and at most three above it, never the sysfs root itself.
    for (int level = 0; level < kLevels && folder != root && folder.has_relative_path(); ++level) {
        int vendor = 0;
        int product = 0;
        if (readHexFile(folder / "idVendor", vendor) && readHexFile(folder / "idProduct", product)) {
            vendorId = vendor;
            productId = product;
            return true;
        }
        folder = folder.parent_path();
    }
    return false;
}

ZBAlsaMidiLists buildAlsaMidiLists(const std::vector<ZBAlsaPortRecord>& ports, int ownClient,
                                   const std::string& sysfsRoot)
{
    // Counted beforehand, because the first port's name already depends on whether the client has
    // others: "Synth" with ports "A" and "B" becomes "Synth A" and "Synth B".
    std::map<int, int> portsPerClient;
    for (const ZBAlsaPortRecord& record : ports)
        ++portsPerClient[record.client];

    ZBAlsaMidiLists lists;
    for (const ZBAlsaPortRecord& record : ports) {
        if (record.client == SND_SEQ_CLIENT_SYSTEM || record.client == ownClient)
            continue;
        ZBMidiPortDesc desc;
        desc.name = record.clientName;
        if (portsPerClient[record.client] > 1)
            desc.name += " " + record.portName;
        readCardUsbIds(sysfsRoot, record.card, desc.vendorId, desc.productId);
        ZBAlsaPortAddress address{record.client, record.port};
        const unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        const unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        // Both bits are required, and a port that qualifies in both directions enters both lists.
        if ((record.capability & readable) == readable) {
            lists.inputs.push_back(desc);
            lists.inputAddresses.push_back(address);
        }
        if ((record.capability & writable) == writable) {
            lists.outputs.push_back(desc);
            lists.outputAddresses.push_back(address);
        }
    }
    return lists;
}
