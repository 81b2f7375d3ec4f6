#pragma once

#include <cstdint>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBString.h"

// One section of a track's beat grid: its tempo and the position of its first (down)beat in
// frames at 44100 Hz, in the deck player's beat-grid convention.
struct TZBGridSection {
    double bpm = 0.0;
    double cdb = 0.0;
};

// A stored loop on the deck player's timeline; in <= 0 means the loop is not set.
struct TZBTrackLoop {
    int32_t in = -1;
    int32_t out = -1;
};

// The library's record of one track: a media file on disk or a service track addressed by a URL.
// A plain value type: copies share nothing. The database owns one record per id; everyone else
// works on copies. Not thread-safe by itself: the database lock guards the stored records.
struct TZBDatabaseTrack {
    static constexpr int kCueCount = 16;
    static constexpr int kLoopCount = 8;
    // Colour marks are small numbers (the lists colour 0 to 8 and show the rest alike); a library
    // file is read into -1 (none) to this, so no arithmetic on a mark can overflow.
    static constexpr int32_t kMaxHid = 9999;

    int32_t id = -1;                        // -1: not stored yet
    ZBString tags[kTagFieldCount];          // indexed by TagField
    ZBString searchText;                    // lower-case word-search text; empty: not built yet
    int32_t hid = -1;                       // colour mark; -1 none
    float highlightColor[4] = {0, 0, 0, 0}; // red, green, blue, alpha, each 0..1
    bool highlightColorValid = false;
    int32_t mediatype = -1;                 // 0 audio, 1 video, 2 karaoke; -1 unknown
    int32_t gnr1 = -1;
    int32_t gnr2 = -1;
    int32_t gnr3 = -1;
    int64_t size = 0;                       // file size in bytes; 0 unknown (64-bit: files pass 2 GiB)
    bool playedInThisSession = false;       // never saved
    bool isnew = false;
    bool isExplicit = false;                // explicit-content mark of a service track
    int32_t duration_ms = -1;
    bool analysed = false;                  // the deck finished analysing it this session; never saved
    int32_t ostatus = 0;                    // service state; 0 = ordinary local file
    float rating = 0;
    int32_t playCount = 0;
    int64_t dtAdded = 0;                    // seconds since 1970-01-01 UTC; 0 unknown
    int64_t dtPlayed = 0;                   // seconds since 1970-01-01 UTC; 0 never
    int32_t bitRate = 0;                    // bits per second
    int32_t sr = 0;                         // Hz
    int32_t ch = 0;
    int32_t bitDepth = 0;
    std::vector<TZBGridSection> bgs;        // first section's BPM is the track's BPM
    int32_t pitch_key = 0;                  // key index 1..24; 0 none
    float pgain = 0;
    bool pgainValid = false;
    float eql = 0;
    float eqm = 0;
    float eqh = 0;
    int32_t currentcue = 0;
    int32_t cue[kCueCount] = {};            // <= 0: not set
    int32_t cue_in = 0;                     // 0: not set
    int32_t cue_out = -1;                   // -1: not set
    bool cue_in_user = false;
    bool cue_out_user = false;
    TZBTrackLoop loop[kLoopCount];
    ZBString imgurl;
    ZBString linkedfile;
    ZBString stripe;                        // stripe file name XX-YYYYYYYY; empty: none
    ZBString statusText;
    float statusValue = -1.0f;
    // A shop's song not bought yet: its price (-1: none) and the address of its preview. The
    // library file stores neither; both go when the track becomes an ordinary file (ostatus 0).
    float shopPrice = -1.0f;
    ZBString previewUrl;

    TZBDatabaseTrack() = default;
    TZBDatabaseTrack(const TZBDatabaseTrack&) = default;
    TZBDatabaseTrack& operator=(const TZBDatabaseTrack&) = default;
    TZBDatabaseTrack(TZBDatabaseTrack&&) = default;
    TZBDatabaseTrack& operator=(TZBDatabaseTrack&&) = default;

    // Gives every number, flag, the grid, cues and loops their fresh values; with clearTexts
    // also empties the tag texts, stripe, imgurl, linkedfile, statusText and previewUrl. searchText and the
    // highlight colour components are never touched.
    void reset(bool clearTexts);

    ZBString& tag(TagField field) { return tags[field]; }
    const ZBString& tag(TagField field) const { return tags[field]; }

    // The track's BPM: the first grid section's, 0 without a grid.
    double getBpm() const { return bgs.empty() ? 0.0 : bgs.front().bpm; }
};

// "%02d:%02d" minutes and seconds of a duration in milliseconds (4000000 gives 66:40).
ZBString formatTrackTime(int32_t durationMs);

// "%.1f" of a BPM (127.96 gives 128.0).
ZBString formatTrackBpm(double bpm);

// Writes a record to the log: the id and the twelve tag texts.
void printDetails(const TZBDatabaseTrack* rec);
