/*
 * Turns what the file system and playlists supply into library records and names. One routine
 * resets a record and fills it from a media file's tags and audio properties, another reduces an
 * absolute path to a single spelling, and the last cuts playlist bytes into lines and resolves
 * each to a file name. The playlist reader does not pass its names through the path clean-up, so a
 * caller that needs the single spelling has to apply it. The routines share no state; they work on
 * their arguments and report skipped playlist lines to the library log.
 */
#include "database/libraryFileAdd.h"

#include <ctime>
#include <string>
#include <string_view>

#include "codecs/ZBTagFile.h"
#include "database/TZBDatabaseTrack.h"
#include "database/libraryLog.h"
#include "database/mediaFileTypes.h"

// When the file cannot be opened, the record has already been reset, its mediatype set and its
// stripe name emptied, so a false result does not mean rec is untouched.
bool readFileTags(const ZBString& path, TZBDatabaseTrack* rec, ZBTagFile* tags)
{
    if (!rec || !tags)
        return false;
    rec->reset(true);
    rec->mediatype = isVideoFile(path) == 1 ? 1 : 0;
    rec->stripe = ZBString();
    if (!tags->open(path))
        return false;
    for (int field = 0; field < kTagFieldCount; ++field)
        tags->getField(static_cast<TagField>(field), &rec->tag(static_cast<TagField>(field)));
    // Looks the number up from the genre text, so it has to follow the loop that fills the texts.
    rec->gnr1 = genreIndexOf(rec->tag(TAG_GENRE));
    int sampleRate = 0, channels = 0, bits = 0, kbps = 0, lengthMs = 0;
    int64_t fileSize = 0;
    // Missing audio properties are no failure: the fields below then keep what the reset gave
    // them, and the function still returns true.
    if (tags->getAudioProperties(&sampleRate, &channels, &bits, &kbps, &lengthMs, &fileSize)) {
        rec->duration_ms = lengthMs;
        rec->size = fileSize;
        // The tag reader gives kilobits and the record holds bits per second: 320 becomes 320000.
        rec->bitRate = kbps * 1000;
        rec->sr = sampleRate;
        rec->ch = channels;
        rec->bitDepth = bits;
        rec->tag(TAG_TIME) = formatTrackTime(lengthMs);
    }
    rec->dtAdded = static_cast<int64_t>(std::time(nullptr));
    tags->close();
    return true;
}

// Rebuilds the path from its steps, writing one slash before each that is kept: "/music//./a.mp3"
// becomes "/music/a.mp3". A trailing slash disappears too, because the empty step after it is
// dropped.
ZBString libraryFileName(const ZBString& path)
{
    const std::string name = path.toStdString();
    // The length test comes first so that name[1] can be read. It also lets "/" through unchanged,
    // while a second slash marks a network path whose double slash must survive.
    if (name.size() < 2 || name[0] != '/' || name[1] == '/' || name.back() == '$')
        return path;
    std::string out;
    out.reserve(name.size());
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string_view step(name.data() + start, end - start);
        if (!step.empty() && step != ".") {
            out += '/';
            out += step;
        }
        start = end + 1;
    }
    // A path made of nothing but "." steps, such as "/.", leaves no step behind and means the
    // root.
    if (out.empty())
        out = "/";
    return out == name ? path : ZBString(out);
}

namespace {

constexpr size_t kLongestM3uLine = 1022;

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "file:///music/a%20b.mp3" -> "/music/a b.mp3". A host other than none or "localhost" is kept
// as a network path ("//host/share/...").
std::string pathOfFileUrl(std::string_view url)
{
    std::string_view rest = url.substr(7);
    if (rest.substr(0, 9) == "localhost")
        rest.remove_prefix(9);
    std::string path = rest.empty() || rest[0] == '/' ? std::string() : std::string("//");
    for (size_t i = 0; i < rest.size(); ++i) {
        // An escape is decoded only when two hex digits follow; otherwise the percent sign is kept
        // as an ordinary character. "%20" gives 2 * 16 + 0 = 32, a space. "%00" gives a zero byte,
        // which readM3uLines rejects afterwards.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return path;
}

// Only text is lowered, and only for A to Z, so prefix must be given in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (a != prefix[i])
            return false;
    }
    return true;
}

} // namespace

std::vector<ZBString> readM3uLines(const char* bytes, size_t length, const ZBString& folder)
{
    std::vector<ZBString> names;
    std::string_view text(bytes ? bytes : "", bytes ? length : 0);
    // Lists saved by Windows editors start with a byte-order mark: it belongs to no line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    size_t skipped = 0;
    size_t firstSkipped = 0;
    size_t lineNumber = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counts blank, comment and overlong lines as well, so the number in the log matches the
        // line in the playlist.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > kLongestM3uLine) {
            ZBLIBLOG("error: importList: line of %zu bytes skipped", line.size());
            continue;
        }
        // The length test also guards the reads of line[1] further down.
        if (line.size() < 2 || line[0] == '#')
            continue;
        // A zero byte would cut the name short, and a bare "file://" or drive names no file:
        // such lines are left out (and counted for one log line), never queued as another name.
        std::string name;
        if (line.find('\0') == std::string_view::npos) {
            if (startsWithNoCase(line, "file://")) {
                name = pathOfFileUrl(line);
            } else if (line[0] == '/' || line[1] == ':' || (line[0] == '\\' && line[1] == '\\')) {
                // For a drive line something other than slashes must follow the colon: "C:\"
                // leaves name empty and is counted as skipped, "C:\a.mp3" is kept as written.
                if (line[1] != ':' || line.find_first_not_of("/\\", 2) != std::string_view::npos)
                    name = std::string(line);
            } else {
                name = std::string(line);
                for (char& c : name)
                    if (c == '\\')
                        c = '/';
                name = (folder + ZBString(name)).toStdString();
            }
        }
        if (name.empty() || name.find('\0') != std::string::npos || name.find_first_not_of('/') == std::string::npos) {
            if (skipped++ == 0)
                firstSkipped = lineNumber;
            continue;
        }
        names.emplace_back(name);
    }
    if (skipped > 0)
        ZBLIBLOG("importList: %zu lines name no file (a zero byte, or nothing after the drive or \"file://\"), "
                 "skipped; the first is line %zu", skipped, firstSkipped);
    return names;
}
