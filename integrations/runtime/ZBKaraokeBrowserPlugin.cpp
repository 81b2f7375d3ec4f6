/*
 * Turns track links into track numbers and hands them to keepTrack or dropTrack, and shows a
 * service's connection state as the caption of the plugin's root node. Log lines built from links
 * or messages pass through logText, which caps their length. The toldOffline flag carries state
 * between calls, so that one offline spell is announced once.
 */
#include "integrations/runtime/ZBKaraokeBrowserPlugin.h"

#include <algorithm>
#include <cstring>

#include <sodium.h>

namespace {

constexpr int32_t kServiceListIcon = 6;
constexpr size_t kMaxTrackDigits = 18;   // every such number fits a signed 64-bit integer
constexpr size_t kMaxLogText = 4095;

}  // namespace

ZBKaraokeBrowserPlugin::ZBKaraokeBrowserPlugin(ZBBrowserHost* browser, const Identity& identity,
                                               const char* logWord)
    : ZBServiceBrowserPlugin(browser, identity), logWord(logWord)
{
}

bool ZBKaraokeBrowserPlugin::trackNumberOf(const ZBString& url, std::string* number) const
{
    const std::string link = url.toStdString();
    // The prefix may stand anywhere in the link; whatever follows its first occurrence must be the
    // number alone, so "12" passes while "12?x" is refused.
    const size_t found = link.find(identity.trackPrefix);
    if (found == std::string::npos)
        return false;
    const std::string rest = link.substr(found + std::strlen(identity.trackPrefix));
    const bool digitsOnly = std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The empty test is needed because all_of is true for an empty range. number is written only
    // after every test has passed.
    if (rest.empty() || rest.size() > kMaxTrackDigits || !digitsOnly) {
        ZBPLUGINLOG("%s: skipping track link without a track number '%s'", logWord, logText(url).c_str());
        return false;
    }
    *number = rest;
    return true;
}

bool ZBKaraokeBrowserPlugin::prepareTracks(const std::list<ZBString>& urls, bool keep)
{
    for (const ZBString& url : urls) {
        std::string number;
        // A link that cannot be used is skipped without stopping the rest, and the answer is true
        // either way.
        if (!trackNumberOf(url, &number) || !hasService())
            continue;
        if (keep)
            keepTrack(number);
        else
            dropTrack(number);
    }
    return true;
}

void ZBKaraokeBrowserPlugin::wipe(ZBString& text)
{
    // Zeroes the characters in place first, as assigning an empty string alone need not overwrite
    // the old buffer.
    if (const char16_t* data = text.getData())
        sodium_memzero(const_cast<char16_t*>(data), size_t(text.length()) * sizeof(char16_t));
    text = ZBString();
}

int32_t ZBKaraokeBrowserPlugin::addServiceList(const ZBString& name, int32_t* nodeId)
{
    // Stays -1 if addFixedList sets no slot.
    int32_t slot = -1;
    *nodeId = addFixedList(name, kServiceListIcon, ZBBrowserHost::kListKindPlugin, false, &slot);
    return slot;
}

void ZBKaraokeBrowserPlugin::showNotification(int32_t type, const ZBString& message, int32_t state)
{
    if (type != 0) {
        ZBPLUGINLOG("unknown %s callbackNotification message='%s'", logWord, logText(message).c_str());
        return;
    }
    ZBString name;
    if (!stateCaption(state, &name)) {
        ZBPLUGINLOG("unknown %s connection type", logWord);
        return;
    }
    rename(rootNodeId, name);
}

void ZBKaraokeBrowserPlugin::tellWhenOffline(bool offline, const ZBString& reason)
{
    if (offline && !toldOffline)
        tellUser(reason + ZBString(" Until then it works offline: only songs already downloaded can be played."));
    // Going online resets this, so offline, offline, online, offline gives two messages.
    toldOffline = offline;
}

void ZBKaraokeBrowserPlugin::logResult(const char* call, bool ok, const ZBString& message)
{
    ZBPLUGINLOG("%s success=%d, message='%s'", call, ok ? 1 : 0, logText(message).c_str());
}

std::string ZBKaraokeBrowserPlugin::logText(const ZBString& text)
{
    std::string utf8 = text.toStdString();
    if (utf8.size() > kMaxLogText)
        utf8.resize(kMaxLogText);
    return utf8;
}
