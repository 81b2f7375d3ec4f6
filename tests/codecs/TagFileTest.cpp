/*
 * Runs ZBTagFile against real media files. toneFile() keeps one untagged tone per container in the
 * shared cache, and copyTo() puts a copy into the folder of the running test. There TagLib writes
 * tags or pictures directly, so what ZBTagFile reads is checked against another writer. The TagLib
 * objects live in inner blocks or branches so that the file is closed before ZBTagFile opens it.
 * Other tests damage the files, swap in pipes and devices, or read from two threads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include "codecs/ZBTagFile.h"
#include "tests/codecs/MediaFixtures.h"

namespace {

// A one-second tone of the given container, made once per test process.
std::string toneFile(const std::string& ext)
{
    // A tone left by an earlier process is reused too, since only the file's existence is checked.
    const std::string path = fixtureFolder() + "tagtone." + ext;
    struct stat info;
    if (stat(path.c_str(), &info) == 0)
        return path;
    // The name ends in the extension again because ffmpeg chooses the container by it; no -f is
    // given here.
    const std::string partial = path + ".part." + std::to_string(getpid()) + "." + ext;
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=1", "-ac", "2", "-map_metadata", "-1"};
    if (ext == "m4a")
        args.insert(args.end(), {"-c:a", "aac"});
    if (ext == "ogg")
        args.insert(args.end(), {"-c:a", "libvorbis"});
    if (ext == "wma")
        args.insert(args.end(), {"-c:a", "wmav2"});
    args.push_back(partial);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(runTool(args)) << ext;
    std::rename(partial.c_str(), path.c_str());
    return path;
}

std::string copyTo(const std::string& source, const std::string& target)
{
    const std::vector<char> bytes = fileBytes(source);
    // The unnamed stream is destroyed at the end of the statement, so the bytes are written out
    // before the path is returned.
    std::ofstream(target, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return target;
}

void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string field(ZBTagFile& file, TagField which)
{
    ZBString text;
    // A field without content must still succeed and give an empty text, so tests may compare with
    // "".
    EXPECT_TRUE(file.getField(which, &text));
    return text.toStdString();
}

// Writes one PNG chunk: length, type, data and checksum, with both numbers in big-endian order.
void appendChunk(std::vector<char>& out, const char* type, const std::vector<unsigned char>& data)
{
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((size >> shift) & 0xff));
    std::vector<unsigned char> body(type, type + 4);
    // The checksum covers the type and the data but not the length, hence the joined buffer.
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    const uint32_t crc = static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((crc >> shift) & 0xff));
}

// A real gradient PNG of width x width pixels, grey.
std::vector<char> makePng(int width)
{
    std::vector<char> png = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    // The 13 header bytes are width, height, bit depth and four more values. Those stay 0, and
    // colour type 0 is greyscale.
    std::vector<unsigned char> header(13, 0);
    header[0] = static_cast<unsigned char>(width >> 24);
    header[1] = static_cast<unsigned char>(width >> 16);
    header[2] = static_cast<unsigned char>(width >> 8);
    header[3] = static_cast<unsigned char>(width);
    // The height is a copy of the width, so the picture is square.
    std::copy(header.begin(), header.begin() + 4, header.begin() + 4);
    header[8] = 8;   // bit depth, grey
    appendChunk(png, "IHDR", header);
    std::vector<unsigned char> raw;
    for (int y = 0; y < width; ++y) {
        // Each row starts with its filter type, 0 for none. A width of 48 gives 48 * 49 = 2352 raw
        // bytes.
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            raw.push_back(static_cast<unsigned char>((x * 7 + y * 13) & 0xff));
    }
    // compressBound() gives the largest possible size. compress() then sets packedSize to the real
    // one, and the buffer is cut to it.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

TagLib::ByteVector asVector(const std::vector<char>& bytes)
{
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

TagLib::ByteVector apeCoverItem(const std::vector<char>& picture)
{
    // An APE cover item is a file name, a zero byte and then the picture. The ByteVector is built
    // without the string's own terminator, so the zero is appended by hand.
    TagLib::ByteVector value("cover.png");
    value.append('\0');
    value.append(asVector(picture));
    return value;
}

void addComment(TagLib::ID3v2::Tag* tag, const char* description, const char* text)
{
    auto* frame = new TagLib::ID3v2::CommentsFrame(TagLib::String::UTF8);
    frame->setDescription(description);
    frame->setText(text);
    // The tag takes ownership of the frame, so it must not be deleted here.
    tag->addFrame(frame);
}

void addTextFrame(TagLib::ID3v2::Tag* tag, const char* id, const char* text)
{
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(text);
    // As above, the tag now owns the frame.
    tag->addFrame(frame);
}

class TagFileTest : public ::testing::Test {
protected:
    // Every test gets a folder of its own. The path ends in a slash, so file names are simply
    // appended.
    void SetUp() override { folder = makeTempFolder(); }
    std::string folder;
};

TEST_F(TagFileTest, ArtistAndTitleFallBackToTheFileName)
{
    struct Case { const char* name; const char* artist; const char* title; };
    // The name is split at the first " - " only, so "A - B - C" gives the title "B - C". Without a
    // separator the whole name is the title.
    const Case cases[] = {
        {"Band - Song.mp3", "Band", "Song"},
        {"Intro.mp3", "", "Intro"},
        {"A - B - C.mp3", "A", "B - C"},
    };
    ZBTagFile file;   // reused across files, as its owners do
    for (const Case& c : cases) {
        const std::string path = copyTo(toneFile("mp3"), folder + c.name);
        ASSERT_TRUE(file.open(ZBString(path))) << c.name;
        EXPECT_EQ(field(file, TAG_ARTIST), c.artist) << c.name;
        EXPECT_EQ(field(file, TAG_TITLE), c.title) << c.name;
        EXPECT_EQ(field(file, TAG_FILENAME), path);
    }

    const std::string onlyArtist = copyTo(toneFile("mp3"), folder + "X - Y.mp3");
    {
        TagLib::MPEG::File mpeg(onlyArtist.c_str());
        mpeg.ID3v2Tag(true)->setArtist("Solo");
        ASSERT_TRUE(mpeg.save());
    }
    ASSERT_TRUE(file.open(ZBString(onlyArtist)));
    EXPECT_EQ(field(file, TAG_ARTIST), "Solo");
    // An artist in the tag turns the file name off for both fields: the title stays empty and does
    // not become "Y".
    EXPECT_EQ(field(file, TAG_TITLE), "");

    EXPECT_FALSE(file.open(ZBString(folder + "missing.mp3")));
    // The failed open also drops the file that was open before.
    EXPECT_FALSE(file.isValid());
    // A path ending in "$" opens although nothing is there.
    EXPECT_TRUE(file.open(ZBString(folder + "Dj - Share$")));
    EXPECT_EQ(field(file, TAG_ARTIST), "Dj");
    // There is no tag behind this name to write to, so the edit is refused.
    EXPECT_FALSE(file.setField(TAG_ARTIST, ZBString("x")));
}

TEST_F(TagFileTest, ProgramCommentsAreSkippedAndKeyAndTempoRead)
{
    // Runs with the program's comment before and after the user's one, so simply taking the first
    // or the last frame would fail one of the rounds.
    for (bool programFirst : {true, false}) {
        const std::string path = copyTo(toneFile("mp3"), folder + "comm.mp3");
        {
            TagLib::MPEG::File mpeg(path.c_str());
            TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
            if (programFirst)
                addComment(tag, "iTunNORM", " 0000031E 0000031E");
            addComment(tag, "", "warm-up opener");
            if (!programFirst)
                addComment(tag, "iTunNORM", " 0000031E 0000031E");
            addComment(tag, "CDDB disc id", "8a0b9c0d");
            addTextFrame(tag, "TBPM", "126");
            // Of two tempo frames the first one counts, so 99 must not show up.
            addTextFrame(tag, "TBPM", "99");
            addTextFrame(tag, "TKEY", "8A");
            ASSERT_TRUE(mpeg.save());
        }
        ZBTagFile file;
        ASSERT_TRUE(file.open(ZBString(path)));
        EXPECT_EQ(field(file, TAG_COMMENT), "warm-up opener") << programFirst;
        EXPECT_EQ(field(file, TAG_BPM), "126");
        EXPECT_EQ(field(file, TAG_KEY), "8A");
    }

    // A bare "initialkey" atom cannot be stored (atom names have four bytes): the freeform one is.
    struct Mp4Case { int tempo; const char* key; const char* expectedBpm; const char* expectedKey; };
    // A tempo of 0 means none and reads as empty, while 1 is a real value. The third case shows
    // that the key is taken by its atom name, not from just any freeform atom.
    const Mp4Case cases[] = {{0, "----:com.apple.iTunes:initialkey", "", "Am"},
                             {128, "----:com.apple.iTunes:initialkey", "128", "Am"},
                             {1, "----:com.apple.iTunes:other", "1", ""}};
    for (const Mp4Case& c : cases) {
        const std::string path = copyTo(toneFile("m4a"), folder + "tempo.m4a");
        {
            TagLib::MP4::File mp4(path.c_str());
            mp4.tag()->setItem("tmpo", TagLib::MP4::Item(c.tempo));
            mp4.tag()->setItem(c.key, TagLib::MP4::Item(TagLib::StringList("Am")));
            ASSERT_TRUE(mp4.save());
        }
        ZBTagFile file;
        ASSERT_TRUE(file.open(ZBString(path)));
        EXPECT_EQ(field(file, TAG_BPM), c.expectedBpm) << c.tempo;
        EXPECT_EQ(field(file, TAG_KEY), c.expectedKey) << c.key;
    }
}

TEST_F(TagFileTest, KaraokeGraphicsReadTheAudioBesideThem)
{
    // The audio is "Song.WAV" and the graphics "song.CDG", so the match has to ignore case in both
    // name and extension.
    const std::string wav = folder + "Song.WAV";
    ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "sine=duration=1", wav}));
    {
        TagLib::RIFF::WAV::File wave(wav.c_str());
        wave.ID3v2Tag()->setTitle("From Wav");
        ASSERT_TRUE(wave.save());
    }
    writeBytes(folder + "song.CDG", std::vector<char>(96, 0));
    ZBTagFile file;
    ASSERT_TRUE(file.open(ZBString(folder + "song.CDG")));
    EXPECT_EQ(field(file, TAG_TITLE), "From Wav");

    // Now both a WAV and an MP3 lie beside the graphics and the MP3 wins. The same path gives a
    // new result, so the search has to run at each open.
    const std::string mp3 = copyTo(toneFile("mp3"), folder + "song.mp3");
    {
        TagLib::MPEG::File mpeg(mp3.c_str());
        mpeg.ID3v2Tag(true)->setTitle("From Mp3");
        ASSERT_TRUE(mpeg.save());
    }
    ASSERT_TRUE(file.open(ZBString(folder + "song.CDG")));
    EXPECT_EQ(field(file, TAG_TITLE), "From Mp3");
}

// Only regular files are read: a pipe would block the reader and /dev/zero never ends. A stop
// flag cuts the reads of a long file short.
TEST_F(TagFileTest, PipesAndDevicesAreRefusedAndAStopCutsLongReadsShort)
{
    // Opening a pipe without a writer would block for good, so a broken check makes this test hang
    // rather than fail.
    const std::string pipe = folder + "Band - Pipe.mp3";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const std::string zero = folder + "Band - Zero.mp3";
    // The link has an ordinary name, so the refusal must look at what it points to.
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    ZBTagFile file;
    for (const auto& [path, kind] : {std::pair{pipe, "a named pipe"}, std::pair{zero, "a device"}}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(file.open(ZBString(path)));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("refused to open tag file '" + path + "': it is " + kind), std::string::npos) << log;
        EXPECT_FALSE(file.isValid());
    }

    // 8 GB of zeros: the MPEG reader would look for a frame through all of it.
    const std::string big = folder + "Band - Zeros.mp3";
    std::ofstream(big).close();
    // truncate() only sets the length, so the file has a hole instead of data and takes hardly any
    // disk space.
    ASSERT_EQ(truncate(big.c_str(), off_t(8) << 30), 0);
    // The flag is already set before the open. The open must still succeed and fall back to the
    // file name.
    std::atomic<bool> stop{true};
    file.setStopFlag(&stop);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(file.open(ZBString(big)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(field(file, TAG_ARTIST), "Band") << "named by its file name";
    file.close();
    // The flag is still true and would cut the next reads short as well, so it is taken away
    // first.
    file.setStopFlag(nullptr);
    ASSERT_TRUE(file.open(ZBString(copyTo(toneFile("mp3"), folder + "Tone.mp3"))));
    int rate = 0, channels = 0, bits = 0, kbps = 0, ms = 0;
    int64_t size = 0;
    EXPECT_TRUE(file.getAudioProperties(&rate, &channels, &bits, &kbps, &ms, &size)) << "reads go on without the flag";
}

TEST(TagNames, GenresCodesAndArtistTitle)
{
    // These are the positions in the ID3v1 genre list, where Blues is 0 and Rock is 17.
    EXPECT_EQ(genreIndexOf(ZBString("Rock")), 17);
    EXPECT_EQ(genreIndexOf(ZBString("Blues")), 0);
    EXPECT_EQ(genreIndexOf(ZBString("")), -1);
    EXPECT_EQ(genreIndexOf(ZBString("Nope")), -1);
    EXPECT_EQ(findTagField("ARTI"), -1);
    EXPECT_EQ(findTagField("arti"), 1);
    // The separator appears only when both parts have text.
    EXPECT_EQ(joinArtistTitle(ZBString("A"), ZBString("B")).toStdString(), "A - B");
    EXPECT_EQ(joinArtistTitle(ZBString(""), ZBString("B")).toStdString(), "B");
    EXPECT_EQ(joinArtistTitle(ZBString("A"), ZBString("")).toStdString(), "A");
}

TEST_F(TagFileTest, EditedFieldsSurviveSaveAndReopen)
{
    struct Edit { TagField field; const char* text; };
    // The first two texts hold characters outside ASCII, so the trip through each tag format also
    // checks the encoding.
    const Edit edits[] = {{TAG_ARTIST, "Ölafur & Co"}, {TAG_TITLE, "Nuit — Blanche"}, {TAG_GENRE, "House"},
                          {TAG_COMMENT, "peak time"}, {TAG_ALBUM, "Sets 2"}, {TAG_TRACK, "7"},
                          {TAG_YEAR, "2019"}};
    for (const char* ext : {"mp3", "m4a", "flac", "ogg"}) {
        const std::string path = copyTo(toneFile(ext), folder + "Old - Name." + ext);
        ZBTagFile file;
        ASSERT_TRUE(file.open(ZBString(path))) << ext;
        for (const Edit& edit : edits)
            EXPECT_TRUE(file.setField(edit.field, ZBString(edit.text))) << ext << edit.field;
        // Setting the file name is accepted but has no effect, whereas setting the tempo is
        // refused.
        EXPECT_TRUE(file.setField(TAG_FILENAME, ZBString("ignored")));
        EXPECT_FALSE(file.setField(TAG_BPM, ZBString("120")));
        // The artist and title read at open stay until the next open.
        EXPECT_EQ(field(file, TAG_ARTIST), "Old");
        EXPECT_EQ(field(file, TAG_TITLE), "Name");
        // save() reports its outcome on stderr, which is captured here and searched for the
        // message.
        testing::internal::CaptureStderr();
        EXPECT_TRUE(file.save()) << ext;
        EXPECT_NE(testing::internal::GetCapturedStderr().find("tag: after saving OK"), std::string::npos);
        file.close();
        // Only a fresh open shows the edits, and it proves that they reached the disk.
        ASSERT_TRUE(file.open(ZBString(path)));
        for (const Edit& edit : edits)
            EXPECT_EQ(field(file, edit.field), edit.text) << ext << " field " << edit.field;
    }

    std::vector<char> noise(4096);
    // The fixed seed gives the same noise on every run.
    std::mt19937 random(53);
    for (char& byte : noise)
        byte = static_cast<char>(random());
    writeBytes(folder + "Noise - Maker.ogg", noise);
    ZBTagFile file;
    // Contents that are no Ogg file still open, with fields taken from the name. Editing and
    // saving then fail, since there is no tag to hold a change.
    ASSERT_TRUE(file.open(ZBString(folder + "Noise - Maker.ogg")));
    EXPECT_EQ(field(file, TAG_ARTIST), "Noise");
    EXPECT_EQ(field(file, TAG_GENRE), "");
    EXPECT_FALSE(file.setField(TAG_ARTIST, ZBString("x")));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(file.save());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("tag: after saving NOT ok"), std::string::npos);
    file.close();
    EXPECT_FALSE(file.save());
}

TEST_F(TagFileTest, CoverPicturesComeBackByteForByte)
{
    const std::vector<char> png = makePng(48);
    const std::vector<std::string> kinds = {"mp3", "m4a", "flac", "wma", "wv", "mp3-ape"};
    for (const std::string& kind : kinds) {
        // "mp3-ape" is an ordinary mp3 whose picture sits in an APE tag instead of ID3v2, so it
        // shares the extension.
        const std::string ext = kind == "mp3-ape" ? "mp3" : kind;
        const std::string path = copyTo(toneFile(ext), folder + "cover." + ext);
        if (kind == "mp3") {
            TagLib::MPEG::File file(path.c_str());
            auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
            frame->setMimeType("image/png");
            frame->setPicture(asVector(png));
            // The tag owns the frame from here on.
            file.ID3v2Tag(true)->addFrame(frame);
            ASSERT_TRUE(file.save());
        } else if (kind == "mp3-ape") {
            TagLib::MPEG::File file(path.c_str());
            file.APETag(true)->setData("COVER ART (FRONT)", apeCoverItem(png));
            // Writes just the APE tag and leaves other tags in the file alone.
            ASSERT_TRUE(file.save(TagLib::MPEG::File::APE, TagLib::File::StripNone));
        } else if (kind == "m4a") {
            TagLib::MP4::File file(path.c_str());
            TagLib::MP4::CoverArtList covers;
            covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, asVector(png)));
            file.tag()->setItem("covr", TagLib::MP4::Item(covers));
            ASSERT_TRUE(file.save());
        } else if (kind == "flac") {
            TagLib::FLAC::File file(path.c_str());
            auto* picture = new TagLib::FLAC::Picture();
            picture->setMimeType("image/png");
            picture->setData(asVector(png));
            // The file object takes the picture over and frees it.
            file.addPicture(picture);
            ASSERT_TRUE(file.save());
        } else if (kind == "wma") {
            TagLib::ASF::File file(path.c_str());
            TagLib::ASF::Picture picture;
            picture.setMimeType("image/png");
            picture.setType(TagLib::ASF::Picture::FrontCover);
            picture.setPicture(asVector(png));
            file.tag()->setAttribute("WM/Picture", TagLib::ASF::Attribute(picture));
            ASSERT_TRUE(file.save());
        } else if (kind == "wv") {
            TagLib::WavPack::File file(path.c_str());
            file.APETag(true)->setData("COVER ART (FRONT)", apeCoverItem(png));
            ASSERT_TRUE(file.save());
        }
        ZBTagFile tags;
        ASSERT_TRUE(tags.open(ZBString(path)));
        unsigned char* bytes = nullptr;
        int length = 0;
        ASSERT_TRUE(tags.getCoverArt(&bytes, &length)) << kind;
        EXPECT_EQ(std::vector<char>(bytes, bytes + length), png) << kind;
        // getCoverArt() hands over an array made with new[], which the caller has to free.
        delete[] bytes;
    }
    ZBTagFile plain;
    ASSERT_TRUE(plain.open(ZBString(toneFile("ogg"))));
    // Both outputs start with junk, so the checks below prove that a failed call resets them to
    // null and 0.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(1);
    int length = 5;
    EXPECT_FALSE(plain.getCoverArt(&bytes, &length));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);
}

std::string probe(const std::string& path, const std::string& entry)
{
    // nokey=1 makes ffprobe print the bare value, and the first line is returned. The output file
    // lies beside the probed one and is overwritten by the next call.
    const std::string out = path + ".probe";
    EXPECT_TRUE(runTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entry, "-of",
                         "default=noprint_wrappers=1:nokey=1", path},
                        out));
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST_F(TagFileTest, AudioPropertiesMatchTheProbe)
{
    for (const char* ext : {"mp3", "m4a", "flac", "ogg", "wma", "wv"}) {
        const std::string path = toneFile(ext);
        ZBTagFile file;
        ASSERT_TRUE(file.open(ZBString(path)));
        int rate = 0, channels = 0, bits = 0, kbps = 0, lengthMs = 0;
        int64_t size = 0;
        ASSERT_TRUE(file.getAudioProperties(&rate, &channels, &bits, &kbps, &lengthMs, &size)) << ext;
        EXPECT_EQ(std::to_string(rate), probe(path, "stream=sample_rate")) << ext;
        EXPECT_EQ(std::to_string(channels), probe(path, "stream=channels")) << ext;
        EXPECT_EQ(std::to_string(size), probe(path, "format=size")) << ext;
        const double seconds = std::stod(probe(path, "format=duration"));
        // The length is in milliseconds but holds whole seconds, as the check on the remainder
        // below shows, so it may be off from the probed value by up to a second.
        EXPECT_NEAR(lengthMs / 1000, seconds, 1.0) << ext;
        EXPECT_EQ(lengthMs % 1000, 0);
        EXPECT_EQ(bits, 16);
        EXPECT_GT(kbps, 0) << ext;
    }
    ZBTagFile closed;
    int rate = 0, channels = 0, bits = 0, kbps = 0, lengthMs = 0;
    int64_t size = 0;
    EXPECT_FALSE(closed.getAudioProperties(&rate, &channels, &bits, &kbps, &lengthMs, &size));
    // Without an open file the outputs are set to -1 rather than left at 0.
    EXPECT_EQ(rate, -1);
    EXPECT_EQ(size, -1);
}

TEST_F(TagFileTest, DamagedFilesGiveNameFieldsOnly)
{
    for (const char* ext : {"mp3", "m4a", "flac", "ogg", "wma", "wv"}) {
        const std::vector<char> whole = fileBytes(toneFile(ext));
        // Three kinds of damage: the first third of the file, its first 40 bytes, and the full
        // length filled with zeros.
        const std::vector<std::vector<char>> damaged = {
            std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 3)),
            std::vector<char>(whole.begin(), whole.begin() + 40),
            std::vector<char>(whole.size(), 0)};
        for (size_t i = 0; i < damaged.size(); ++i) {
            const std::string path = folder + "Cut - Copy." + ext;
            writeBytes(path, damaged[i]);
            ZBTagFile file;
            // Damage must not make the open fail. Artist and title come from the name "Cut -
            // Copy", and the fields checked in the loop stay empty.
            ASSERT_TRUE(file.open(ZBString(path))) << ext << i;
            EXPECT_EQ(field(file, TAG_ARTIST), "Cut") << ext << i;
            EXPECT_EQ(field(file, TAG_TITLE), "Copy") << ext << i;
            for (TagField f : {TAG_BPM, TAG_GENRE, TAG_KEY, TAG_COMMENT, TAG_ALBUM, TAG_TRACK, TAG_YEAR})
                EXPECT_EQ(field(file, f), "") << ext << i;
            unsigned char* bytes = nullptr;
            int length = 0;
            EXPECT_FALSE(file.getCoverArt(&bytes, &length));
        }
    }
}

TEST_F(TagFileTest, TwoThreadsWithTheirOwnReadersAgree)
{
    const char* exts[] = {"mp3", "m4a", "flac", "ogg"};
    std::vector<std::string> paths;
    for (int i = 0; i < 200; ++i) {
        // The four containers take turns, which gives 50 files of each.
        const std::string ext = exts[i % 4];
        paths.push_back(copyTo(toneFile(ext), folder + "Artist" + std::to_string(i) + " - T." + ext));
    }
    auto readAll = [&](std::vector<std::string>* out) {
        // Each call has its own reader and its own result list. The threads share only paths,
        // which is complete by now and no longer changes.
        ZBTagFile file;
        for (const std::string& path : paths) {
            file.open(ZBString(path));
            int rate = 0, channels = 0, bits = 0, kbps = 0, lengthMs = 0;
            int64_t size = 0;
            file.getAudioProperties(&rate, &channels, &bits, &kbps, &lengthMs, &size);
            out->push_back(field(file, TAG_ARTIST) + "|" + field(file, TAG_TITLE) + "|" + field(file, TAG_YEAR) +
                           "|" + std::to_string(rate) + "|" + std::to_string(size));
        }
    };
    std::vector<std::string> single, first, second;
    // A run on one thread comes first and serves as the reference for both others.
    readAll(&single);
    std::thread a(readAll, &first), b(readAll, &second);
    a.join();
    b.join();
    EXPECT_EQ(first, single);
    EXPECT_EQ(second, single);
    // Agreement alone could hide a shared mistake, so one entry is checked in full. File 5 is an
    // m4a, as 5 % 4 = 1, and its empty year leaves the two bars side by side.
    EXPECT_EQ(single[5], "Artist5|T||44100|" + std::to_string(fileBytes(paths[5]).size()));
}

} // namespace
