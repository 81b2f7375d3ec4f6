// iTunes library: the bytes as the library's XML property list to ZBITunesLibrary, then the whole
// library and its first playlist imported into a list. A refused file keeps nothing; a read one
// has no more tracks, playlists and playlist items together than the file has elements, ratings
// 0 to 5, no negative size, and only named, visible playlists; an import lists no more tracks
// than the library or the playlist holds.

#include <algorithm>
#include <string>

#include "database/ZBDatabase.h"
#include "database/ZBITunesLibrary.h"
#include "database/ZBList.h"
#include "fuzz/support/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    ZBDatabase::getInstance()->stopWorker();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzsupport::scratchPath("iTunes Music Library.xml");
    fuzzsupport::writeFile(path, data, size);
    ZBITunesLibrary library{ZBString(path)};
    if (!library.loaded) {
        FUZZ_CHECK(library.tracks.empty() && library.playlists.empty(), "a refused file kept something");
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data);
    size_t items = library.tracks.size() + library.playlists.size();
    for (const ZBITunesPlaylist& playlist : library.playlists) {
        FUZZ_CHECK(!playlist.name.isEmpty() && playlist.visible != 0, "a nameless or hidden playlist was kept");
        items += playlist.trackIds.size();
    }
    FUZZ_CHECK(items <= size_t(std::count(text, text + size, '<')), "more tracks and items than elements");
    for (const auto& [id, track] : library.tracks) {
        FUZZ_CHECK(track.rating >= 0 && track.rating <= 5, "a rating out of range");
        FUZZ_CHECK(track.size >= 0, "a negative size");
    }

    static ZBList* list = ZBList::create(ZBString("iTunes"), false, 0, 0);
    list->clear();
    if (library.loadPlaylist(list, -1))
        FUZZ_CHECK(size_t(list->getCount()) <= library.tracks.size(), "more tracks imported than the library has");
    if (!library.playlists.empty()) {
        list->clear();
        if (library.loadPlaylist(list, 0))
            FUZZ_CHECK(size_t(list->getCount()) <= library.playlists[0].trackIds.size(),
                       "more tracks imported than the playlist has");
    }
    list->clear();
    ZBDatabase::getInstance()->removeAllTracks();
    return 0;
}
