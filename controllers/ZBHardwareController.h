#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controllers/ZBControllerMessage.h"
#include "controllers/ZBControllerScriptInfo.h"
#include "controllers/ZBHidPage.h"
#include "controllers/ZBJavaScript.h"
#include "platform/ZBHidBackend.h"

class ZBControllerMidiSender;
class ZBMidiInput;

// One colour a controller's lights can show: the colour, then the text the device understands
// for it (at most 15 bytes).
struct ZBControllerColour {
    float red = 0, green = 0, blue = 0, alpha = 0;
    char text[16] = {};
};

// Sets an entry's device text, cut to 15 bytes on a character boundary.
void setControllerColourText(ZBControllerColour& entry, const char* text);

// One connected controller: a MIDI input (with the output that belongs to it, when one is found)
// or a HID device. It finds the controller script that fits the device, loads it and is the only
// road between the two: device input reaches the script's callbacks, the script's output requests
// reach the device, and the application's state reaches the script as notifications.
//
// Threads: everything runs on the GUI thread (the per-frame update), except the MIDI input's
// callbacks. Short messages only cross through the controller message queue; an identity reply
// is only copied into a locked inbox that the GUI thread matches on its next tick or message.
class ZBHardwareController : public ZBMidiMessageHandler {
public:
    // hidRow -1 makes a MIDI controller of input midiInNumber, any other value a HID controller of
    // that row of the HID device table.
    ZBHardwareController(int32_t uniqueId, int32_t midiInNumber, int32_t hidRow, int32_t baseDeck);
    ~ZBHardwareController() override;
    ZBHardwareController(const ZBHardwareController&) = delete;
    ZBHardwareController& operator=(const ZBHardwareController&) = delete;

    // The periodic step; tickCounter is the controller table's shared counter (0 to 15): a
    // controller without a HID device acts on even counts only.
    void tick(int32_t tickCounter);
    void onMidiMessage(int32_t status, int32_t channel, int32_t data1, int32_t data2, int32_t time) override;
    // One system-exclusive piece from the MIDI input's thread.
    void onSysEx(const uint8_t* data, int32_t length);
    void ensureScript();
    // Runs the script's controllerDeinit, once (a matched script that was never loaded is loaded
    // for it). The manager calls it while the controller still holds its slot, so the script's
    // last output (lights off) finds its controller; destruction calls it when nobody did.
    void callControllerDeinit();

    void sendActionReceived(const char* actionName, int32_t deck, float value);
    void sendNotification(const char* name, int32_t deck, int32_t state, double value, const char* text);
    void SendHID(const uint8_t* data, int32_t length);
    void sendMidiShort(int32_t status, int32_t channel, int32_t data1, int32_t data2);
    void sendMidiSysEx(const uint8_t* data, int32_t length);

    // Takes the table over, replacing the previous one.
    void setColorTable(std::unique_ptr<ZBControllerColour[]> entries, int32_t count);
    // The device text of the table colour nearest to an HTML colour; empty without a table.
    std::string getNearestColor(const char* colourText) const;

    // HID pages, defined by the script and sent or decoded by the controller.
    bool defineHidPage(const std::string& pageName, bool isInput);
    bool defineHidPageDetect(const std::string& pageName, const char* typeName, int32_t offset, int32_t size,
                             int32_t value);
    bool defineHidPageAction(const std::string& pageName, const std::string& actionName, int32_t deck,
                             const char* typeName, int32_t offset, int32_t size, float min, float max,
                             const char* specialName);
    void callHidPageAction(const std::string& actionName, int32_t deck, float value);
    void flushHidOutPages();
    // report holds kZBHidInputBytes bytes.
    void decodeHidReport(const uint8_t* report);

    // The texts an identity reply yields: every byte from position 5 as two upper-case hex
    // digits, and the same of bytes 5 to 9. False when the message is no identity reply.
    static bool identityReplyTexts(const uint8_t* data, int32_t length, std::string& replyText,
                                   std::string& shortId);

    int32_t uniqueId = -1;
    int32_t midiInNumber = -1;
    int32_t midiOutNumber = -1;
    int32_t hidRow = -1;
    int32_t baseDeck = 0;
    std::unique_ptr<ZBJavaScript> script;
    ZBControllerScriptInfo scriptInfo{ZBControllerScriptInfo::Midi, 0};
    bool initCalled = false;
    bool identified = false;
    bool scriptLoadFailed = false;
    std::string scriptPath;
    int64_t identityRequestTime = 0;
    std::unique_ptr<ZBMidiInput> midiIn;
    std::unique_ptr<ZBControllerMidiSender> midiOut;
    ZBHidBackend::Device hidDevice = nullptr;
    // The HID device failed a read (it was unplugged) and is closed; the manager drops the
    // controller after the tick and looks for the device again.
    bool hidDeviceLost = false;
    int32_t hidInReportSize = 255;
    int32_t hidOutReportSize = 255;
    std::unique_ptr<ZBControllerColour[]> colourTable;
    int32_t colourCount = 0;
    ZBHidPageMap inPages;
    ZBHidPageMap outPages;
    // The controller as queued messages name it, and the push its input's thread uses (taken
    // once, so the thread never reads the environment).
    ZBControllerRef queueRef;
    ZBControllerMessagePush pushQueueMessage = nullptr;

    // An identity reply longer than this after position 5 is refused.
    static constexpr int32_t kMaxIdentityReplyBytes = 63;

private:
    void openHid();
    void openMidi();
    void matchScript(const std::string& file, const char* how);
    void matchPendingIdentityReplies();
    void readHidReports();
    ZBHidPage* findPage(const std::string& pageName);

    // Identity replies copied on the MIDI input's thread, matched on the GUI thread.
    std::mutex inboxMutex;
    std::vector<std::string> identityInbox;
    bool inboxFull = false;
    bool deinitCalled = false;
    uint8_t hidBuffer[kZBHidInputBytes] = {};
};
