/*
 * Picks the pass phrase and nonce text for a settings store. Each is read from the preferences, or
 * from the catalogue default when absent, and the two are then checked together.
 */
#include "database/ZBSettingsCipherPair.h"

#include "common/ZBLogging.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBPreferences.h"

namespace {

constexpr size_t kNonceTextLength = 23;
const char* const kPassPhraseName = "SettingsStorePassPhrase";
const char* const kNonceTextName = "SettingsStoreNonceText";

std::string catalogueDefault(const char* name)
{
    const ZBPreferenceCatalogueEntry* entry = findPreferenceCatalogueEntry(name);
    // An unknown name or an entry without text gives an empty string.
    return entry && entry->text ? entry->text : "";
}

std::string settingOrDefault(const ZBPreferences* preferences, const char* name)
{
    char buffer[128];
    if (preferences && preferences->getString(name, buffer))
        return buffer;
    return catalogueDefault(name);
}

}  // namespace

ZBSettingsCipherPair getSettingsCipherPair(const ZBPreferences* preferences)
{
    if (!preferences)
        preferences = getPreferences();
    ZBSettingsCipherPair pair{settingOrDefault(preferences, kPassPhraseName),
                              settingOrDefault(preferences, kNonceTextName)};
    // One unusable half replaces both: a 22-character nonce text also discards a good pass phrase,
    // so a configured half is never mixed with a default one.
    if (pair.passPhrase.empty() || pair.nonceText.size() != kNonceTextLength) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                      "sqlitesimple: error: the settings cipher pair is unusable, the default pair is used");
        pair = {catalogueDefault(kPassPhraseName), catalogueDefault(kNonceTextName)};
    }
    return pair;
}
