#include "common/ZBPreferenceCatalogue.h"

#include <cstring>
#include <iterator>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"

namespace {

constexpr ZBPreferenceType Int = ZBPreferenceType::Int;
constexpr ZBPreferenceType String = ZBPreferenceType::String;
constexpr ZBPreferenceDefaultKind Value = ZBPreferenceDefaultKind::Value;
constexpr ZBPreferenceDefaultKind LanguageText = ZBPreferenceDefaultKind::LanguageText;
constexpr ZBPreferenceDefaultKind AudioDevice = ZBPreferenceDefaultKind::AudioDevice;
constexpr ZBPreferenceDefaultKind SkinForScreen = ZBPreferenceDefaultKind::SkinForScreen;
constexpr ZBPreferenceDefaultKind None = ZBPreferenceDefaultKind::None;

// The stream password keeps its long-standing default so that servers set up for it keep
// accepting the program; the stream's web page is a deployment value and starts empty.
constexpr ZBPreferenceCatalogueEntry kCatalogue[] = {
    {"HighQualityTimeStretch", Int, Value, 0, nullptr},
    {"ResetDeckAfterLoad", Int, Value, 1, nullptr},
    {"ResetPitchAfterAutoMix", Int, Value, 0, nullptr},
    {"ShowHints", Int, Value, 1, nullptr},
    {"UseSlowPitchReset", Int, Value, 1, nullptr},
    {"UseAutoGain", Int, Value, 0, nullptr},
    {"DetectMusicalKey", Int, Value, 0, nullptr},
    {"DetectMusicalKeyOverwrite", Int, Value, 0, nullptr},
    {"RememberSongEq", Int, Value, 0, nullptr},
    {"SearchInMiddleOfWords", Int, Value, 0, nullptr},
    {"UseAutoCueing", Int, Value, 1, nullptr},
    {"UseSyncLock", Int, Value, 1, nullptr},
    {"UseSoftAutoCueDetection", Int, Value, 1, nullptr},
    {"UseSlipModeForLoops", Int, Value, 0, nullptr},
    {"BeatMatchingWhenAutoMix", Int, Value, 0, nullptr},
    {"AutoKeySync", Int, Value, 0, nullptr},
    {"DisablePulselocker", Int, Value, 0, nullptr},
    {"DisablePartyTyme", Int, Value, 0, nullptr},
    {"DisableKaraokeNet", Int, Value, 0, nullptr},
    {"DisableKCP", Int, Value, 0, nullptr},
    {"DisableSoundCloud", Int, Value, 0, nullptr},
    {"DisableBeatport", Int, Value, 0, nullptr},
    {"DisableBeatsource", Int, Value, 0, nullptr},
    {"DisableTidal", Int, Value, 0, nullptr},
    {"DisableMusicWorx", Int, Value, 0, nullptr},
    {"UseSplitAudio", Int, Value, 0, nullptr},
    {"AutoMixFadeTime", Int, Value, 60, nullptr},
    {"AutoMixLimitTrack", Int, Value, 0, nullptr},
    {"PitchRange", Int, Value, 3, nullptr},
    {"CutoffFilter", Int, Value, 2, nullptr},
    {"KeyStepperSemitone", Int, Value, 1, nullptr},
    {"KeyNotationUseFlats", Int, Value, 0, nullptr},
    {"KeyNotation", Int, Value, 2, nullptr},
    {"KeyNotationUseColors", Int, Value, 1, nullptr},
    {"CrossfaderCurve", Int, Value, 50, nullptr},
    {"SamplerMode", Int, Value, 1, nullptr},
    {"UserInterface", String, SkinForScreen, 0, nullptr},
    {"ALatencyNew", Int, Value, 10, nullptr},
    {"DisableCrossfaderAndVolumes", Int, Value, 0, nullptr},
    {"ASplitStereoMode", Int, Value, 0, nullptr},
    {"AudioDevice", String, AudioDevice, 0, nullptr},
    {"AudioDevice2", String, LanguageText, 0, "txt_no_audio"},
    {"AudioDevice3", String, LanguageText, 0, "txt_no_audio"},
    {"RoutingOutDeckA", Int, Value, 1, nullptr},
    {"RoutingOutDeckB", Int, Value, 1, nullptr},
    {"RoutingOutDeckC", Int, Value, 1, nullptr},
    {"RoutingOutDeckD", Int, Value, 1, nullptr},
    {"RoutingOutSamplerMic", Int, Value, 1, nullptr},
    {"RoutingOutHeadphones", Int, Value, 0, nullptr},
    {"RoutingOutZone2", Int, Value, 1, nullptr},
    {"RoutingOutZone3", Int, Value, 1, nullptr},
    {"RoutingOutZone4", Int, Value, 1, nullptr},
    {"RoutingOutZone5", Int, Value, 1, nullptr},
    {"RoutingInDeckA", Int, Value, 0, nullptr},
    {"RoutingInDeckB", Int, Value, 0, nullptr},
    {"RoutingInDeckC", Int, Value, 0, nullptr},
    {"RoutingInDeckD", Int, Value, 0, nullptr},
    {"RoutingInMicrophone", Int, Value, 0, nullptr},
    {"BMQEnableFillerPlayer", Int, Value, 0, nullptr},
    {"BMQEnableSingersTicker", Int, Value, 0, nullptr},
    {"BMQFillerPlayerAlwaysNewTrack", Int, Value, 1, nullptr},
    {"BMQBackgroundEnabled", Int, Value, 0, nullptr},
    {"BMQKeepEmptySingers", Int, Value, 1, nullptr},
    {"BMQShowEmptySingers", Int, Value, 0, nullptr},
    {"BMQEnableFixedRotation", Int, Value, 1, nullptr},
    {"EnableKaraoQ", Int, Value, 0, nullptr},
    {"CatalogUseKaraokeCatalog", Int, Value, 1, nullptr},
    {"CatalogUsePartyTymeKaraoke", Int, Value, 1, nullptr},
    {"CatalogUseKCP", Int, Value, 1, nullptr},
    {"BMQSingersNum", Int, Value, 3, nullptr},
    {"BMQFillerPlayerVolume", Int, Value, 127, nullptr},
    {"BMQTickerCustomMessage", String, Value, 0, "* * *"},
    {"BMQTickerTextColor", String, Value, 0, "#FFFFFF"},
    {"BMQCustomMessageNextSinger", String, LanguageText, 0, "txt_karaoke_next_singer"},
    {"BMQCustomMessagePickSong", String, LanguageText, 0, "txt_karaoke_pick_a_song"},
    {"BMQCustomMessageNowAppearing", String, LanguageText, 0, "txt_karaoke_now_appearing"},
    {"BMQCustomMessageUpcoming", String, LanguageText, 0, "txt_karaoke_upcoming"},
    {"ControllersConfigAudio", Int, Value, 1, nullptr},
    {"TimecodeType", Int, Value, 0, nullptr},
    {"BroadcastType", Int, Value, 0, nullptr},
    {"BroadcastHost", String, Value, 0, "127.0.0.1"},
    {"BroadcastPort", String, Value, 0, "8000"},
    {"BroadcastUser", String, Value, 0, "source"},
    {"BroadcastPass", String, Value, 0, "vozevi", true},
    {"BroadcastMount", String, Value, 0, "/stream"},
    {"BroadcastEncFormat", Int, Value, 0, nullptr},
    {"BroadcastEncBitrate", Int, Value, 2, nullptr},
    {"BroadcastStreamName", String, Value, 0, "stream"},
    {"BroadcastStreamDesc", String, Value, 0, "Live DJ mixing stream"},
    {"BroadcastStreamWeb", String, Value, 0, ""},
    {"BroadcastStreamGenre", String, Value, 0, "Live"},
    {"BroadcastUpdateMetadata", Int, Value, 1, nullptr},
    {"RemainingTime", Int, Value, 0, nullptr},
    {"Random", Int, Value, 0, nullptr},
    {"KeyLockA", Int, Value, 1, nullptr},
    {"KeyLockB", Int, Value, 1, nullptr},
    {"KeyLockC", Int, Value, 0, nullptr},
    {"KeyLockD", Int, Value, 0, nullptr},
    {"UserInterfaceFontAdjust", Int, Value, 0, nullptr},
    {"UserInterfaceDisplayModeCurrentList", Int, Value, 0, nullptr},
    {"UserInterfaceDisplayModeSideList", Int, Value, 0, nullptr},
    {"BrowserExpandedUserLists", Int, Value, 1, nullptr},
    {"BrowserExpandediTunes", Int, Value, 1, nullptr},
    {"BrowserExpandedFavorites", Int, Value, 1, nullptr},
    {"BrowserExpandedExplorer", Int, Value, 1, nullptr},
    {"BrowserExpandedPulselocker", Int, Value, 0, nullptr},
    {"BrowserExpandediOS", Int, Value, 0, nullptr},
    {"BrowserExpandedMuvika", Int, Value, 0, nullptr},
    {"BrowserExpandedBeatport", Int, Value, 0, nullptr},
    {"BrowserExpandedBeatsource", Int, Value, 0, nullptr},
    {"BrowserExpandedKCP", Int, Value, 0, nullptr},
    {"BrowserExpandedTidal", Int, Value, 0, nullptr},
    {"BrowserExpandedMusicWorx", Int, Value, 0, nullptr},
    {"BrowserExpandedSoundCloud", Int, Value, 0, nullptr},
    {"BrowserExpandedBPMSupreme", Int, Value, 0, nullptr},
    {"BrowserExpandedKaraokeNet", Int, Value, 0, nullptr},
    {"VideoEnabled", Int, Value, 0, nullptr},
    {"RenderMaxFramerate", Int, Value, 0, nullptr},
    {"ShadersOnTop", Int, Value, 0, nullptr},
    {"VideoFullScreen", Int, Value, 0, nullptr},
    {"VideoX", Int, Value, 16, nullptr},
    {"VideoY", Int, Value, 100, nullptr},
    {"VideoW2", Int, Value, 480, nullptr},
    {"VideoH2", Int, Value, 270, nullptr},
    {"AutoMixOn", Int, Value, 0, nullptr},
    {"Limiter", Int, Value, 0, nullptr},
    {"LinkVideoEnabled", Int, None, 0, nullptr},
    {"LinkVideoRandom", Int, None, 0, nullptr},
    {"LinkVideoFolder", String, None, 0, nullptr},
    {"CurrentOverlaysFilename", String, None, 0, nullptr},
    {"CurrentOverlaysVisible", Int, None, 0, nullptr},
    {"DisableBPMSupreme", Int, None, 0, nullptr},
    {"BMQBackgroundFile", String, None, 0, nullptr},
    // Script engines: how long one script call may run before it is stopped, and the heap that
    // all scripts share. Read when an engine is built; not written at start-up.
    {"ScriptCallBudgetMs", Int, None, 50, nullptr},
    {"ScriptHeapLimitMB", Int, None, 128, nullptr},
    // The iTunes library file when it is not in the music folder; empty: look there.
    {"ITunesLibraryXml", String, None, 0, ""},
    // The track lists' cover pictures: how many megabytes of them stay in memory, and whether
    // covers may come over plain http (off: https only).
    {"ArtworkCacheMB", Int, None, 64, nullptr},
    {"ArtworkAllowHttp", Int, None, 0, nullptr},
    // The pair the service clients' settings stores encipher their values with. Not written at
    // start-up, so the preferences file holds it only once someone changes it; the text is the
    // default every reader takes, the pair all existing stores were written with.
    {"SettingsStorePassPhrase", String, None, 0, "Xr5#Lm2!Qd7Nw^9Tk.Bz4-Hs8*Vp1Ga6Ey3J", true},
    {"SettingsStoreNonceText", String, None, 0, "p7251kwqz8843)&^Vq619MN", true},
    // The outside services: addresses with their scheme, redirect addresses,
    // identities and keys, named Service<Client><Key>. An empty address means the service is not
    // configured and its client sends nothing. None of them is written at start-up, so the file
    // holds one only when someone sets it; built-in keys keep their values as defaults.
    // Key material the program never shipped (private keys) is read from the file a row names.
    {"ServiceCaFile", String, None, 0, ""},
    {"ServiceStallSeconds", Int, None, 30, nullptr},
    // How long an API request may take in all, and the pace every transfer must keep: a slow
    // but working line passes, a server that drips a byte now and then does not. Downloads have
    // no total time; the minimum rate bounds them.
    {"ServiceRequestTimeoutSeconds", Int, None, 30, nullptr},
    {"ServiceMinimumBytesPerSecond", Int, None, 1024, nullptr},
    {"ServiceRateWindowSeconds", Int, None, 30, nullptr},
    // The most a client takes from a server: an API reply kept whole, a track held in memory, a
    // file downloaded to disk. Past a cap the transfer is refused and what came is thrown away.
    {"ServiceMaxReplyMegabytes", Int, None, 16, nullptr},
    {"ServiceMaxTrackMegabytes", Int, None, 1024, nullptr},
    {"ServiceMaxDownloadMegabytes", Int, None, 2048, nullptr},
    // A catalogue is read into memory, one song at a time.
    {"ServiceMaxCatalogMegabytes", Int, None, 64, nullptr},
    {"ServiceCurlTestUrl", String, None, 0, ""},
    {"ServiceHelpSite", String, None, 0, ""},
    {"ServiceTidalLoginBase", String, None, 0, ""},
    {"ServiceTidalAuthBase", String, None, 0, ""},
    {"ServiceTidalApiBase", String, None, 0, ""},
    {"ServiceTidalImageBase", String, None, 0, ""},
    {"ServiceTidalAccountSite", String, None, 0, ""},
    {"ServiceTidalRedirectUri", String, None, 0, "znd://sc-oauth2-redirect"},
    {"ServiceTidalClientId", String, None, 0, "Gh4Jk7Lm2Np9Qr5S"},
    {"ServiceSoundCloudSignInBase", String, None, 0, ""},
    {"ServiceSoundCloudAuthBase", String, None, 0, ""},
    {"ServiceSoundCloudApiBase", String, None, 0, ""},
    {"ServiceSoundCloudCheckoutBase", String, None, 0, ""},
    {"ServiceSoundCloudWebSite", String, None, 0, ""},
    {"ServiceSoundCloudRedirectUri", String, None, 0, "znd-sc://sc-oauth2-redirect"},
    {"ServiceSoundCloudClientId", String, None, 0, ""},
    {"ServiceSoundCloudClientSecret", String, None, 0, "", true},
    {"ServiceBeatportApiBase", String, None, 0, ""},
    {"ServiceBeatportHomeSite", String, None, 0, ""},
    {"ServiceBeatportRedirectUri", String, None, 0, "znd-bp://oauth"},
    {"ServiceBeatportClientId", String, None, 0, ""},
    // The host ("name" or "name:port") of the page that signs the login window out; only an
    // https page on it is ever loaded there.
    {"ServiceBeatportLogoutHost", String, None, 0, ""},
    {"ServiceBeatportPublicKeyFile", String, None, 0, ""},
    {"ServiceBeatportPrivateKeyFile", String, None, 0, ""},
    {"ServiceBeatportGuestCredential", String, None, 0,
     "Tq4Wm9Zs2Kd7Lp3Xv8Rn1Jb6Hc5Fy0Ge4Ua9Oi2Ek7Qt3Wx8Ms1Pz6Lr5Dn0Cv4Bh9Yg2Ju7Ia3Ko8Sf1Ne6Rw5Tl0Mq4Zd9Xp2Vs7Hb3Gc8Fj1Ay6Et5Uo0Wi4Pk9Ln",
     true},
    {"ServiceBeatsourceApiBase", String, None, 0, ""},
    {"ServiceBeatsourceHomeSite", String, None, 0, ""},
    {"ServiceBeatsourceRedirectUri", String, None, 0, "znd-bs://oauth"},
    {"ServiceBeatsourceClientId", String, None, 0, ""},
    {"ServiceBeatsourceLogoutHost", String, None, 0, ""},
    {"ServiceBeatsourcePublicKeyFile", String, None, 0, ""},
    {"ServiceBeatsourcePrivateKeyFile", String, None, 0, ""},
    {"ServiceBeatsourceGuestCredential", String, None, 0,
     "Tq4Wm9Zs2Kd7Lp3Xv8Rn1Jb6Hc5Fy0Ge4Ua9Oi2Ek7Qt3Wx8Ms1Pz6Lr5Dn0Cv4Bh9Yg2Ju7Ia3Ko8Sf1Ne6Rw5Tl0Mq4Zd9Xp2Vs7Hb3Gc8Fj1Ay6Et5Uo0Wi4Pk9Ln",
     true},
    // Further Beatport and Beatsource hosts (names or addresses, separated by commas) whose cookies
    // and cached pages the login window removes with the hosts of the four sites above.
    {"ServiceBeatLinkCookieHosts", String, None, 0, ""},
    {"ServiceBPMSupremeApiBase", String, None, 0, ""},
    {"ServiceBPMSupremeWebSite", String, None, 0, ""},
    {"ServiceMusicWorxApiBase", String, None, 0, ""},
    {"ServiceMusicWorxRootFolder", String, None, 0, "musicworx"},
    {"ServiceKCPApiBase", String, None, 0, ""},
    {"ServiceKCPAccountSite", String, None, 0, ""},
    {"ServiceKCPHomePage", String, None, 0, ""},
    {"ServiceKCPDeveloperKey", String, None, 0, "9d41c3a7-2e6c-4f18-a5d0-7c93e1b8f264", true},
    {"ServiceKaraokeNetShopBase", String, None, 0, ""},
    // The pair the song shop's auto-login file is enciphered under; changing either makes the
    // stored login unreadable, so the next start asks for it again.
    {"ServiceKaraokeNetAutoloadPassPhrase", String, None, 0, "5.SJZ557BR%K6zUuM9k#6!9iA2baN5KF%m2P", true},
    {"ServiceKaraokeNetAutoloadNonceText", String, None, 0, "APf62QTPXw-VVWKc@q=1%v#", true},
    {"ServiceKaraoQApiBase", String, None, 0, ""},
    {"ServiceKaraoQSoapNamespace", String, None, 0, ""},
    {"ServiceKaraoQWebSite", String, None, 0, ""},
    {"ServiceKaraoQOAuthBase", String, None, 0, ""},
    {"ServiceKaraoQRedirectUri", String, None, 0, "znd-karaoq://oauth2-redirect"},
    {"ServiceKaraoQClientId", String, None, 0, "3"},
    {"ServiceKaraoQClientSecret", String, None, 0, "", true},
    {"ServiceBMQApiBase", String, None, 0, ""},
    {"ServiceBMQRedirectUri", String, None, 0, "znd-bmq://oauth2-redirect"},
    {"ServiceBMQClientId", String, None, 0, "3"},
    {"ServiceBMQClientSecret", String, None, 0, "", true},
    {"ServiceMuvikaApiBase", String, None, 0, ""},
    {"ServiceMuvikaWebSiteBase", String, None, 0, ""},
    {"ServiceMuvikaInitialSharedKey", String, None, 0, "", true},
    {"ServiceMuvikaPeerPublicKey", String, None, 0, ""},
    {"ServiceMuvikaClientHash", String, None, 0, ""},
    // The pair the stored Party Tyme Karaoke login is enciphered under; logins stored with it
    // stay readable only while it is unchanged.
    {"ServiceMuvikaLoginPassPhrase", String, None, 0, "p9jvlAU6O=klGoIyszhk75uU#swDHV^.oujm", true},
    {"ServiceMuvikaLoginNonceText", String, None, 0, "f9L-hrcWBsRq6%dg*TySkqj", true},
    // Not written at the first start: -1 (no song-request service) until the user chooses one.
    {"SongRequestService", Int, None, -1, nullptr},
    {"ServiceShaderSharingApiBase", String, None, 0, ""},
    {"ServiceShaderSharingKey", String, None, 0, "Mq3Zpx", true},
};

} // namespace

const ZBPreferenceCatalogueEntry* getPreferenceCatalogue(size_t* count)
{
    if (count)
        *count = std::size(kCatalogue);
    return kCatalogue;
}

const ZBPreferenceCatalogueEntry* findPreferenceCatalogueEntry(const char* name)
{
    if (!name)
        return nullptr;
    for (const ZBPreferenceCatalogueEntry& entry : kCatalogue)
        if (std::strcmp(entry.name, name) == 0)
            return &entry;
    return nullptr;
}

bool isSecretPreference(const char* name)
{
    const ZBPreferenceCatalogueEntry* entry = findPreferenceCatalogueEntry(name);
    return entry && entry->secret;
}

std::string getPreferenceTextOrDefault(const char* name)
{
    char buffer[kZBPreferenceTextBytes + 1];
    const ZBPreferences* store = getPreferences();
    if (store && store->getString(name, buffer))
        return buffer;
    const ZBPreferenceCatalogueEntry* entry = findPreferenceCatalogueEntry(name);
    return entry && entry->text ? entry->text : "";
}

int32_t getPreferenceIntOrDefault(const char* name)
{
    const ZBPreferenceCatalogueEntry* entry = findPreferenceCatalogueEntry(name);
    return getPreferenceInt(name, entry ? entry->intValue : 0);
}

void insertPreferenceDefaults(ZBPreferences& store, const ZBString& defaultAudioDevice, const ZBString& defaultSkin)
{
    for (const ZBPreferenceCatalogueEntry& entry : kCatalogue) {
        switch (entry.kind) {
        case Value:
            if (entry.type == Int)
                store.setInt(entry.name, entry.intValue, true, ZBPreferences::Program);
            else
                store.setString(entry.name, entry.text, true, ZBPreferences::Program);
            break;
        case LanguageText:
            store.setStringZB(entry.name, getLanguageText(getTextId(entry.text)), true, ZBPreferences::Program);
            break;
        case AudioDevice:
            store.setStringZB(entry.name, defaultAudioDevice, true, ZBPreferences::Program);
            break;
        case SkinForScreen:
            store.setStringZB(entry.name, defaultSkin, true, ZBPreferences::Program);
            break;
        case None:
            break;
        }
    }
}
