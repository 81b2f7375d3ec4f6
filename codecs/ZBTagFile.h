#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "codecs/TagField.h"
#include "common/ZBString.h"

namespace TagLib {
class FileRef;
}
class ZBTagStream;

// Reads and writes the tags of one media file (artist, title, album, genre, comment, year, track
// number, BPM, key), its embedded cover picture and its audio properties. Owners keep one object
// and open file after file with it. One thread at a time per object; no locks.
class ZBTagFile {
public:
    ZBTagFile();
    ~ZBTagFile();
    ZBTagFile(const ZBTagFile&) = delete;
    ZBTagFile& operator=(const ZBTagFile&) = delete;

    // Opens the file at path (a ".cdg" opens the ".mp3" beside it, else the ".wav"). False when
    // nothing exists at the path and it does not end in "$", and when the file to read is a
    // named pipe, socket, device or folder (refused with one log line: reading one would block or
    // never end). A file the tag library cannot read still opens: artist and title then come
    // from the file name.
    bool open(const ZBString& path);
    // Once flag (may be null; it must outlive the object) is set, reads of the open file find
    // its end at once, so an owner that stops never waits for a long read. Owner's thread.
    void setStopFlag(const std::atomic<bool>* flag) { stopFlag = flag; }
    void close();
    bool isValid() const { return valid; }

    // Artist and title: the values read at open; 3 and 5..10 from the file; 11 the path; others "".
    bool getField(TagField field, ZBString* text) const;
    // Changes one field of the tag in memory (UTF-8 text, numbers in base 10); save writes it.
    bool setField(TagField field, const ZBString& text);
    bool save();

    // Bits is always 16, bit rate in kbit/s, length in ms (whole seconds), file size in bytes.
    bool getAudioProperties(int* sampleRate, int* channels, int* bits, int* bitRate, int* lengthMs,
                            int64_t* fileSize) const;
    // A new array (free with delete[]) holding the embedded picture as stored.
    bool getCoverArt(unsigned char** bytes, int* length) const;

private:
    bool valid;
    ZBString path;
    ZBString name;
    ZBString artist;
    ZBString title;
    const std::atomic<bool>* stopFlag = nullptr;
    std::unique_ptr<ZBTagStream> stream;   // the open file, read by fileRef; outlives it
    std::unique_ptr<TagLib::FileRef> fileRef;
    std::string openedPath;   // the file actually opened (the audio beside a ".cdg")
};

// The ID3v1 genre number of a genre name; -1 for an empty or unknown name or a number >= 255.
int genreIndexOf(const ZBString& genre);

// artist + " - " + title; only the one that is not empty when the other is.
ZBString joinArtistTitle(const ZBString& artist, const ZBString& title);

// Splits at the first " - "; without one, the artist is empty and the title the whole text.
void splitArtistTitle(const ZBString& text, ZBString* artist, ZBString* title);
