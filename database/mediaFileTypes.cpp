/*
 * Sorts files into accepted or rejected, and into video, karaoke or other, mainly by comparing the
 * lower-cased extension with fixed lists. Acceptance and media type are separate decisions based
 * on different lists, so a change to one does not carry over to the other. The disk is consulted
 * only where the name cannot settle the matter: for existence when asked, for a zip's contents,
 * and for a karaoke partner file.
 */
#include "database/mediaFileTypes.h"

#include <string>
#include <string_view>

#include "codecs/videoFileExtensions.h"
#include "common/ZBFileSystem.h"
#include "common/zipExtraction.h"

namespace {

constexpr std::string_view kAudioExtensions[] = {
    "mp3", "m4a", "mp4", "ogg", "wma", "aif", "aiff", "fla", "flac", "wav", "au", "aac", "cda", "m3e", "mae",
};
constexpr std::string_view kVideoMediaExtensions[] = {
    "avi", "asf", "flv", "m4v", "mkv", "mpg", "mpeg", "divx", "mpe", "m4e", "mp4e", "mov", "wmv",
};
constexpr std::string_view kNotOnDiskExtensions[] = {"cda$", "aif$", "aiff$"};

// Compares whole strings exactly, so the extension must already be in lower case and without its
// dot.
template <size_t N>
bool isOneOf(const std::string& extension, const std::string_view (&list)[N])
{
    for (std::string_view entry : list)
        if (extension == entry) return true;
    return false;
}

std::string lowerExtension(const ZBString& path)
{
    ZBString extension = path.getExt();
    extension.makeLower();
    return extension.toStdString();
}

}  // namespace

bool isMediaFile(const ZBString& path, bool checkExists)
{
    const ZBString name = path.getName();
    if (name.c_str()[0] == u'.') return false;
    // The tests run from left to right, so the disk is not touched when checkExists is false.
    if (checkExists && !fileExists(path) && !std::u16string_view(path.c_str()).ends_with(u'$')) return false;

    const std::string extension = lowerExtension(path);
    if (isOneOf(extension, kAudioExtensions) || isOneOf(extension, kVideoMediaExtensions)) return true;
    // The archive is examined only after the cheap list lookups have failed and the extension is
    // known to be zip.
    if (extension == "zip" && isKaraokeZip(path)) return true;
    return isOneOf(extension, kNotOnDiskExtensions);
}

int isVideoFile(const ZBString& path)
{
    // Its own list (codecs' video extensions) counts "mp4" and "vob" as video, which isMediaFile
    // treats otherwise.
    if (hasVideoFileExtension(path)) return 1;
    const std::string extension = lowerExtension(path);
    // A zip is reported as karaoke without being opened, unlike in isMediaFile, which looks
    // inside.
    if (extension == "zip") return 2;
    if (extension == "mp3" || extension == "wav") {
        const int length = path.length();
        // Both extensions have three letters, so cutting four characters removes the dot as well:
        // "song.mp3" becomes "song" and then "song.cdg". Another extension length added to the
        // test above would need a different cut.
        ZBString partner = path.left(length - 4);
        partner += ZBString(".cdg");
        // The partner may differ in letter case ("SONG.CDG" beside "song.mp3").
        return findFileNoCase(partner, nullptr) ? 2 : 0;
    }
    return 0;
}

bool isKaraokeZip(const ZBString& path)
{
    char utf8[4096];
    utf8[0] = 0;
    // A result of 0 from the conversion counts as no archive, so the zip reader is not called.
    if (path.toUTF8(utf8, sizeof utf8) == 0) return false;
    return zipContainsCdg(utf8);
}

bool hasVideoMediaExtension(const ZBString& path)
{
    return isOneOf(lowerExtension(path), kVideoMediaExtensions);
}
