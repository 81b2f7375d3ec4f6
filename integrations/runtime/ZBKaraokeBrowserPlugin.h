#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "common/ZBString.h"
#include "integrations/runtime/ZBServiceBrowserPlugin.h"

// What the karaoke service plugins (song shop, Karaoke Cloud Pro, Muvika) share: no search, no
// lazily loaded rows, plain lists under the root row that the service fills, a root caption
// that only follows the connection state, notifications other than state changes logged, and
// track links whose number the plugin hands to the service to keep or drop a local copy.
class ZBKaraokeBrowserPlugin : public ZBServiceBrowserPlugin {
public:
    // logWord begins the plugin's log lines ("karnet").
    ZBKaraokeBrowserPlugin(ZBBrowserHost* browser, const Identity& identity, const char* logWord);

    void search(ZBString) override {}
    // For every link holding the track prefix followed by a track number: keepTrack or
    // dropTrack with the number. Always true.
    bool prepareTracks(const std::list<ZBString>& urls, bool keep) override;

    // The number after the first track prefix in url: 1 to 18 decimal digits and nothing else.
    // A link that carries anything else names no track (false, after a log line when the
    // prefix is there), so no other file can be reached through it.
    bool trackNumberOf(const ZBString& url, std::string* number) const;

    // Overwrites the text's characters before it is emptied, so a card number or a code does
    // not linger in freed memory.
    static void wipe(ZBString& text);

protected:
    // The service's local copy of a track: kept (downloaded for later) or dropped.
    virtual void keepTrack(const std::string& number) = 0;
    virtual void dropTrack(const std::string& number) = 0;

    // A list under the root row (kind 11, icon 6, expanded, never locked) named name. Answers
    // the slot (or -1); the row's node id goes to *nodeId.
    int32_t addServiceList(const ZBString& name, int32_t* nodeId);

    // A notification from the service: type 0 renames the root row to the caption of state (as
    // stateCaption gives it), or logs "unknown <word> connection type" for a state it does not
    // know; any other type is logged with its text. Nothing is shown to the user.
    void showNotification(int32_t type, const ZBString& message, int32_t state);
    // Tells the user, once each time the client goes offline (signed in from the stored login
    // without the service), why (reason) and what still works.
    void tellWhenOffline(bool offline, const ZBString& reason);
    // The root caption of a connection state; false for a state the service should not report.
    virtual bool stateCaption(int32_t state, ZBString* caption) const = 0;

    // "<call> success=<0 or 1>, message='<message>'": the outcome of a service call.
    static void logResult(const char* call, bool ok, const ZBString& message);
    // The UTF-8 form of a text cut to the 4,095 bytes a log line takes.
    static std::string logText(const ZBString& text);

    bool isOwnListData(const ZBServiceListData&) const override { return false; }
    void loadListContents(const std::shared_ptr<ZBServiceListData>&, ZBBrowserListRef) override {}
    void loadCategory(const std::shared_ptr<ZBServiceListData>&, int32_t) override {}

    const char* const logWord;

private:
    bool toldOffline = false;
};
