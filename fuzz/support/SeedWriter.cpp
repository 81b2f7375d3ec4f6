// Writes the small valid files the fuzzers start from, one folder per target below the folder it
// is given, through the program's own writers where it has them. The audio seeds come from sox
// and ffmpeg (fuzz/make-seeds.sh).
//   fuzz_seed_writer <folder>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

#include "codecs/TagField.h"
#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"
#include "controllers/ZBControllerScriptCatalog.h"
#include "controllers/ZBHidPage.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/ZBSettingsCipherPair.h"
#include "database/ZBStripeFile.h"
#include "gui/ZBSingersList.h"
#include "net/storedValueCipher.h"
#include "opengl_directx/ZBOverlayList.h"
#include "tests/dsp/TimecodeSignal.h"
#include "tests/gui/ImageTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Writes the text in binary mode, so the bytes and line ends that the seeds spell out reach the
// disk unchanged. An existing file is replaced. The folder must exist already, which main sees to
// before it runs each writer.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string escaped(const std::string& text)
{
    // Six output bytes for each input byte, the length of &quot; and of a reference such as
    // &#x09;, and one more for a terminator: 10 bytes of text get a buffer of 61. An empty text
    // still gets one byte.
    std::vector<char> buffer(text.size() * 6 + 1);
    return std::string(buffer.data(), escapeXMLText(text.c_str(), buffer.data(), buffer.size()));
}

// Fills the program's own database with four tracks and one list, saves it in both forms, and
// empties it again. The tracks go in first because the list items refer to them by the ids
// addTrack returns.
void writeLibraries(const fs::path& folder)
{
    ZBDatabase& db = *ZBDatabase::getInstance();
    // One plain path, one with UTF-8 characters beyond ASCII, one streaming link instead of a
    // path, and one with an ampersand that XML has to escape.
    const char* const names[] = {"/music/Artist - Song.mp3", "/music/\xE6\x97\xA5\xE6\x9C\xAC.flac",
                                 "tidal://track/1234", "/karaoke/Singer & Band - Hit.zip"};
    int ids[4] = {};
    for (int i = 0; i < 4; ++i) {
        TZBDatabaseTrack rec;
        rec.tags[TAG_FILENAME] = ZBString(names[i]);
        // Quotes, angle brackets, tabs and line breaks test the escaping of the saved file: an XML
        // reader turns a raw tab or line break inside an attribute into a space, so these survive
        // only as character references.
        rec.tags[TAG_ARTIST] = ZBString("Artist \"quoted\" <" + std::to_string(i) + ">");
        rec.tags[TAG_TITLE] = ZBString("Title\twith\ttabs");
        rec.tags[TAG_COMMENT] = ZBString("line one\nline two");
        rec.tags[TAG_YEAR] = ZBString("1999");
        rec.bgs = {{120.5 + i, 0.25}, {121.0, 30.0}};
        rec.duration_ms = 180000 + i;
        // Optional values are set on some tracks only, so both cases land in one file: the gain is
        // valid for tracks 0 and 2, the highlight colour for track 1 alone. The pitch key runs 1,
        // 6, 11, 16 and the media type 0, 1, 2, 0.
        rec.pgainValid = i % 2 == 0;
        rec.pgain = -3.5f;
        rec.pitch_key = 1 + i * 5;
        rec.cue[0] = 1000;
        rec.cue[3] = 4000;
        rec.loop[1] = {5000, 9000};
        rec.highlightColorValid = i == 1;
        rec.highlightColor[0] = 1.0f;
        rec.highlightColor[3] = 1.0f;
        rec.mediatype = i % 3;
        rec.rating = 4;
        rec.playCount = i;
        rec.dtAdded = 1700000000 + i;
        rec.stripe = ZBString("AB-12345678");
        ids[i] = db.addTrack(&rec);
    }
    ZBList* list = ZBList::create(ZBString("Crate & <friends>"), true, 1, 0);
    for (int id : ids)
        list->insertItem(ZBListItem(id), -1, false, true);
    // A second item for the first track, this time with a singer, a key adjustment and a further
    // song, so the list holds both plain items and a singer's item.
    ZBListItem singer(ids[0]);
    singer.singerName = ZBString("Anna");
    singer.kadj = 2;
    singer.moreSongs.push_back({ids[1], -1});
    list->insertItem(singer, -1, false, true);
    // Both saves come from the same contents and differ only in the flag, so the list must stay
    // alive until the two are done.
    db.save(ZBString((folder / "with-lists.xml").string()), true);
    db.save(ZBString((folder / "tracks-only.xml").string()), false);
    // The list is taken out of the register while it still exists, and only then deleted, so no
    // registered pointer outlives it.
    ZBList::unregister(list);
    delete list;
    // The database is a single instance for the whole process; tracks left in it would still be
    // there while the later writers run.
    db.removeAllTracks();
}

void writeLanguages(const fs::path& folder)
{
    // Starts both language files with the UTF-8 byte order mark, ahead of the XML declaration.
    const std::string header = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Holds one entry of each kind: string, label and hint. The hint's \\n is a backslash and an n
    // in the file, not a line break, while its quotes go through escaped() because they stand
    // inside an attribute.
    writeText(folder / "english.xml",
              header + "<languagestrings language=\"english\" locale=\"English\" targetversion=\"100\">\n"
                       "  <string action=\"txt_ok\" value=\"OK\"/>\n"
                       "  <label action=\"deck_play_pause\" value=\"Play\"/>\n"
                       "  <hint action=\"deck_play_pause\" value=\"" +
                  escaped("Start or pause the deck\\nShift: \"stutter\"") + "\"/>\n</languagestrings>\n");
    // Carries another language, locale and target version than the first file, and an umlaut as
    // raw UTF-8 bytes. The \xA4 escape ends where it does because the r after it is no hex digit;
    // a letter from a to f there would be read as part of the escape.
    writeText(folder / "deutsch.xml",
              header + "<languagestrings language=\"german\" locale=\"Deutsch\" targetversion=\"812\">\n"
                       "  <string action=\"txt_cancel\" value=\"Abbrechen\"/>\n"
                       "  <label action=\"master_volume\" value=\"Lautst\xC3\xA4rke\"/>\n"
                       "</languagestrings>\n");
}

void writeXml(const fs::path& folder)
{
    // Spells attribute values in many ways: signed whole numbers, a decimal, an exponent (1e3),
    // colours of six and eight digits, YES beside true, a named entity and a hexadecimal character
    // reference.
    writeText(folder / "skin.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<skin name=\"Test\" width=\"1280\" height=\"720.5\" scalable=\"YES\">\n"
              "  <button action=\"deck_play_pause\" x=\"-12\" y=\"+40\" colour=\"#FF8800\" hover=\"#11223344\"\n"
              "          align=\"center\" fontstyle=\"bold italic\" visible=\"true\" text=\"A &amp; B &#x09;\"/>\n"
              "  <stack axis=\"vertical\" distribution=\"fillEqually\" alignment=\"leading\">\n"
              "    <constraint attribute=\"width\" relation=\"greaterThanOrEqual\" constant=\"1e3\"/>\n"
              "  </stack>\n"
              "  <text>42</text>\n</skin>\n");
    // A property list with a string, integer, real, true, date and data value, dictionaries nested
    // three deep below the root one, and an empty array.
    writeText(folder / "plist.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>Tracks</key><dict><key>1</key><dict><key>Name</key><string>Song</string>"
              "<key>Size</key><integer>12345</integer><key>Rating</key><real>0.5</real>"
              "<key>Loved</key><true/><key>Added</key><date>2020-01-01T00:00:00Z</date>"
              "<key>Art</key><data>AAEC</data></dict></dict><key>Lists</key><array/></dict></plist>\n");
}

void writeTexts(const fs::path& folder)
{
    writeText(folder / "ascii", "Plain ASCII text 123");
    // Valid sequences of two, three and four bytes. The last character is U+FFFD itself, which a
    // decoder also uses to replace bad input, so here it must pass as ordinary text.
    writeText(folder / "mixed", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA7 \xEF\xBF\xBD");
    // Each group breaks UTF-8 in another way: a lead byte without its continuation, a three-byte
    // and a four-byte sequence cut short, an encoded surrogate, a five-byte form, and an overlong
    // slash.
    writeText(folder / "malformed", std::string("\xC3\x28 \xE2\x82 \xF0\x9F\x8E \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xC0\xAF"));
}

// Each seed is a format string, a zero byte, then raw bytes for the arguments: eight doubles (64
// bytes) and 14 bytes of UTF-16 text, 78 in all after the zero.
void writeFormats(const fs::path& folder)
{
    // The stars take width and precision from the arguments, so these formats use up more
    // arguments than they have conversions; %I64d is the Windows spelling of a 64-bit integer.
    const char* const formats[] = {"%s - %hs (%d%%)", "%5.2f|%-8x|%08.3e|%c", "%lld %llu %zu %ld %p",
                                   "%*d %.*f %-*.*s", "%Lf %g %a %o %X", "%I64d %s"};
    int n = 0;
    for (const char* format : formats) {
        std::string bytes(format);
        // Ends the format inside the seed. Appending the C string alone would leave no mark
        // between it and the argument bytes.
        bytes.push_back('\0');
        const double numbers[8] = {1.5, -2.25, 1e300, 0.0, 3.14159, -1e-300, 42.0, 7.0};
        bytes.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
        // Six UTF-16 units and their terminator make 7 × 2 = 14 bytes; the count has to follow
        // when the text changes.
        bytes.append(reinterpret_cast<const char*>(u"Text \u00e9"), 14);
        writeText(folder / ("format-" + std::to_string(n++)), bytes);
    }
}

// Adds one complete entry to an open archive. Method 0 stores the content as it is, with level 0;
// any other method compresses at level 6.
void addEntry(zipFile zip, const char* name, const std::string& content, int method)
{
    // The zeroed info carries no clock time, so an entry's date does not change from one run to
    // the next.
    zip_fileinfo info = {};
    zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, method, method ? 6 : 0);
    zipWriteInFileInZip(zip, content.data(), unsigned(content.size()));
    zipCloseFileInZip(zip);
}

// Serves two targets, zip_extract and unzip_to_folder, each with its own folder. The first archive
// is a flat pair of song and graphics, one deflated and one stored; the second is about entry
// names.
void writeZips(const fs::path& folder)
{
    zipFile zip = zipOpen((folder / "karaoke.zip").c_str(), APPEND_STATUS_CREATE);
    addEntry(zip, "Song.mp3", std::string(300, 'm'), Z_DEFLATED);
    addEntry(zip, "Song.cdg", std::string(96, '\x09'), 0);
    zipClose(zip, nullptr);
    zip = zipOpen((folder / "folders.zip").c_str(), APPEND_STATUS_CREATE);
    addEntry(zip, "album/", "", 0);
    // The folder album/inner has no entry of its own, unlike album/, so an extractor has to make
    // it for the track.
    addEntry(zip, "album/inner/track.wav", "RIFF....WAVE", Z_DEFLATED);
    // This name climbs out of the folder it is unpacked into. checkExtractedFolder fails a run
    // that leaves anything beside the target folder.
    addEntry(zip, "../escape.txt", "outside", 0);
    // The backslash is the Windows separator; elsewhere it is an ordinary character of a file
    // name.
    addEntry(zip, "album\\windows.cdg", "graphics", Z_DEFLATED);
    zipClose(zip, nullptr);
}

// Answers as the simple HTTP server's client reads them: the first byte picks the buffer size.
void writeHttpAnswers(const fs::path& folder)
{
    // The answers vary line ends and lengths: CR LF with a length, bare LF with no space after the
    // colon, no length at all, and bare CR with a length of twenty nines, which does not fit into
    // 64 bits.
    const char* const answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 204 No Content\nContent-Length:0\n\n",
        "HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\nno length, read until closed",
        "HTTP/1.1 200 OK\r\rContent-Length: 99999999999999999999\r\r",
    };
    int n = 0;
    for (const char* answer : answers) {
        // Each answer is written with size bytes 1, 64 and 255. The counter runs on across the
        // answers, so four answers give answer-0 to answer-11, and answer-3 is the second answer
        // with size 1.
        const char sizes[] = {'\x01', '\x40', '\xff'};
        for (char size : sizes)
            writeText(folder / ("answer-" + std::to_string(n++)), std::string(1, size) + answer);
    }
}

// Skins of every element the head reader and the loader know; the default skin is added by
// make-seeds.sh.
void writeSkins(const fs::path& folder)
{
    // Besides well-formed entries it holds an image entry with a count of 0, one without sizes,
    // and a ratio of 0.5 under the name 4:3. The constraint names the group by its action, _g, so
    // the two have to be renamed together.
    writeText(folder / "heads.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<skin targetversion=\"3\" skinname=\"Club\" screenwidth=\"1920\" screenheight=\"1080\" "
              "controllerskin=\"no\" decks=\"4\" hintfontsize=\"12\" useconstraints=\"false\">\n"
              "  <aspectratios_supported>\n"
              "    <aspectratio_supported name=\"16:9\" aspectratio=\"1.778\">\n"
              "      <image name=\"club_1920.png\" resolutionx=\"1920\" resolutiony=\"1080\" images=\"2\"/>\n"
              "      <image name=\"club_1280.png\" resolutionx=\"1280\" resolutiony=\"720\" images=\"0\"/>\n"
              "    </aspectratio_supported>\n"
              "    <aspectratio_supported name=\"4:3\" aspectratio=\"0.5\"><image name=\"x.png\"/></aspectratio_supported>\n"
              "  </aspectratios_supported>\n"
              "  <window action=\"main\" jscode=\"var a = 1;\" oninit=\"a = 2;\">\n"
              "    <button action=\"deck_play_pause\" deck=\"0\" posx=\"10\" posy=\"20\" width=\"30\" height=\"40\" "
              "upx=\"0\" upy=\"0\" maskx=\"0\" masky=\"0\" hint=\"Play\"/>\n"
              "    <group action=\"_g\" posx=\"0\" posy=\"100\" width=\"300\" height=\"200\">\n"
              "      <slider action=\"crossfader\" posx=\"10\" posy=\"110\" width=\"200\" height=\"24\"/>\n"
              "      <textarea action=\"time\" posx=\"10\" posy=\"150\" width=\"100\" height=\"20\" fontsize=\"14\"/>\n"
              "    </group>\n"
              "    <constraint item=\"_g\" attribute=\"width\" relation=\"equal\" constant=\"300\"/>\n"
              "  </window>\n"
              "</skin>\n");
}

void writeLists(const fs::path& folder)
{
    // One line for each way a playlist names a file: a relative path with a backslash, an absolute
    // path, file URLs without and with a host, a drive letter and a network share. An empty line
    // and a single letter follow.
    writeText(folder / "extended.m3u",
              "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:215,Band - Song\r\nmusic\\Band - Song.mp3\r\n"
              "/music/abs.flac\r\nfile:///music/a%20b.mp3\r\nfile://localhost/music/c.mp3\r\n"
              "C:\\Music\\d.mp3\r\n\\\\server\\share\\e.mp3\r\n\r\nx\r\n");
    writeText(folder / "plain.m3u", "one.mp3\ntwo.mp3\n\xE6\x97\xA5\xE6\x9C\xAC.mp3\n");
    // Only some elements name a usable song: one has a different tag and one an empty file name.
    // The ampersand in the second song has to be unescaped to get the path.
    writeText(folder / "list.ndl",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list><song fnam=\"/music/a.mp3\"/>"
              "<song fnam=\"music/b &amp; c.mp3\"/><other fnam=\"x\"/><song fnam=\"\"/></list>\n");
}

void writePictures(const fs::path& folder)
{
    // wxWidgets can encode a picture only in a format whose handler is registered, so this comes
    // before the first encodeImage.
    initTestImageHandlers();
    // Gives every pixel of the 16 × 12 pictures its own colour. At the right edge x is 15, so red
    // is 240 and the fourth value 255 - 120 = 135; from x = 16 on red would wrap round to 0.
    const auto gradient = [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 16), uint8_t(y * 16), uint8_t(x + y), uint8_t(255 - x * 8)};
    };
    const wxImage withAlpha = makeImage(16, 12, gradient, true);
    const wxImage opaque = makeImage(16, 12, gradient, false);
    writeText(folder / "alpha.png", encodeImage(withAlpha, wxBITMAP_TYPE_PNG));
    writeText(folder / "opaque.png", encodeImage(opaque, wxBITMAP_TYPE_PNG));
    writeText(folder / "photo.jpg", encodeImage(opaque, wxBITMAP_TYPE_JPEG));
    writeText(folder / "picture.bmp", encodeImage(opaque, wxBITMAP_TYPE_BMP));
    wxImage clear = makeImage(8, 4, solid(200, 10, 10), false);
    // The mask is the very colour the picture is filled with, so this last frame is wholly
    // transparent. The second and third frames are also smaller than the first, 8 × 4 against 16 ×
    // 12.
    clear.SetMaskColour(200, 10, 10);
    writeText(folder / "animation.gif",
              encodeGif({makeImage(16, 12, solid(0, 0, 255), false), makeImage(8, 4, solid(255, 0, 255), false),
                         clear}));
}

// saveStripe picks the name and subfolder itself, so the stripes are made in a folder of their own
// and then copied out under plain names.
void writeStripes(const fs::path& folder)
{
    const fs::path stripes = folder / "made";
    fs::create_directories(stripes);
    const float values[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.9f};
    // An empty stripe and a full one. The larger count must not exceed the seven values in the
    // array above.
    for (int count : {0, 7}) {
        TZBDatabaseTrack rec;
        if (!saveStripe(&rec, ZBString(stripes.string()), values, count))
            continue;
        const std::string name = rec.stripe.toStdString();
        // A stripe name is two characters, a hyphen and the rest, and the file lies in a folder
        // named after the first two: AB-12345678 is AB/12345678. Hence the substring from 3, which
        // skips the hyphen.
        fs::copy_file(stripes / name.substr(0, 2) / name.substr(3), folder / ("count-" + std::to_string(count)));
    }
    // Removes the working folder, so that only the count files remain as seeds.
    fs::remove_all(stripes);
}

void writeStoredValues(const fs::path& folder)
{
    const ZBSettingsCipherPair pair = getSettingsCipherPair(nullptr);
    // Puts a seed together as one byte with the name's length, the name, then the value up to the
    // end: LastUser gives a first byte of 8. A name has to stay below 256 bytes to fit that count.
    const auto seed = [&](const std::string& file, const std::string& name, const std::string& value) {
        writeText(folder / file, std::string(1, char(name.size())) + name + value);
    };
    seed("plain", "LastUser", "dj@example.test");
    const std::string secret = "token-1234";
    // The length includes the closing zero, 11 bytes for the ten characters, so the deciphered
    // value is terminated text. A null result only leaves this one seed out.
    if (char* text = encryptTextValue(pair.passPhrase.c_str(), pair.nonceText.c_str(), secret.c_str(),
                                      secret.size() + 1, nullptr)) {
        seed("enciphered", "Token", text);
        // The text belongs to the caller and is released with free; seed has already copied it
        // into its file.
        std::free(text);
    }
    // A name with the characters % and _ and an empty value, so the seed ends right after the
    // name: 1 + 4 = 5 bytes.
    seed("wild", "a%_b", "");
}

void writeMidi(const fs::path& folder)
{
    // Packs each event as a length byte and its bytes: {0x90, 60, 100} becomes 3, 0x90, 60, 100.
    // This keeps the borders between events, which the MIDI bytes alone would not show.
    const auto events = [](std::initializer_list<std::vector<uint8_t>> list) {
        std::string bytes;
        for (const auto& event : list) {
            bytes.push_back(char(event.size()));
            bytes.append(event.begin(), event.end());
        }
        return bytes;
    };
    // Channel messages of three and two bytes, two one-byte real-time messages, and at the end an
    // event that begins with a data byte instead of a status byte.
    writeText(folder / "controller", events({{0x90, 60, 100}, {0x80, 60, 0}, {0xB1, 7, 127}, {0xE0, 0, 64},
                                             {0xF8}, {0xFE}, {0xC3, 5}, {0x40, 1}}));
    // First a system exclusive message whole in one event, then one spread over three events,
    // where only the first has the opening F0 and only the last the closing F7. A note follows, to
    // be read as a message of its own.
    writeText(folder / "sysex", events({{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, {0xF0, 0x00, 0x20}, {0x33, 0x01},
                                        {0x02, 0xF7}, {0x91, 1, 2}}));
}

void writeTimecode(const fs::path& folder)
{
    for (const double speed : {1.0, -1.0}) {
        TimecodeSignal signal({17, 4095, -3, 8191}, speed);
        // Two floats for each frame, one per channel, as fill writes whole frames.
        std::vector<float> frames(size_t(signal.lengthFrames()) * 2);
        signal.fill(frames.data(), signal.lengthFrames());
        // The length is given because the first byte is zero: without it the string would end
        // before it began.
        std::string bytes("\x00\x1e", 2);   // 16-bit samples, blocks of 510 frames
        for (float sample : frames) {
            // Scales to 16 bits with rounding, so 0.5 becomes 16384 and -1 becomes -32767. The
            // samples have to lie within -1 to 1, or the value would not fit. The two bytes go out
            // in the machine's own order.
            const int16_t value = int16_t(std::lround(sample * 32767.0f));
            bytes.append(reinterpret_cast<const char*>(&value), 2);
        }
        writeText(folder / (speed > 0 ? "forward" : "backward"), bytes);
    }
}


void writeSingers(const fs::path& folder)
{
    const fs::path path = folder / "singers.xml";
    ZBSingersList list{ZBString(path.string())};
    // Names that need escaping (ampersand, quotes, angle brackets) and names beyond ASCII, beside
    // a plain one.
    for (const char* name : {"Anna", "Bj\xC3\xB6rn & \"Ben\"", "<Cleo>", "\xE6\x97\xA5\xE6\x9C\xAC"})
        list.addSinger(ZBString(name));
    list.saveSingers(ZBString(path.string()));
    // The second seed takes its text from fileText and goes to a file of its own, so singers.xml
    // keeps the four names saved above.
    list.clear();
    list.addSinger(ZBString(std::string(300, 'x')));
    writeText(folder / "one-long-name.xml", list.fileText());
    list.loadSingers(ZBString(path.string()));
}

void writeOverlayLists(const fs::path& folder)
{
    ZBOverlayList list;
    // addNewItem returns the index that getItem takes, so each entry is made first and then filled
    // in through the pointer.
    list.getItem(list.addNewItem(true, -1))->nametext = ZBString("Now singing: <name> & friends");
    ZBOverlayListEntry* picture = list.getItem(list.addNewItem(false, -1));
    picture->type = 1;
    picture->file = ZBString("logos/venue.png");
    picture->align = -1;
    // 0.125, 45 and 0.5 are exact in binary, so their written form does not depend on rounding.
    picture->posx = 0.125f;
    picture->rotation = 45.0f;
    // From here on the picture pointer is not used again, so nothing rests on whether adding an
    // entry moves the others.
    ZBOverlayListEntry* other = list.getItem(list.addNewItem(true, 0));
    other->type = 7;
    other->fontstyle = 2;
    other->cr = 0.5f;
    writeText(folder / "three.xml", list.toXml());
    list.clear();
    writeText(folder / "empty.xml", list.toXml());
}

// No writer of the program makes this file: a small library in the layout iTunes writes.
void writeITunesLibraries(const fs::path& folder)
{
    // Builds one track of the library. The id serves as the dictionary key and as the Track ID
    // inside, and the playlist finds its tracks by that number; more is further key and value
    // pairs placed before the closing tag.
    const auto track = [](int id, const std::string& more) {
        return "<key>" + std::to_string(id) + "</key><dict><key>Track ID</key><integer>" + std::to_string(id) +
               "</integer><key>Name</key><string>Song " + std::to_string(id) +
               "</string><key>Artist</key><string>Band &amp; Co</string><key>Total Time</key><integer>215000"
               "</integer><key>Rating</key><integer>80</integer><key>Size</key><integer>4096</integer>" +
               more + "</dict>";
    };
    // Track 1 has a file location, track 2 is a URL track without one, and track 3 has neither
    // location nor type. The Party list names 2 before 1, so its order differs from the library's.
    // The other lists are the master list, a hidden smart list and a folder.
    writeText(folder / "library.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>"
              "<key>Major Version</key><integer>1</integer><key>Tracks</key><dict>" +
                  track(1, "<key>Location</key><string>file:///music/a%20b.mp3</string>"
                           "<key>Track Type</key><string>File</string>") +
                  track(2, "<key>Track Type</key><string>URL</string><key>Explicit</key><true/>") +
                  track(3, "<key>Year</key><integer>1999</integer><key>BPM</key><integer>128</integer>") +
                  "</dict><key>Playlists</key><array>"
                  "<dict><key>Name</key><string>Library</string><key>Master</key><true/></dict>"
                  "<dict><key>Name</key><string>Party</string><key>Playlist ID</key><integer>7</integer>"
                  "<key>Playlist Items</key><array><dict><key>Track ID</key><integer>2</integer></dict>"
                  "<dict><key>Track ID</key><integer>1</integer></dict></array></dict>"
                  "<dict><key>Name</key><string>Smart</string><key>Smart Info</key><data>AAE=</data>"
                  "<key>Visible</key><false/></dict>"
                  "<dict><key>Name</key><string>Folder</string><key>Folder</key><true/></dict>"
                  "</array></dict></plist>\n");
}

void writeScriptCaches(const fs::path& folder)
{
    ZBControllerScriptCatalog catalog(nullptr);
    ZBControllerScriptInfo midi;
    midi.name = "Mixer & \"Pads\"";
    midi.file = "/controllers/mixer.js";
    // The second pair has only three hex digits in each number, against four in the first, so the
    // cache has to cope with both widths.
    midi.usbIds = {{0x1234, 0x5678}, {0xABC, 0xDEF}};
    midi.sysexIds = {"00202B", "7E7F0602"};
    midi.midiNames = {{"Mixer In", "Mixer Out"}};
    catalog.addEntry(midi);
    ZBControllerScriptInfo hid;
    // The HID entry sets its type and deck count, which the MIDI entry leaves at their defaults,
    // and gives the same name for both halves of its pair.
    hid.type = ZBControllerScriptInfo::Hid;
    hid.decks = 4;
    hid.name = "Jog <HID>";
    hid.file = "/controllers/jog.js";
    hid.midiNames = {{"Jog", "Jog"}};
    catalog.addEntry(hid);
    // The same two entries are written in both forms of the cache; only the flag differs.
    writeText(folder / "names-only.xml", catalog.cacheText(false));
    writeText(folder / "full-paths.xml", catalog.cacheText(true));
}

void writeOverlaySchedules(const fs::path& folder)
{
    // The schedules have both ends, only a start, only an end, an end before the start, and times
    // that are not fourteen digits. The second page has no duration, an empty schedule block and a
    // schedule without times.
    writeText(folder / "pages.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<overlay>\n"
              "  <page id=\"1\" duration=\"5000\"><schedules>\n"
              "    <schedule starttime=\"20240101180000\" endtime=\"20240101235959\"/>\n"
              "    <schedule starttime=\"20240102180000\"/>\n"
              "    <schedule endtime=\"20231231000000\"/>\n"
              "    <schedule starttime=\"20240105000000\" endtime=\"20240104000000\"/>\n"
              "    <schedule starttime=\"2024-01-01\" endtime=\"x\"/>\n"
              "  </schedules></page>\n"
              "  <page id=\"2\"><schedules/><schedules><schedule/></schedules></page>\n"
              "</overlay>\n");
}

// Service replies as the services send them; the first byte of a catalogue page picks the shop,
// that of a redirect whether the sign-in page was opened and its state put in for "STATE".
void writeStreamingPages(const fs::path& folder)
{
    const std::string track =
        R"({"id":123456,"name":"Song","mix_name":"Extended Mix","artists":[{"name":"A"},{"name":"B"}],)"
        R"("genre":{"name":"House"},"key":{"camelot_number":8,"camelot_letter":"A"},"bpm":124,)"
        R"("release":{"name":"EP","label":{"name":"Label"},"image":{"uri":"https://127.0.0.1/i.jpg"}},)"
        R"("new_release_date":"2021-05-07","is_explicit":false,"length_ms":412000})";
    // The first byte has its low bit set, which the target reads as Beatport. Only the first of
    // the four elements can be kept: the other ids are negative, a string and a fraction, and the
    // target expects whole ids of 0 or more. The count of 3 does not match the array.
    writeText(folder / "page", "\x01{\"count\":3,\"results\":[" + track + R"(,{"id":-4},{"id":"7"},{"id":42.5}]})");
    // A bare track instead of a page, with the low bit clear for the other shop. The zero byte is
    // built as a string of one character, since a literal beginning with it would count as empty.
    writeText(folder / "one-track", std::string(1, '\0') + track);
}

void writeKaraokeCatalogues(const fs::path& folder)
{
    // Only some songs are plain cases: the others have a fractional id, are not available, or give
    // a duration of three parts where the first has minutes and seconds.
    writeText(folder / "catalogue",
              R"({"Songs":[{"ID":12,"Available":true,"ArtistName":"Band","Title":"Hit","Duration":"3:05",)"
              R"("KeyName":"Am","InternalID":"SC-1","DateAdded":"/Date(1500000000000+0200)/"},)"
              R"({"ID":7.5,"Available":true},{"ID":8,"Available":false},{"ID":9,"Available":true,"Duration":"1:2:3"}]})");
    writeText(folder / "error", R"({"error":"Your subscription has ended \u00e9\u00e9 and more text than fits"})");
}

void writeTokenReplies(const fs::path& folder)
{
    // A complete reply, with a lifetime that is not a whole number of seconds.
    writeText(folder / "token", R"({"access_token":"abc","refresh_token":"def","scope":"*","expires_in":3600.4})");
    // Without a refresh token the target expects the old one to be kept, and for a negative
    // lifetime it expects an expiry before its fixed time.
    writeText(folder / "no-refresh", R"({"access_token":"abc","expires_in":-5})");
}

void writeRedirects(const fs::path& folder)
{
    writeText(folder / "own-state", "\x03http://127.0.0.1:8400/callback?code=c0de&state=STATE");
    // The path only begins like the callback address, so a comparison of the beginning alone would
    // accept it.
    writeText(folder / "other-address", "\x03http://127.0.0.1:8400/callbackx?code=c0de&state=STATE");
    writeText(folder / "no-page", std::string(1, '\0') + "http://127.0.0.1:8400/callback?code=c0de&state=0123");
    // All that follows the # is a fragment, not a query, and the code appears in it twice with
    // different values.
    writeText(folder / "fragment", "\x03http://127.0.0.1:8400/callback#code=c&state=STATE&code=d");
}

// HID page layouts: fields of 10 bytes (flags, offset, size, value, min, max), then reports.
void writeHidReports(const fs::path& folder)
{
    // Writes 1 + 2 + 1 + 2 + 2 + 2 = 10 bytes, with 16-bit numbers low byte first whatever the
    // machine: 513 becomes 1, 2 and -10 becomes 0xF6, 0xFF.
    const auto field = [](uint8_t flags, int16_t offset, int8_t size, int16_t value, int16_t min, int16_t max) {
        std::string bytes(1, char(flags));
        const auto add16 = [&bytes](int16_t number) {
            bytes.push_back(char(number & 0xFF));
            bytes.push_back(char((number >> 8) & 0xFF));
        };
        add16(offset);
        bytes.push_back(char(size));
        add16(value);
        add16(min);
        add16(max);
        return bytes;
    };
    // The first byte is the number of fields and has to match the field calls below, as the
    // reports begin right after the last field.
    std::string layout(1, char(6));
    // The low two bits of the flags tell input (0), output (1) and detect (2) apart, the next
    // three give the type, bit 5 marks an encoder and 0x80 a custom range. The encoder below is 3
    // × 4 + 32 = 44.
    layout += field(2 | (2 << 2), 0, 1, 1, 0, 0);          // detect: ubyte 0 is 1
    layout += field(0 << 2, 9, 1, 0, 0, 0);                // bit 9
    layout += field(2 << 2, 2, 1, 0, 0, 0);                // ubyte 2
    layout += field((3 << 2) | (1 << 5), 2, 1, 0, 0, 0);   // word 2 as an encoder
    layout += field((5 << 2) | 0x80, 1, 1, 0, -10, 10);    // dword 1 of a custom range
    layout += field(1 | (4 << 2), 3, 1, 513, 0, 0);        // output uword 3
    std::string report(kZBHidInputBytes, '\0');
    report[0] = 1;
    report[1] = char(0x40);
    report[2] = char(200);
    // The second report keeps the first byte at 1, as the detect field asks, and changes bytes 2
    // and 5, so the fields have a difference to report.
    std::string second = report;
    second[2] = 10;
    second[5] = char(0xFF);
    writeText(folder / "layout-and-reports", layout + report + second);
}

// Both shortcut files as the savers write them (the seeds of one target, which reads each input
// as either file).
void writeShortcutFiles(const fs::path& folder)
{
    // The texts are written out by hand here, so a change to the savers' layout has to be repeated
    // in them. Each file has one action without a deck and one with a deck.
    const std::string header =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<settings version=\"2\">\n";
    writeText(folder / "keyboard.xml",
              header + "<shortcut_kb action=\"shuffle\" keys=\"2\">\n\t<key code=\"83\" shift=\"2\" ch=\"0\" />\n"
                       "</shortcut_kb>\n<shortcut_kb action=\"deck_play_pause\" deck=\"0\" keys=\"2\">\n"
                       "\t<key code=\"32\" shift=\"0\" ch=\"0\" />\n\t<key code=\"7177\" shift=\"0\" ch=\"0\" />\n"
                       "</shortcut_kb>\n</settings>\n");
    writeText(folder / "midi.xml",
              header + "<shortcut_midi action=\"shuffle\" keys=\"1\">\n"
                       "\t<midi channel=\"3\" iskey=\"0\" keyorcc=\"20\" togglemode=\"0\" />\n</shortcut_midi>\n"
                       "<shortcut_midi action=\"deck_play_pause\" deck=\"1\" keys=\"1\">\n"
                       "\t<midi channel=\"9\" iskey=\"1\" keyorcc=\"36\" togglemode=\"1\" />\n</shortcut_midi>\n"
                       "</settings>\n");
}

}  // namespace

// Runs every writer in the table on a folder named after its target, below the one folder given on
// the command line. Any other number of arguments prints the usage and returns 2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    ZBLogging::getInstance()->setDebuggerOutput(false);
    const fs::path root = argv[1];
    // Pairs a target's folder with its writer. A new target needs a row here; two rows may share a
    // writer, as the two zip targets do.
    const struct {
        const char* target;
        void (*write)(const fs::path&);
    } seeds[] = {{"library_file", writeLibraries}, {"language_file", writeLanguages}, {"xml_attributes", writeXml},
                 {"text_utf8", writeTexts},        {"text_format", writeFormats},     {"zip_extract", writeZips},
                 {"unzip_to_folder", writeZips},   {"http_response", writeHttpAnswers},
                 {"skin_xml", writeSkins},         {"list_import", writeLists},       {"image_loading", writePictures},
                 {"stripe_file", writeStripes},    {"settings_store", writeStoredValues},
                 {"midi_message", writeMidi},      {"timecode", writeTimecode},
                 {"singers_list", writeSingers},   {"overlay_list", writeOverlayLists},
                 {"itunes_library", writeITunesLibraries}, {"script_cache", writeScriptCaches},
                 {"overlay_schedule", writeOverlaySchedules}, {"hid_report", writeHidReports},
                 {"streaming_catalogue", writeStreamingPages}, {"karaoke_catalogue", writeKaraokeCatalogues},
                 {"song_request_reply", writeTokenReplies}, {"oauth_redirect", writeRedirects},
                 {"shortcut_files", writeShortcutFiles}};
    for (const auto& seed : seeds) {
        // Makes the root as well when it is missing and accepts folders that exist. It has to come
        // before the writer, as writeText does not make folders.
        fs::create_directories(root / seed.target);
        seed.write(root / seed.target);
    }
    return 0;
}
