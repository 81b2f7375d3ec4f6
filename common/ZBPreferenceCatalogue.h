#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/ZBPreferences.h"

// Every setting name the program reads or writes with a fixed text, with its type and the
// default that engine start-up inserts when the file lacks it. The table is in insertion order;
// the few names without a start-up default come last.

enum class ZBPreferenceDefaultKind : int32_t {
    Value,             // intValue or text below
    LanguageText,      // the translated text whose text-id name is in text
    AudioDevice,       // the name of the default output device
    SkinForScreen,     // the skin the skin catalogue picks for the primary screen
    None,              // no start-up default: absent means the reader's own default (text, when set)
};

struct ZBPreferenceCatalogueEntry {
    const char* name;
    ZBPreferenceType type;
    ZBPreferenceDefaultKind kind;
    int32_t intValue;
    const char* text;
    bool secret;       // a key, secret or credential: never logged, shown or dumped
};

const ZBPreferenceCatalogueEntry* getPreferenceCatalogue(size_t* count);
// The entry of that name, or null.
const ZBPreferenceCatalogueEntry* findPreferenceCatalogueEntry(const char* name);

// True when the name is a catalogue row marked secret. Any thread.
bool isSecretPreference(const char* name);

// The process store's text (Int) of the name, or the catalogue default when the store is absent
// or lacks it ("" and 0 for names the catalogue does not know). Any thread.
std::string getPreferenceTextOrDefault(const char* name);
int32_t getPreferenceIntOrDefault(const char* name);

// Start-up: inserts every default the store does not hold, in catalogue order, with onlyIfMissing
// and the source Program (the listener hears each new one once). The device and skin defaults
// are computed by the caller. GUI thread.
void insertPreferenceDefaults(ZBPreferences& store, const ZBString& defaultAudioDevice, const ZBString& defaultSkin);
