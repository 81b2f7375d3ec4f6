/*
 * Returns a track record to its default values and turns its time, tempo and tags into text for
 * display or the log. The defaults come from a newly constructed record, so the member
 * initialisers in the header are their one source. Fields are copied one by one, which means a new
 * field of the record keeps its old value on reset until it gets a line here.
 */
#include "database/TZBDatabaseTrack.h"

#include <cstdio>

#include "database/libraryLog.h"

void TZBDatabaseTrack::reset(bool clearTexts)
{
    // Build the fresh values once and copy them over, keeping what reset must not touch.
    const TZBDatabaseTrack fresh;
    // The id goes back to -1, not stored, so a caller resetting a stored record has to put the id
    // back itself.
    id = fresh.id;
    hid = fresh.hid;
    highlightColorValid = fresh.highlightColorValid;
    mediatype = fresh.mediatype;
    gnr1 = fresh.gnr1;
    gnr2 = fresh.gnr2;
    gnr3 = fresh.gnr3;
    size = fresh.size;
    playedInThisSession = fresh.playedInThisSession;
    isnew = fresh.isnew;
    isExplicit = fresh.isExplicit;
    duration_ms = fresh.duration_ms;
    analysed = fresh.analysed;
    ostatus = fresh.ostatus;
    rating = fresh.rating;
    playCount = fresh.playCount;
    dtAdded = fresh.dtAdded;
    dtPlayed = fresh.dtPlayed;
    bitRate = fresh.bitRate;
    sr = fresh.sr;
    ch = fresh.ch;
    bitDepth = fresh.bitDepth;
    // Without a grid getBpm returns 0.
    bgs.clear();
    pitch_key = fresh.pitch_key;
    pgain = fresh.pgain;
    pgainValid = fresh.pgainValid;
    eql = fresh.eql;
    eqm = fresh.eqm;
    eqh = fresh.eqh;
    currentcue = fresh.currentcue;
    for (int i = 0; i < kCueCount; ++i) cue[i] = fresh.cue[i];
    cue_in = fresh.cue_in;
    cue_out = fresh.cue_out;
    cue_in_user = fresh.cue_in_user;
    cue_out_user = fresh.cue_out_user;
    for (int i = 0; i < kLoopCount; ++i) loop[i] = fresh.loop[i];
    statusValue = fresh.statusValue;
    shopPrice = fresh.shopPrice;
    if (clearTexts) {
        for (ZBString& text : tags) text = ZBString();
        stripe = ZBString();
        imgurl = ZBString();
        linkedfile = ZBString();
        statusText = ZBString();
        previewUrl = ZBString();
    }
}

ZBString formatTrackTime(int32_t durationMs)
{
    // Part seconds are dropped, not rounded: 59999 ms gives 00:59. The unknown duration -1 divides
    // to 0 and shows as 00:00.
    const int32_t seconds = durationMs / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    return ZBString(text);
}

ZBString formatTrackBpm(double bpm)
{
    // ZBString's formatter writes numbers in the C locale, whatever the process locale says.
    return ZBString::formatted(u"%.1f", bpm);
}

void printDetails(const TZBDatabaseTrack* rec)
{
    if (!rec) {
        ZBLIBLOG("error: printDetails: track is NULL");
        return;
    }
    ZBLIBLOG("--- track id=%05d", rec->id);
    char text[4096];
    for (int i = 0; i < kTagFieldCount; ++i) {
        // Cleared each round, so a conversion that writes nothing logs an empty text and not the
        // previous tag.
        text[0] = 0;
        rec->tags[i].toUTF8(text, sizeof text);
        ZBLIBLOG("tag %02d/%s: %s", i, tagFieldCode(static_cast<TagField>(i)), text);
    }
    ZBLIBLOG("---------------------");
}
