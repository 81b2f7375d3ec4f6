// Writes the small valid files the fuzzers start from, one folder per target below the folder it
// is given, through the program's own writers where it has them. The audio seeds come from sox
// and ffmpeg (fuzz/make-seeds.sh).
//   fuzz_seed_writer <folder>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

#include "codecs/TagField.h"
#include "common/ZBXMLHelpers.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "common/ZBLogging.h"

namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string escaped(const std::string& text)
{
    std::vector<char> buffer(text.size() * 6 + 1);
    return std::string(buffer.data(), escapeXMLText(text.c_str(), buffer.data(), buffer.size()));
}

void writeLibraries(const fs::path& folder)
{
    ZBDatabase& db = *ZBDatabase::getInstance();
    const char* const names[] = {"/music/Artist - Song.mp3", "/music/\xE6\x97\xA5\xE6\x9C\xAC.flac",
                                 "tidal://track/1234", "/karaoke/Singer & Band - Hit.zip"};
    int ids[4] = {};
    for (int i = 0; i < 4; ++i) {
        TZBDatabaseTrack rec;
        rec.tags[TAG_FILENAME] = ZBString(names[i]);
        rec.tags[TAG_ARTIST] = ZBString("Artist \"quoted\" <" + std::to_string(i) + ">");
        rec.tags[TAG_TITLE] = ZBString("Title\twith\ttabs");
        rec.tags[TAG_COMMENT] = ZBString("line one\nline two");
        rec.tags[TAG_YEAR] = ZBString("1999");
        rec.bgs = {{120.5 + i, 0.25}, {121.0, 30.0}};
        rec.duration_ms = 180000 + i;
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
    ZBListItem singer(ids[0]);
    singer.singerName = ZBString("Anna");
    singer.kadj = 2;
    singer.moreSongs.push_back({ids[1], -1});
    list->insertItem(singer, -1, false, true);
    db.save(ZBString((folder / "with-lists.xml").string()), true);
    db.save(ZBString((folder / "tracks-only.xml").string()), false);
    ZBList::unregister(list);
    delete list;
    db.removeAllTracks();
}

void writeLanguages(const fs::path& folder)
{
    const std::string header = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeText(folder / "english.xml",
              header + "<languagestrings language=\"english\" locale=\"English\" targetversion=\"100\">\n"
                       "  <string action=\"txt_ok\" value=\"OK\"/>\n"
                       "  <label action=\"deck_play_pause\" value=\"Play\"/>\n"
                       "  <hint action=\"deck_play_pause\" value=\"" +
                  escaped("Start or pause the deck\\nShift: \"stutter\"") + "\"/>\n</languagestrings>\n");
    writeText(folder / "deutsch.xml",
              header + "<languagestrings language=\"german\" locale=\"Deutsch\" targetversion=\"812\">\n"
                       "  <string action=\"txt_cancel\" value=\"Abbrechen\"/>\n"
                       "  <label action=\"master_volume\" value=\"Lautst\xC3\xA4rke\"/>\n"
                       "</languagestrings>\n");
}

void writeXml(const fs::path& folder)
{
    writeText(folder / "skin.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<skin name=\"Test\" width=\"1280\" height=\"720.5\" scalable=\"YES\">\n"
              "  <button action=\"deck_play_pause\" x=\"-12\" y=\"+40\" colour=\"#FF8800\" hover=\"#11223344\"\n"
              "          align=\"center\" fontstyle=\"bold italic\" visible=\"true\" text=\"A &amp; B &#x09;\"/>\n"
              "  <stack axis=\"vertical\" distribution=\"fillEqually\" alignment=\"leading\">\n"
              "    <constraint attribute=\"width\" relation=\"greaterThanOrEqual\" constant=\"1e3\"/>\n"
              "  </stack>\n"
              "  <text>42</text>\n</skin>\n");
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
    writeText(folder / "mixed", "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA7 \xEF\xBF\xBD");
    writeText(folder / "malformed", std::string("\xC3\x28 \xE2\x82 \xF0\x9F\x8E \xED\xA0\x80 \xF8\x88\x80\x80\x80 \xC0\xAF"));
}

void writeFormats(const fs::path& folder)
{
    const char* const formats[] = {"%s - %hs (%d%%)", "%5.2f|%-8x|%08.3e|%c", "%lld %llu %zu %ld %p",
                                   "%*d %.*f %-*.*s", "%Lf %g %a %o %X", "%I64d %s"};
    int n = 0;
    for (const char* format : formats) {
        std::string bytes(format);
        bytes.push_back('\0');
        const double numbers[8] = {1.5, -2.25, 1e300, 0.0, 3.14159, -1e-300, 42.0, 7.0};
        bytes.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
        bytes.append(reinterpret_cast<const char*>(u"Text \u00e9"), 14);
        writeText(folder / ("format-" + std::to_string(n++)), bytes);
    }
}

void addEntry(zipFile zip, const char* name, const std::string& content, int method)
{
    zip_fileinfo info = {};
    zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, method, method ? 6 : 0);
    zipWriteInFileInZip(zip, content.data(), unsigned(content.size()));
    zipCloseFileInZip(zip);
}

void writeZips(const fs::path& folder)
{
    zipFile zip = zipOpen((folder / "karaoke.zip").c_str(), APPEND_STATUS_CREATE);
    addEntry(zip, "Song.mp3", std::string(300, 'm'), Z_DEFLATED);
    addEntry(zip, "Song.cdg", std::string(96, '\x09'), 0);
    zipClose(zip, nullptr);
    zip = zipOpen((folder / "folders.zip").c_str(), APPEND_STATUS_CREATE);
    addEntry(zip, "album/", "", 0);
    addEntry(zip, "album/inner/track.wav", "RIFF....WAVE", Z_DEFLATED);
    addEntry(zip, "../escape.txt", "outside", 0);
    addEntry(zip, "album\\windows.cdg", "graphics", Z_DEFLATED);
    zipClose(zip, nullptr);
}

// Answers as the simple HTTP server's client reads them: the first byte picks the buffer size.
void writeHttpAnswers(const fs::path& folder)
{
    const char* const answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 204 No Content\nContent-Length:0\n\n",
        "HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\nno length, read until closed",
        "HTTP/1.1 200 OK\r\rContent-Length: 99999999999999999999\r\r",
    };
    int n = 0;
    for (const char* answer : answers) {
        const char sizes[] = {'\x01', '\x40', '\xff'};
        for (char size : sizes)
            writeText(folder / ("answer-" + std::to_string(n++)), std::string(1, size) + answer);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    ZBLogging::getInstance()->setDebuggerOutput(false);
    const fs::path root = argv[1];
    const struct {
        const char* target;
        void (*write)(const fs::path&);
    } seeds[] = {{"library_file", writeLibraries}, {"language_file", writeLanguages}, {"xml_attributes", writeXml},
                 {"text_utf8", writeTexts},        {"text_format", writeFormats},     {"zip_extract", writeZips},
                 {"unzip_to_folder", writeZips},   {"http_response", writeHttpAnswers}};
    for (const auto& seed : seeds) {
        fs::create_directories(root / seed.target);
        seed.write(root / seed.target);
    }
    return 0;
}
