/*
 * Runs one hardware controller, MIDI or HID, from opening its device to the last call into its
 * script. The constructor opens the device and tries to find a script; a MIDI device not
 * recognised by its USB ids is asked for its identity, and tick settles the match from the reply
 * or, after a timeout, from the input's name. Once identified is set, ensureScript loads the
 * script on the next use, and ticks, messages, actions and notifications are passed to its
 * functions. Identity replies cross threads through identityInbox under inboxMutex, and short
 * messages through the environment's queue.
 */
#include "controllers/ZBHardwareController.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "common/ZBLogging.h"
#include "common/ZBNumberText.h"
#include "common/ZBTextUtils.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBControllerMidiSender.h"
#include "controllers/ZBControllerScriptCatalog.h"
#include "soundio/ZBMidiDevices.h"
#include "soundio/ZBMidiInput.h"

namespace {

// Universal non-real-time, all devices, general information, identity request.
constexpr uint8_t kIdentityRequest[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
// Seconds without an identity reply after which the input's name decides.
constexpr int64_t kIdentityTimeoutSeconds = 2;
// Replies waiting for the GUI thread; a device that floods replies loses the surplus.
constexpr size_t kIdentityInboxCapacity = 8;
// hidapi's error text is cut to this many bytes in the write failure block.
constexpr int32_t kHidErrorTextBytes = 256;

unsigned long long addressOf(const void* pointer)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer));
}

ZBControllerScriptCatalog* catalog()
{
    return controllerEnvironment().catalog();
}

void shortMessageCallback(void* user, int status, int channel, int data1, int data2, int timestamp)
{
    // The driver's thread only queues: the controller may be gone by the time the frame runs.
    auto* controller = static_cast<ZBHardwareController*>(user);
    // The message travels with queueRef instead of the controller's pointer, so unregistering the
    // reference is enough to cut off what is still queued.
    if (controller && controller->pushQueueMessage)
        controller->pushQueueMessage(controller->queueRef, kMidiKindShortMessage, status, channel, data1, data2,
                                     timestamp);
}

void sysExCallback(void* user, const uint8_t* data, int length, void*)
{
    if (auto* controller = static_cast<ZBHardwareController*>(user))
        controller->onSysEx(data, length);
}

ZBJavaScriptParam numberParam(float value)
{
    ZBJavaScriptParam param;
    param.type = ZBJavaScriptParam::Float;
    param.floatValue = value;
    // A script's own range may make NaN or a value past 32 bits (a range of width 0, say).
    param.intValue = truncateToInt32(value);
    return param;
}

ZBJavaScriptParam textParam(const char* text)
{
    ZBJavaScriptParam param;
    param.type = ZBJavaScriptParam::Text;
    param.text = ZBString(text ? text : "");
    return param;
}

// The high half of a byte comes first, so 0x4B becomes "4B". The upper case matters because the
// catalogue compares identity prefixes byte for byte.
void appendHex(std::string& out, const uint8_t* bytes, int32_t count)
{
    static const char digits[] = "0123456789ABCDEF";
    for (int32_t k = 0; k < count; ++k) {
        out += digits[bytes[k] >> 4];
        out += digits[bytes[k] & 15];
    }
}

}  // namespace

ZBHardwareController::ZBHardwareController(int32_t uniqueId_, int32_t midiInNumber_, int32_t hidRow_,
                                           int32_t baseDeck_)
    : uniqueId(uniqueId_), midiInNumber(midiInNumber_), hidRow(hidRow_), baseDeck(baseDeck_)
{
    // A row of 0 or more selects HID, and the MIDI input number is then ignored.
    if (hidRow >= 0)
        openHid();
    else
        openMidi();
}

void ZBHardwareController::openHid()
{
    midiInNumber = -1;
    midiOutNumber = -1;
    ZBLOG("ZBHardwareController -- opening HID device");
    int32_t vendorId = 0, productId = 0;
    if (controllerEnvironment().hidDeviceIds(hidRow, &vendorId, &productId))
        hidDevice = hidBackend().open(vendorId, productId);
    if (!hidDevice) {
        ZBLOG("ZBHardwareController -- ERROR opening HID device");
        // identified stays false on this path and there is no midiIn, so tick's timeout never sets
        // it and the controller stays without a script.
        hidRow = -1;
        return;
    }
    ZBControllerScriptCatalog* scripts = catalog();
    if (scripts && vendorId != 0 && productId != 0) {
        const std::string file = scripts->findByVidPid(ZBControllerScriptInfo::Hid, vendorId, productId);
        if (!file.empty()) {
            matchScript(file, nullptr);
            ZBLOG("controller HID [%llX] FSelfId=%d baseDeck=%d matched to script '%s' [using VID %X / PID %X]",
                  addressOf(this), uniqueId, baseDeck, file.c_str(), unsigned(vendorId), unsigned(productId));
        }
    }
    // Set even when no script matched: HID has no identity request to wait for, and the empty
    // scriptPath keeps ensureScript from loading anything.
    identified = true;
}

void ZBHardwareController::openMidi()
{
    hidRow = -1;
    pushQueueMessage = controllerEnvironment().pushQueueMessage;
    // Registered before the input is created, because the input's callback may use queueRef as
    // soon as the device is open.
    queueRef = controllerEnvironment().registerQueueSource(this);
    midiIn = std::make_unique<ZBMidiInput>(midiInNumber, shortMessageCallback, sysExCallback, this);

    ZBControllerScriptCatalog* scripts = catalog();
    int32_t output = -1;
    const int32_t vendorId = getMidiInputVid(midiInNumber);
    const int32_t productId = getMidiInputPid(midiInNumber);
    const int32_t outputs = getMidiOutputCount();
    if (scripts && vendorId > 0 && productId > 0) {
        const std::string file = scripts->findByVidPid(ZBControllerScriptInfo::Midi, vendorId, productId);
        if (!file.empty()) {
            // Finding an output with the same ids is optional. Since identified is set below, both
            // searches by name are skipped, and output stays -1 if none was found here.
            for (int32_t k = 0; k < outputs && output < 0; ++k)
                if (getMidiOutputVid(k) == vendorId && getMidiOutputPid(k) == productId)
                    output = k;
            matchScript(file, nullptr);
            identified = true;
            ZBLOG("controller MIDI [%llX] FSelfId=%d baseDeck=%d matched to script '%s' [using VID:PID %04X:%04X%s]",
                  addressOf(this), uniqueId, baseDeck, file.c_str(), unsigned(vendorId), unsigned(productId),
                  output >= 0 ? " both IN/OUT" : ", IN only");
        }
    }
    const char* inputName = getMidiInputName(midiInNumber);
    // An output named exactly like the input is preferred; only when there is none does the next
    // search accept an output name the catalogue knows.
    if (output < 0 && !identified && inputName) {
        for (int32_t k = 0; k < outputs && output < 0; ++k) {
            const char* name = getMidiOutputName(k);
            if (name && std::strcmp(name, inputName) == 0)
                output = k;
        }
    }
    if (output < 0 && !identified && scripts) {
        for (int32_t k = 0; k < outputs && output < 0; ++k) {
            const char* name = getMidiOutputName(k);
            const std::string file = name ? scripts->findByMidiOutName(ZBControllerScriptInfo::Midi, name) : "";
            if (file.empty())
                continue;
            // Only the output is settled here. The script itself still waits for the identity
            // reply or the timeout, so scriptPath is not set.
            output = k;
            ZBLOG("controller MIDI [%llX] FSelfId=%d -- _TRYING_ to match output of script '%s' to '%s'",
                  addressOf(this), uniqueId, file.c_str(), name);
        }
    }
    midiOut = std::make_unique<ZBControllerMidiSender>(output);
    midiOutNumber = output;
    ZBLOG("ZBHardwareController constructor in:%d, out:%d", midiInNumber, midiOutNumber);
    if (!identified) {
        // The request needs the output chosen above. The time noted after it starts the wait that
        // tick measures.
        midiOut->sendSysEx(kIdentityRequest, int32_t(sizeof kIdentityRequest));
        identityRequestTime = controllerEnvironment().wallClockSeconds();
        ZBLOG("sysex id request sent");
    }
}

ZBHardwareController::~ZBHardwareController()
{
    // Messages still queued for this controller are dropped from here on.
    if (!queueRef.isNull())
        controllerEnvironment().unregisterQueueSource(queueRef);
    // The script's last function runs while the devices are still open, so that it can still send,
    // for example to switch off lights. The devices are closed after it, and the script is
    // destroyed after them.
    callControllerDeinit();
    if (hidDevice)
        hidBackend().close(hidDevice);
    hidDevice = nullptr;
    midiOut.reset();
    midiIn.reset();
    colourTable.reset();
    script.reset();
    outPages.clear();
    inPages.clear();
}

void ZBHardwareController::callControllerDeinit()
{
    if (deinitCalled)
        return;
    // Set before the script runs, so a second call, such as the destructor's after an explicit
    // one, does nothing.
    deinitCalled = true;
    ensureScript();
    if (identified && script) {
        ZBJavaScriptParam id = integerScriptParam(uniqueId);
        script->callFunction("controllerDeinit", 1, &id, true);
    }
}

// Records the script but does not set identified; that is left to the callers. A null how means
// that the caller writes its own log line.
void ZBHardwareController::matchScript(const std::string& file, const char* how)
{
    ZBControllerScriptCatalog* scripts = catalog();
    if (!scripts || !scripts->getScriptInfo(file, scriptInfo))
        ZBLOG("error: cannot get controller script details");
    // Kept even when the details are missing, so the script is still loaded.
    scriptPath = file;
    if (how)
        ZBLOG("controller MIDI [%llX] FSelfId=%d baseDeck=%d matched to script '%s' [using %s]", addressOf(this),
              uniqueId, baseDeck, file.c_str(), how);
}

bool ZBHardwareController::identityReplyTexts(const uint8_t* data, int32_t length, std::string& replyText,
                                              std::string& shortId)
{
    replyText.clear();
    shortId.clear();
    // Ten bytes are five of header and the five that shortId needs. data[2], the device number,
    // may be anything. F0 7E 00 06 02 01 02 03 04 05 F7 gives the reply text "0102030405F7" and
    // the short id "0102030405"; the closing F7 does no harm, as scripts are matched by prefix.
    if (!data || length < 10 || data[0] != 0xF0 || data[1] != 0x7E || data[3] != 0x06 || data[4] != 0x02)
        return false;
    appendHex(replyText, data + 5, length - 5);
    appendHex(shortId, data + 5, 5);
    return true;
}

void ZBHardwareController::onSysEx(const uint8_t* data, int32_t length)
{
    if (!catalog())
        return;
    std::string replyText, shortId;
    const bool isReply = identityReplyTexts(data, length, replyText, shortId);
    // The limit applies to what follows the five header bytes, the part that becomes replyText.
    if (isReply && length - 5 > kMaxIdentityReplyBytes) {
        ZBLOG("SysEx ID (size:%d) refused: longer than an identity reply", length);
        return;
    }
    if (isReply) {
        // Only the text is handed over here; matchPendingIdentityReplies does the lookup and
        // changes the controller's state. A reply that finds the inbox full is dropped but still
        // logged below.
        std::lock_guard<std::mutex> lock(inboxMutex);
        if (identityInbox.size() < kIdentityInboxCapacity)
            identityInbox.push_back(replyText);
    }
    ZBLOG("SysEx ID (size:%d) '%s', full '%s'", length, shortId.c_str(), replyText.c_str());
}

void ZBHardwareController::matchPendingIdentityReplies()
{
    std::vector<std::string> replies;
    {
        std::lock_guard<std::mutex> lock(inboxMutex);
        if (identityInbox.empty())
            return;
        // The swap empties the inbox in one step, so the lock is not held during the lookups and
        // logging.
        replies.swap(identityInbox);
    }
    ZBControllerScriptCatalog* scripts = catalog();
    if (!scripts)
        return;
    for (const std::string& reply : replies) {
        const std::string file = scripts->findBySysExId(ZBControllerScriptInfo::Midi, reply);
        // An unknown reply changes nothing, so the timeout can still decide by name. If several
        // replies match, the last one wins.
        if (file.empty())
            continue;
        if (!scripts->getScriptInfo(file, scriptInfo))
            ZBLOG("error: cannot get controller script details");
        scriptPath = file;
        identified = true;
        ZBLOG("controller [%llX] FSelfId=%d baseDeck=%d matched to script '%s' [using sysex id]", addressOf(this),
              uniqueId, baseDeck, file.c_str());
    }
}

void ZBHardwareController::ensureScript()
{
    ZBControllerScriptCatalog* scripts = catalog();
    // A failed load is remembered, as this is called on every tick and message and would otherwise
    // read the file again each time.
    if (script || scriptLoadFailed || !identified || scriptPath.empty() || !scripts)
        return;
    const ZBControllerEnvironment& environment = controllerEnvironment();
    // Earlier slots with the same script push this controller to later decks. With uniqueId 2,
    // both lower slots on the same script, decks 2 and a base of 0, the base becomes 4. This
    // happens once, because afterwards either script or scriptLoadFailed is set.
    for (int32_t slot = 0; slot < uniqueId; ++slot) {
        const ZBHardwareController* other = environment.controllerInSlot(slot);
        if (other && other != this && other->scriptPath == scriptPath)
            baseDeck += scriptInfo.decks;
    }
    if (baseDeck > 0)
        ZBLOG("* baseDeck adjusted to %d * [%d]", baseDeck, uniqueId);
    script.reset(environment.loadScript(scriptPath, this));
    if (!script)
        scriptLoadFailed = true;
}

void ZBHardwareController::tick(int32_t tickCounter)
{
    // A MIDI controller works on every second tick, while an open HID device is served on each
    // one.
    if (!hidDevice && tickCounter % 2 != 0)
        return;
    // Waiting replies are matched before the timeout is looked at, so an identity reply that has
    // arrived takes precedence over the input's name.
    matchPendingIdentityReplies();
    const ZBControllerEnvironment& environment = controllerEnvironment();
    // The difference must exceed 2 whole seconds: for a request at 100, the name decides from 103
    // on, not at 102.
    if (!identified && midiIn && environment.wallClockSeconds() - identityRequestTime > kIdentityTimeoutSeconds) {
        ZBControllerScriptCatalog* scripts = catalog();
        const char* inputName = getMidiInputName(midiInNumber);
        if (midiInNumber >= 0 && scripts && inputName) {
            const std::string file = scripts->findByMidiInName(ZBControllerScriptInfo::Midi, inputName);
            if (!file.empty())
                matchScript(file, "device name");
        }
        // Set whether or not a script was found, so the search is not repeated; without a script,
        // messages then keep going to the shortcuts.
        identified = true;
    }
    ensureScript();
    ZBJavaScriptParam id = integerScriptParam(uniqueId);
    if (!initCalled && identified && script) {
        // Marked before the call so that controllerInit runs once, ahead of the first timerTick.
        initCalled = true;
        script->callFunction("controllerInit", 1, &id, true);
    }
    flushHidOutPages();
    readHidReports();
    ensureScript();
    if (identified && script)
        script->callFunction("timerTick", 1, &id, true);
}

void ZBHardwareController::readHidReports()
{
    // Nothing is read until a script is loaded.
    if (!hidDevice || !script)
        return;
    ZBHidBackend& backend = hidBackend();
    // Reads until the device has nothing more to give, so several reports can be handled in one
    // tick.
    for (;;) {
        const int32_t length = backend.read(hidDevice, hidBuffer, sizeof hidBuffer);
        if (length < 0) {
            // An unplugged device fails every read from now on: one line, then the device is let
            // go, and the manager finds it again when it comes back.
            ZBLOG("HID: unable to read");
            backend.close(hidDevice);
            hidDevice = nullptr;
            hidDeviceLost = true;
            return;
        }
        if (length == 0)
            return;
        if (hidInReportSize == 255)
            ZBLOG("-- hidPageSizeIn=%d", length);
        hidInReportSize = length;
        // With no input pages, reports are still read but dropped, so they do not pile up.
        if (!inPages.empty())
            decodeHidReport(hidBuffer);
    }
}

void ZBHardwareController::onMidiMessage(int32_t status, int32_t channel, int32_t data1, int32_t data2,
                                         int32_t time)
{
    // Replies come first, so a message right behind the identity reply can already reach the
    // script.
    matchPendingIdentityReplies();
    ensureScript();
    if (!identified || !script) {
        controllerEnvironment().processMidiShortcutMessage(this, status, channel, data1, data2, time);
        return;
    }
    if (scriptInfo.type != ZBControllerScriptInfo::Midi)
        return;
    // The low four bits are masked off because the channel is passed separately: status 0x93
    // reaches the script as 0x90.
    ZBJavaScriptParam params[5] = {integerScriptParam(uniqueId), integerScriptParam(status & 0xF0), integerScriptParam(channel),
                                   integerScriptParam(data1), integerScriptParam(data2)};
    const ZBControllerCallbackScope scope;
    script->callFunction("messageReceived", 5, params, true);
}

void ZBHardwareController::sendActionReceived(const char* actionName, int32_t deck, float value)
{
    // This must run before the parameters are built, since loading the script can raise baseDeck.
    ensureScript();
    if (!identified || !script)
        return;
    // The deck is counted from this controller's base: with base 2, deck 3 arrives as 1 and deck 0
    // as -2, so scripts can get negative decks.
    ZBJavaScriptParam params[4] = {integerScriptParam(uniqueId), textParam(actionName), integerScriptParam(deck - baseDeck),
                                   numberParam(value)};
    const ZBControllerCallbackScope scope;
    script->callFunction("actionReceived", 4, params, true);
}

void ZBHardwareController::sendNotification(const char* name, int32_t deck, int32_t state, double value,
                                            const char* text)
{
    ensureScript();
    if (!identified || !script)
        return;
    // A global's deck is shifted as well: -1 with base 2 arrives as -3. The value is narrowed to
    // float.
    ZBJavaScriptParam params[6] = {integerScriptParam(uniqueId), textParam(name),          integerScriptParam(deck - baseDeck),
                                   integerScriptParam(state),    numberParam(float(value)), textParam(text)};
    const ZBControllerCallbackScope scope;
    script->callFunction("notificationReceived", 6, params, true);
}

void ZBHardwareController::SendHID(const uint8_t* data, int32_t length)
{
    if (!hidDevice || !data || length < 0)
        return;
    ZBHidBackend& backend = hidBackend();
    const int32_t written = backend.write(hidDevice, data, size_t(length));
    // A failed write is logged with its bytes and the device stays open; it is readHidReports that
    // lets go of a lost device.
    if (written < 0) {
        char errorText[kHidErrorTextBytes];
        copyScriptText(errorText, kHidErrorTextBytes, backend.error(hidDevice).c_str());
        ZBLOG("--------------------------------------");
        ZBLOG("error: SendHID (size=%d) numw=%d err='%s'", length, written, errorText);
        for (int32_t k = 0; k < length; ++k)
            ZBLOG("   data[%d]=%02X", k, unsigned(data[k]));
        ZBLOG("--------------------------------------");
        return;
    }
    if (hidOutReportSize == 255)
        ZBLOG("-- hidPageSizeOut=%d", written);
    // The page image holds 256 bytes: a device claiming more must not make later sends read past it.
    hidOutReportSize = written > int32_t(kZBHidOutputBytes) ? int32_t(kZBHidOutputBytes) : written;
}

void ZBHardwareController::sendMidiShort(int32_t status, int32_t channel, int32_t data1, int32_t data2)
{
    // Status and channel are joined into one byte, so the channel counts from 0: 0x90 with channel
    // 3 is sent as 0x93. A HID controller has no midiOut and sends nothing.
    if (midiOut)
        midiOut->sendShort((status | channel) & 0xFF, data1, data2);
}

void ZBHardwareController::sendMidiSysEx(const uint8_t* data, int32_t length)
{
    if (midiOut)
        midiOut->sendSysEx(data, length);
}

void ZBHardwareController::setColorTable(std::unique_ptr<ZBControllerColour[]> entries, int32_t count)
{
    // Takes ownership and frees the previous table. A null table forces the count to 0, so
    // getNearestColor never indexes into nothing.
    colourTable = std::move(entries);
    colourCount = colourTable ? count : 0;
    ZBLOG("setColorTable with %d colors", colourCount);
}

std::string ZBHardwareController::getNearestColor(const char* colourText) const
{
    if (!colourTable || colourCount <= 0)
        return std::string();
    float rgba[4] = {};
    parseColour(colourText ? colourText : "", rgba);
    // With components from 0 to 1 the largest distance is 0.16 + 0.36 + 0.04 = 0.56, so the first
    // entry always beats this start value.
    float best = 3.0f;
    int32_t chosen = 0;
    for (int32_t k = 0; k < colourCount; ++k) {
        const ZBControllerColour& entry = colourTable[k];
        // The weights are applied before squaring, so green counts most and blue least. Pure red
        // is 0.16 from black and 0.52 from pure green, so black is chosen. Alpha is ignored, and
        // on a tie the earlier entry stays.
        const float dr = (rgba[0] - entry.red) * 0.4f;
        const float dg = (rgba[1] - entry.green) * 0.6f;
        const float db = (rgba[2] - entry.blue) * 0.2f;
        const float distance = dr * dr + dg * dg + db * db;
        if (distance < best) {
            best = distance;
            chosen = k;
        }
    }
    // strnlen stops at the end of the array if the text fills it without a closing zero.
    return std::string(colourTable[chosen].text, strnlen(colourTable[chosen].text, sizeof colourTable[chosen].text));
}

void setControllerColourText(ZBControllerColour& entry, const char* text)
{
    // A null text is stored as an empty one, and a longer text is cut to the entry's array.
    copyScriptText(entry.text, int(sizeof entry.text), text ? text : "");
}
