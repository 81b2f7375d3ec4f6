#pragma once

// The window identifiers of the preferences notebook and its seven pages: the layouts create the
// controls under them, the preferences dialog finds and binds the controls by them, and the
// preference-change handling rewrites labels through them. Bound controls are named after the
// preference they show; captions and value labels say what they label.
//
// Bound controls have identifiers of their own across the dialog. Some plain captions share one:
//   kPrefsSkinCaptionId          the General page's caption and both 3rd Party Services captions;
//   kPrefsFadeTimeCaptionId      the General page's fade-time caption and the Karaoke page's
//                                next-singers caption;
//   kPrefsSharedCaptionId        the Karaoke ticker caption, the Control page's second caption, and
//                                every Broadcast caption with its note.
// The pages are built in order, so a lookup from the dialog finds the earliest page's control.

// The notebook and its pages, in the order they are added.
inline constexpr int kPrefsNotebookId = 10000;
enum PreferencesPage : int {
    kPrefsGeneralPage = 0,
    kPrefsAudioRoutingPage = 1,
    kPrefsVideoPage = 2,
    kPrefsKaraokePage = 3,
    kPrefsControlPage = 4,
    kPrefsBroadcastPage = 5,
    kPrefsThirdPartyServicesPage = 6,
};
inline constexpr int kPrefsPageCount = 7;

// Audio Routing page.
inline constexpr int kPrefsAudioDeviceCaptionId = 10001;
inline constexpr int kPrefsAudioDeviceId = 10002;            // AudioDevice
inline constexpr int kPrefsLatencyCaptionId = 10003;
inline constexpr int kPrefsALatencyNewId = 10004;            // ALatencyNew
inline constexpr int kPrefsLatencyLabelId = 10005;
inline constexpr int kPrefsAsioPanelButtonId = 10006;
inline constexpr int kPrefsRoutingOutDeckACaptionId = 10007;
inline constexpr int kPrefsRoutingOutDeckAId = 10008;        // RoutingOutDeckA
inline constexpr int kPrefsRoutingOutDeckBCaptionId = 10009;
inline constexpr int kPrefsRoutingOutDeckBId = 10010;        // RoutingOutDeckB
inline constexpr int kPrefsRoutingOutDeckCCaptionId = 10011;
inline constexpr int kPrefsRoutingOutDeckCId = 10012;        // RoutingOutDeckC
inline constexpr int kPrefsRoutingOutDeckDCaptionId = 10013;
inline constexpr int kPrefsRoutingOutDeckDId = 10014;        // RoutingOutDeckD
inline constexpr int kPrefsRoutingOutSamplerMicCaptionId = 10015;
inline constexpr int kPrefsRoutingOutSamplerMicId = 10016;   // RoutingOutSamplerMic
inline constexpr int kPrefsRoutingOutHeadphonesCaptionId = 10017;
inline constexpr int kPrefsRoutingOutHeadphonesId = 10018;   // RoutingOutHeadphones
inline constexpr int kPrefsRoutingInDeckACaptionId = 10019;
inline constexpr int kPrefsRoutingInDeckAId = 10020;         // RoutingInDeckA
inline constexpr int kPrefsRoutingInDeckBCaptionId = 10021;
inline constexpr int kPrefsRoutingInDeckBId = 10022;         // RoutingInDeckB
inline constexpr int kPrefsRoutingInDeckCCaptionId = 10023;
inline constexpr int kPrefsRoutingInDeckCId = 10024;         // RoutingInDeckC
inline constexpr int kPrefsRoutingInDeckDCaptionId = 10025;
inline constexpr int kPrefsRoutingInDeckDId = 10026;         // RoutingInDeckD
inline constexpr int kPrefsRoutingInMicrophoneCaptionId = 10027;
inline constexpr int kPrefsRoutingInMicrophoneId = 10028;    // RoutingInMicrophone
inline constexpr int kPrefsDisableCrossfaderAndVolumesId = 10029;  // DisableCrossfaderAndVolumes
inline constexpr int kPrefsMasterFxNoteId = 10030;
inline constexpr int kPrefsLimiterId = 10031;                // Limiter
inline constexpr int kPrefsAudioDevice2CaptionId = 10032;
inline constexpr int kPrefsAudioDevice2Id = 10033;           // AudioDevice2
inline constexpr int kPrefsAudioDevice3CaptionId = 10034;
inline constexpr int kPrefsAudioDevice3Id = 10035;           // AudioDevice3

// General page.
inline constexpr int kPrefsSkinCaptionId = 10038;            // shared, see above
inline constexpr int kPrefsUserInterfaceId = 10039;          // UserInterface
inline constexpr int kPrefsVersionLabelId = 10040;
inline constexpr int kPrefsDataFolderButtonId = 10041;
inline constexpr int kPrefsFullDiskAccessButtonId = 10042;
inline constexpr int kPrefsShowHintsId = 10043;              // ShowHints
inline constexpr int kPrefsSearchInMiddleOfWordsId = 10044;  // SearchInMiddleOfWords
inline constexpr int kPrefsResetDeckAfterLoadId = 10045;     // ResetDeckAfterLoad
inline constexpr int kPrefsResetPitchAfterAutoMixId = 10046; // ResetPitchAfterAutoMix
inline constexpr int kPrefsUseSlowPitchResetId = 10047;      // UseSlowPitchReset
inline constexpr int kPrefsBeatMatchingWhenAutoMixId = 10048;  // BeatMatchingWhenAutoMix
inline constexpr int kPrefsRememberSongEqId = 10049;         // RememberSongEq
inline constexpr int kPrefsUseAutoGainId = 10050;            // UseAutoGain
inline constexpr int kPrefsUseAutoCueingId = 10051;          // UseAutoCueing
inline constexpr int kPrefsUseSoftAutoCueDetectionId = 10052;  // UseSoftAutoCueDetection
inline constexpr int kPrefsUseSlipModeForLoopsId = 10053;    // UseSlipModeForLoops
inline constexpr int kPrefsHighQualityTimeStretchId = 10054; // HighQualityTimeStretch
inline constexpr int kPrefsUseSyncLockId = 10055;            // UseSyncLock
inline constexpr int kPrefsUseSplitAudioId = 10056;          // UseSplitAudio
inline constexpr int kPrefsFadeTimeCaptionId = 10057;        // shared, see above
inline constexpr int kPrefsAutoMixFadeTimeId = 10058;        // AutoMixFadeTime
inline constexpr int kPrefsAutoMixFadeTimeLabelId = 10059;
inline constexpr int kPrefsLimitTrackCaptionId = 10060;
inline constexpr int kPrefsAutoMixLimitTrackId = 10061;      // AutoMixLimitTrack
inline constexpr int kPrefsAutoMixLimitTrackLabelId = 10062;
inline constexpr int kPrefsPitchRangeCaptionId = 10063;
inline constexpr int kPrefsPitchRangeId = 10064;             // PitchRange
inline constexpr int kPrefsPitchRangeLabelId = 10065;
inline constexpr int kPrefsCutoffFilterCaptionId = 10066;
inline constexpr int kPrefsCutoffFilterId = 10067;           // CutoffFilter
inline constexpr int kPrefsCutoffFilterLabelId = 10068;
inline constexpr int kPrefsCrossfaderCurveCaptionId = 10069;
inline constexpr int kPrefsCrossfaderCurveId = 10070;        // CrossfaderCurve
inline constexpr int kPrefsCrossfaderCurveLabelId = 10071;
inline constexpr int kPrefsSamplerModeCaptionId = 10072;
inline constexpr int kPrefsSamplerModeId = 10073;            // SamplerMode
inline constexpr int kPrefsSamplerModeLabelId = 10074;
inline constexpr int kPrefsKeyStepperCaptionId = 10075;
inline constexpr int kPrefsKeyStepperSemitoneId = 10076;     // KeyStepperSemitone
inline constexpr int kPrefsKeyStepperLabelId = 10077;
inline constexpr int kPrefsKeyNotationCaptionId = 10078;
inline constexpr int kPrefsKeyNotationId = 10079;            // KeyNotation
inline constexpr int kPrefsKeyNotationLabelId = 10080;
inline constexpr int kPrefsKeyNotationUseFlatsId = 10081;    // KeyNotationUseFlats
inline constexpr int kPrefsKeyNotationUseColorsId = 10082;   // KeyNotationUseColors
inline constexpr int kPrefsDetectMusicalKeyId = 10083;       // DetectMusicalKey
inline constexpr int kPrefsDetectMusicalKeyOverwriteId = 10084;  // DetectMusicalKeyOverwrite
inline constexpr int kPrefsAutoKeySyncId = 10085;            // AutoKeySync

// Broadcast page (its static line and note sit below the connection box).
inline constexpr int kPrefsBroadcastLineId = 10122;
// Control page.
inline constexpr int kPrefsControllersCaptionId = 10135;
inline constexpr int kPrefsSharedCaptionId = 10136;          // shared, see above
inline constexpr int kPrefsControllersListId = 10137;
inline constexpr int kPrefsControllersConfigAudioId = 10138; // ControllersConfigAudio
inline constexpr int kPrefsTimecodeCaptionId = 10139;
inline constexpr int kPrefsTimecodeTypeId = 10140;           // TimecodeType

// Broadcast page.
inline constexpr int kPrefsBroadcastTypeCaptionId = 10158;
inline constexpr int kPrefsBroadcastTypeId = 10159;          // BroadcastType
inline constexpr int kPrefsBroadcastTypeLabelId = 10160;
inline constexpr int kPrefsBroadcastHostId = 10161;          // BroadcastHost
inline constexpr int kPrefsBroadcastPortId = 10162;          // BroadcastPort
inline constexpr int kPrefsBroadcastUserId = 10163;          // BroadcastUser
inline constexpr int kPrefsBroadcastPassId = 10164;          // BroadcastPass
inline constexpr int kPrefsBroadcastMountId = 10165;         // BroadcastMount
inline constexpr int kPrefsBroadcastEncFormatId = 10166;     // BroadcastEncFormat
inline constexpr int kPrefsBroadcastEncBitrateId = 10167;    // BroadcastEncBitrate
inline constexpr int kPrefsBroadcastStreamNameId = 10168;    // BroadcastStreamName
inline constexpr int kPrefsBroadcastStreamDescId = 10169;    // BroadcastStreamDesc
inline constexpr int kPrefsBroadcastStreamWebId = 10170;     // BroadcastStreamWeb
inline constexpr int kPrefsBroadcastStreamGenreId = 10171;   // BroadcastStreamGenre
inline constexpr int kPrefsBroadcastUpdateMetadataId = 10172;  // BroadcastUpdateMetadata

// Video page.
inline constexpr int kPrefsVideoEnabledId = 10173;           // VideoEnabled
inline constexpr int kPrefsRenderMaxFramerateId = 10174;     // RenderMaxFramerate
inline constexpr int kPrefsShadersOnTopId = 10175;           // ShadersOnTop
inline constexpr int kPrefsLinkVideoEnabledId = 10176;       // LinkVideoEnabled
inline constexpr int kPrefsLinkVideoRandomId = 10177;        // LinkVideoRandom
inline constexpr int kPrefsLinkVideoFolderId = 10178;        // LinkVideoFolder
inline constexpr int kPrefsChooseVideoFolderButtonId = 10179;
inline constexpr int kPrefsEditVideoOverlaysButtonId = 10180;

// Karaoke page.
inline constexpr int kPrefsBMQSingersNumId = 10217;          // BMQSingersNum
inline constexpr int kPrefsBMQSingersNumLabelId = 10218;
inline constexpr int kPrefsFillerVolumeCaptionId = 10219;
inline constexpr int kPrefsBMQFillerPlayerVolumeId = 10220;  // BMQFillerPlayerVolume
inline constexpr int kPrefsBMQFillerPlayerVolumeLabelId = 10221;
inline constexpr int kPrefsBMQEnableFillerPlayerId = 10222;  // BMQEnableFillerPlayer
inline constexpr int kPrefsBMQFillerPlayerAlwaysNewTrackId = 10223;  // BMQFillerPlayerAlwaysNewTrack
inline constexpr int kPrefsBMQEnableSingersTickerId = 10224; // BMQEnableSingersTicker
inline constexpr int kPrefsBMQTickerCustomMessageId = 10225; // BMQTickerCustomMessage
inline constexpr int kPrefsBMQTickerTextColorId = 10226;     // BMQTickerTextColor
inline constexpr int kPrefsBMQKeepEmptySingersId = 10227;    // BMQKeepEmptySingers
inline constexpr int kPrefsBMQShowEmptySingersId = 10228;    // BMQShowEmptySingers
inline constexpr int kPrefsBMQCustomMessagePickSongId = 10229;  // BMQCustomMessagePickSong
inline constexpr int kPrefsBMQEnableFixedRotationId = 10230; // BMQEnableFixedRotation
inline constexpr int kPrefsBMQBackgroundEnabledId = 10231;   // BMQBackgroundEnabled
inline constexpr int kPrefsBMQBackgroundFileId = 10232;      // BMQBackgroundFile
inline constexpr int kPrefsChooseBackgroundButtonId = 10233;

// 3rd Party Services page.
inline constexpr int kPrefsDisableKaraokeNetId = 10240;      // DisableKaraokeNet
inline constexpr int kPrefsDisablePartyTymeId = 10241;       // DisablePartyTyme
inline constexpr int kPrefsDisableKCPId = 10242;             // DisableKCP
inline constexpr int kPrefsDisableMusicWorxId = 10243;       // DisableMusicWorx
inline constexpr int kPrefsDisablePulselockerId = 10244;     // DisablePulselocker
inline constexpr int kPrefsDisableSoundCloudId = 10245;      // DisableSoundCloud
inline constexpr int kPrefsDisableBeatportId = 10246;        // DisableBeatport
inline constexpr int kPrefsDisableBeatsourceId = 10247;      // DisableBeatsource
inline constexpr int kPrefsDisableTidalId = 10248;           // DisableTidal
inline constexpr int kPrefsEnableKaraoQId = 10249;           // EnableKaraoQ
inline constexpr int kPrefsKaraoQLoginButtonId = 10250;
inline constexpr int kPrefsKaraoQUpdateButtonId = 10251;
inline constexpr int kPrefsKaraoQUpdatedLabelId = 10252;
inline constexpr int kPrefsCatalogUseKaraokeCatalogId = 10253;     // CatalogUseKaraokeCatalog
inline constexpr int kPrefsCatalogUsePartyTymeKaraokeId = 10254;   // CatalogUsePartyTymeKaraoke
inline constexpr int kPrefsCatalogUseKCPId = 10255;                // CatalogUseKCP
