#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include "codecs/TagField.h"
#include "common/ZBString.h"

class ZBList;

// One kept playlist of the iTunes library file (hidden, master, folder and nameless ones are not
// kept).
struct ZBITunesPlaylist {
    ZBString name;            // with " (smart list)" for a smart playlist that is not distinguished
    ZBString persistentId;
    int32_t playlistId = -1;
    int32_t visible = 1;
    bool distinguished = false;
    bool smart = false;
    std::vector<int32_t> trackIds;   // in file order, repeats kept
};

// One track of the file, its texts in the library's tag order.
struct ZBITunesTrack {
    ZBString persistentId;
    ZBString texts[kTagFieldCount];
    int32_t rating = 0;      // 0..5
    int64_t size = 0;        // bytes
    int32_t totalTime = 0;   // milliseconds
    bool isExplicit = false;
    bool notFile = false;    // a "Track Type" other than "File": a stream or a store track
    bool appleMusic = false;
    bool purchased = false;
};

// The user's iTunes library read once from its XML property list, shown read-only: the browser
// lists its playlists and an import adds a playlist's tracks to the library and a track list.
// The program's reader is made at its first use (the browser has it made in the background at
// start) and lives until the process ends; after that it is only read, apart from the location
// rewrite of addTrackToList. GUI thread, apart from the making.
class ZBITunesLibrary {
public:
    // A file is read up to this many tracks and playlists (logged when it holds more): the largest
    // collections stay below, and each kept track costs about 1.4 KB for as long as the program
    // runs.
    static constexpr size_t kMaxTracks = 250000;
    static constexpr size_t kMaxPlaylists = 20000;

    // The program's reader, made (once, even when two threads ask first) from the file
    // findITunesLibraryXml names.
    static ZBITunesLibrary* getInstance();
    // The program's reader once it is made, else null; never waits. Any thread.
    static ZBITunesLibrary* getInstanceIfMade();
    // A large file takes seconds to read, so the GUI thread does not read it: this makes the
    // program's reader on a worker of the dispatcher's normal pool (or waits there for the one
    // being made) and then runs whenMade on that worker. False when the dispatcher refused the
    // work (the program is ending); whenMade then never runs. Any thread.
    static bool makeInBackground(std::function<void()> whenMade);
    // Tests: the next getInstance reads the file anew.
    static void forgetInstanceForTesting();

    // Reads the file at path; an empty path loads nothing. Logs "iTunesIsOK = %d (xml='%s')".
    explicit ZBITunesLibrary(const ZBString& path);

    // Fills tracks and playlists from xmlPath; false, with both empty and a log line, when the
    // file cannot be read as an iTunes library.
    bool parseITunesXML();
    void parseTrack(xmlNodePtr dict);
    void parsePlaylist(xmlNodePtr dict);
    // Stores the track in the library (updating a record already there) and appends it to list
    // when given.
    void addTrackToList(ZBList* list, ZBITunesTrack& track);
    // Adds the tracks of the playlist at that position (-1: every track in Track ID order) to
    // the library and the list; false when nothing is loaded, no list or no such playlist.
    bool loadPlaylist(ZBList* list, int32_t playlist);

    bool loaded = false;
    ZBString xmlPath;
    std::vector<ZBITunesPlaylist> playlists;
    std::map<int32_t, ZBITunesTrack> tracks;

private:
    static ZBITunesLibrary* makeInstance(const ZBString& path);
    // The parts of parseITunesXML, on the reader's current node. readLibrary answers the failure
    // to log, or null; the others the reader's last status (1: more to read, 0: the end, -1: an
    // error), leaving the reader at the end of what they read.
    const char* readLibrary(xmlTextReaderPtr reader);
    int readRootDict(xmlTextReaderPtr reader, bool& anyContent);
    int readItems(xmlTextReaderPtr reader, bool areTracks);
};

// The library file: the preference "ITunesLibraryXml" when set; otherwise below the music folder
// (XDG_MUSIC_DIR of the desktop's user-dirs settings, else the home folder's "Music"), the first
// of the four usual names that exists, else the last of them.
ZBString findITunesLibraryXml();

bool iTunesIsLoaded();
// The number of kept playlists; 0 when nothing is loaded.
int32_t iTunesGetPlaylistCount();
// name and id become "-" and -1 first; false when nothing is loaded or no such playlist.
bool iTunesGetPlaylistInfo(int32_t playlist, ZBString* name, int32_t* id);
bool iTunesLoadPlaylist(int32_t playlist, ZBList* list);
// Asks which playlist ("iTunes Library" first: the whole library) to import into list, or says
// that no library was found.
void showITunesImportDialog(ZBList* list);
