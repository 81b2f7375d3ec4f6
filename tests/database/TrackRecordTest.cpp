/*
 * Checks the track record's defaults, reset and copying, the time and BPM texts, and how paths are
 * classed as media, video or karaoke. The reset and copy tests start from filledRecord, which sets
 * many fields away from their defaults so that a change shows. The file tests either pass plain
 * paths, where the name decides, or build real files and zips in a TempFolder, which must outlive
 * the calls that look at the disk. isVideoFile answers 0, 1 or 2 here, 2 being the karaoke case.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "database/TZBDatabaseTrack.h"
#include "database/mediaFileTypes.h"
#include "common/zipExtraction.h"

namespace {

class TempFolder {
public:
    TempFolder()
    {
        char pattern[] = "/tmp/norvik-db-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name, const std::string& content = "x") const
    {
        const std::string full = path + "/" + name;
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and the file closed before the path is returned.
        std::ofstream(full) << content;
        return full;
    }
    std::string zip(const std::string& name, const std::vector<std::string>& entries) const
    {
        const std::string full = path + "/" + name;
        zipFile archive = zipOpen64(full.c_str(), APPEND_STATUS_CREATE);
        for (const std::string& entry : entries) {
            zipOpenNewFileInZip64(archive, entry.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
            zipWriteInFileInZip(archive, "data", 4);
            zipCloseFileInZip(archive);
        }
        // Closing writes the zip's central directory; without it the entries could not be listed.
        zipClose(archive, nullptr);
        return full;
    }
    std::string path;
};

TZBDatabaseTrack filledRecord()
{
    TZBDatabaseTrack rec;
    rec.id = 12;
    for (int i = 0; i < kTagFieldCount; ++i) rec.tags[i] = ZBString("text");
    rec.searchText = ZBString(" text");
    rec.hid = 3;
    rec.highlightColor[0] = 0.5f;
    rec.highlightColorValid = true;
    rec.mediatype = 1;
    // Above 2,147,483,647, the largest signed 32-bit number, so a size narrowed to 32 bits would
    // show.
    rec.size = 3'000'000'000LL;
    rec.duration_ms = 1000;
    rec.analysed = true;
    rec.bgs = {{120.0, 10.0}, {121.0, 20.0}, {122.0, 30.0}};
    rec.pitch_key = 5;
    rec.cue[3] = 777;
    rec.cue_out = 900;
    rec.loop[2] = {100, 200};
    rec.stripe = ZBString("ab-12345678");
    rec.imgurl = ZBString("http://img");
    rec.statusText = ZBString("status");
    rec.statusValue = 4.0f;
    return rec;
}

}  // namespace

TEST(TrackRecord, FreshRecordHasTheDocumentedDefaults)
{
    const TZBDatabaseTrack rec;
    EXPECT_EQ(rec.id, -1);
    EXPECT_EQ(rec.hid, -1);
    EXPECT_EQ(rec.mediatype, -1);
    EXPECT_EQ(rec.gnr1, -1);
    EXPECT_EQ(rec.duration_ms, -1);
    EXPECT_EQ(rec.cue_out, -1);
    EXPECT_FALSE(rec.analysed);
    EXPECT_EQ(rec.statusValue, -1.0f);
    for (const TZBTrackLoop& loop : rec.loop) EXPECT_EQ(loop.in, -1);
    for (const ZBString& text : rec.tags) EXPECT_TRUE(text.isEmpty());
}

TEST(TrackRecord, ResetKeepsTextsAndColourUnlessAskedToClearTexts)
{
    TZBDatabaseTrack rec = filledRecord();
    rec.reset(false);
    EXPECT_EQ(rec.id, -1);
    EXPECT_EQ(rec.cue_out, -1);
    // A cue point goes back to 0, while cue_out and both ends of a loop go back to -1.
    EXPECT_EQ(rec.cue[3], 0);
    EXPECT_EQ(rec.statusValue, -1.0f);
    EXPECT_EQ(rec.size, 0);
    EXPECT_FALSE(rec.analysed);
    EXPECT_TRUE(rec.bgs.empty());
    for (const TZBTrackLoop& loop : rec.loop) {
        EXPECT_EQ(loop.in, -1);
        EXPECT_EQ(loop.out, -1);
    }
    EXPECT_EQ(rec.tags[TAG_ARTIST], ZBString("text"));
    EXPECT_EQ(rec.stripe, ZBString("ab-12345678"));
    EXPECT_EQ(rec.highlightColor[0], 0.5f);
    // The colour components keep their old values while the flag drops, so a component alone does
    // not tell whether a colour is set.
    EXPECT_FALSE(rec.highlightColorValid);

    rec.reset(true);
    for (const ZBString& text : rec.tags) EXPECT_TRUE(text.isEmpty());
    EXPECT_TRUE(rec.stripe.isEmpty());
    EXPECT_TRUE(rec.imgurl.isEmpty());
    EXPECT_TRUE(rec.statusText.isEmpty());
    // The search text and the colour components are never touched by reset.
    EXPECT_EQ(rec.searchText, ZBString(" text"));
    EXPECT_EQ(rec.highlightColor[0], 0.5f);
}

TEST(TrackRecord, CopiesShareNothing)
{
    const TZBDatabaseTrack original = filledRecord();
    TZBDatabaseTrack copy = original;
    ASSERT_EQ(copy.bgs.size(), 3u);
    copy.bgs[0].bpm = 99.0;
    copy.bgs.pop_back();
    copy.tags[TAG_TITLE] = ZBString("changed");
    EXPECT_EQ(original.bgs.size(), 3u);
    EXPECT_EQ(original.bgs[0].bpm, 120.0);
    EXPECT_EQ(original.tags[TAG_TITLE], ZBString("text"));
    EXPECT_EQ(copy.size, 3'000'000'000LL);  // sizes past 2 GiB stay positive
}

TEST(TrackRecord, TimeAndBpmTexts)
{
    // Milliseconds are cut to whole seconds, so 59999 is still 00:59, and minutes run past 59 with
    // no hours part: 4000000 ms is 4000 s, or 66:40.
    const struct {
        int32_t ms;
        const char* text;
    } times[] = {{59999, "00:59"}, {60000, "01:00"}, {4000000, "66:40"}, {0, "00:00"}};
    for (const auto& row : times) EXPECT_EQ(formatTrackTime(row.ms).toStdString(), row.text) << row.ms;
    // The BPM is rounded to one decimal, not cut, so 127.96 becomes 128.0.
    EXPECT_EQ(formatTrackBpm(127.96).toStdString(), "128.0");
    EXPECT_EQ(formatTrackBpm(85.0).toStdString(), "85.0");
}

TEST(MediaFileTypes, ClassifiesByExtension)
{
    // The two answers are independent: .vob is video but not media. Letter case does not matter, a
    // file name starting with a dot is refused, and a trailing $ is accepted after cda and aiff
    // but not after mp3.
    const struct {
        const char* path;
        bool media;
        int video;
    } rows[] = {
        {"/m/song.mp3", true, 0},         {"/m/SONG.MP3", true, 0},      {"/m/clip.mp4", true, 1},
        {"/m/clip.MKV", true, 1},         {"/m/disc.vob", false, 1},     {"/m/track.flac", true, 0},
        {"/m/.hidden.mp3", false, 0},     {"/m/noextension", false, 0},  {"/m/readme.txt", false, 0},
        {"/m/cd track 1.cda$", true, 0},  {"/m/x.aiff$", true, 0},       {"/m/x.mp3$", false, 0},
        {"/m/video.mp4e", true, 1},       {"/m/a.m3e", true, 0},
    };
    for (const auto& row : rows) {
        // Passing false turns the existence check off, so these paths need not exist.
        EXPECT_EQ(isMediaFile(ZBString(row.path), false), row.media) << row.path;
        EXPECT_EQ(isVideoFile(ZBString(row.path)), row.video) << row.path;
    }
}

TEST(MediaFileTypes, ExistenceCheckSparesNamesEndingInDollar)
{
    TempFolder folder;
    const std::string present = folder.file("here.mp3");
    EXPECT_TRUE(isMediaFile(ZBString(present), true));
    EXPECT_FALSE(isMediaFile(ZBString(folder.path + "/missing.mp3"), true));
    EXPECT_TRUE(isMediaFile(ZBString(folder.path + "/missing.cda$"), true));
}

TEST(MediaFileTypes, KaraokePartnerIsFoundInAnyLetterCase)
{
    TempFolder folder;
    const std::string mp3 = folder.file("song.mp3");
    const std::string wav = folder.file("other.wav");
    const std::string flac = folder.file("third.flac");
    folder.file("SONG.CDG");
    folder.file("third.cdg");
    EXPECT_EQ(isVideoFile(ZBString(mp3)), 2);
    EXPECT_EQ(isVideoFile(ZBString(wav)), 0);
    // third.cdg exists, yet the answer stays 0: a partner file counts for mp3 and wav here, but
    // not for flac.
    EXPECT_EQ(isVideoFile(ZBString(flac)), 0);
    folder.file("other.cdg");
    // The same path gave 0 before its partner was created, so an earlier answer must not be
    // remembered.
    EXPECT_EQ(isVideoFile(ZBString(wav)), 2);
}

TEST(MediaFileTypes, ZipCountsAsMediaOnlyWithCdgGraphics)
{
    TempFolder folder;
    const std::string karaoke = folder.zip("karaoke.zip", {"song.mp3", "Song.CDG"});
    // The match is on the last three letters without a dot, so "graphicscdg" counts; "cd" in the
    // next archive is too short.
    const std::string noDot = folder.zip("nodot.zip", {"readme", "graphicscdg"});
    const std::string plain = folder.zip("plain.zip", {"a.txt", "cd"});
    EXPECT_TRUE(isMediaFile(ZBString(karaoke), true));
    EXPECT_TRUE(isKaraokeZip(ZBString(noDot)));
    EXPECT_FALSE(isMediaFile(ZBString(plain), true));
    EXPECT_FALSE(isKaraokeZip(ZBString(folder.path + "/missing.zip")));
    // A file that cannot be read as a zip gives the same answer as an archive without graphics.
    EXPECT_FALSE(zipContainsCdg(folder.file("broken.zip", "not a zip").c_str()));
    // Every zip is karaoke to isVideoFile, without opening it.
    EXPECT_EQ(isVideoFile(ZBString(plain)), 2);
    EXPECT_EQ(isVideoFile(ZBString("/nowhere/x.ZIP")), 2);
}

TEST(MediaFileTypes, CdgNamesNeedThreeCharacters)
{
    EXPECT_TRUE(isCdgFileName("a.CdG"));
    EXPECT_TRUE(isCdgFileName("cdg"));
    // Two characters cannot hold the ending, so the length has to be checked before the last three
    // are compared.
    EXPECT_FALSE(isCdgFileName("dg"));
    EXPECT_FALSE(isCdgFileName("a.cdx"));
}
