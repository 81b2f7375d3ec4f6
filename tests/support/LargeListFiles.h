#pragma once

// List files of any number of entries for the loaders' cap tests and benchmarks, written as they
// are made so that a file far beyond a cap costs its writer no memory. Each answers false when
// the file could not be written.

#include <fstream>
#include <string>

namespace large_list_files {

// An overlay list of count text overlays named "o0", "o1", ...
inline bool writeOverlayList(const std::string& path, size_t count)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<overlays version=\"1\">\n";
    for (size_t i = 0; i < count; ++i)
        out << "<overlay enabled=\"yes\" type=\"text\" nametext=\"o" << i
            << "\" font=\"Arial\" file=\"\" fontstyle=\"bold\" align=\"center\" fontsize=\"20\" cr=\"1.00000\" "
               "cg=\"0.50000\" cb=\"0.25000\" opacity=\"1.00000\" posx=\"0.10000\" posy=\"0.20000\" "
               "width=\"0.50000\" height=\"0.10000\" rotation=\"0.00000\" />\n";
    out << "</overlays>\n";
    return bool(out.flush());
}

// A controller script cache of count MIDI controllers "C0", "C1", ..., each naming the script
// "a.js" beside the cache and one USB id.
inline bool writeControllerCache(const std::string& path, size_t count, const std::string& version)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<controllers version=\"" << version << "\" has_path=\"no\">\n";
    for (size_t i = 0; i < count; ++i)
        out << "  <controller name=\"C" << i << "\" type=\"MIDI\" decks=\"2\" file=\"a.js\" >\n"
            << "    <usb vid_pid=\"0010:0020\" vid=\"16\" pid=\"32\" />\n"
            << "    <name in=\"Controller " << i << " MIDI 1\" out=\"Controller " << i << " MIDI 1\" />\n"
            << "  </controller>\n";
    out << "</controllers>\n";
    return bool(out.flush());
}

// An iTunes library of count tracks (ids 1, 2, ...) with the texts a real one carries, and one
// playlist "All" of every track.
inline bool writeITunesLibrary(const std::string& path, int count)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n";
    for (int id = 1; id <= count; ++id)
        out << "\t\t<key>" << id << "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" << id
            << "</integer>\n\t\t\t<key>Name</key><string>Song number " << id
            << "</string>\n\t\t\t<key>Artist</key><string>The Artist " << id % 997
            << "</string>\n\t\t\t<key>Album</key><string>Album " << id % 4999
            << "</string>\n\t\t\t<key>Genre</key><string>House</string>\n\t\t\t<key>Total Time</key><integer>"
            << 180000 + id % 60000 << "</integer>\n\t\t\t<key>Year</key><integer>" << 1970 + id % 50
            << "</integer>\n\t\t\t<key>Persistent ID</key><string>" << std::hex << 0x10000000 + id << std::dec
            << "</string>\n\t\t\t<key>Track Type</key><string>File</string>\n\t\t\t<key>Location</key>"
               "<string>file:///home/dj/Music/Artist%20"
            << id % 997 << "/Album%20" << id % 4999 << "/Song%20number%20" << id << ".mp3</string>\n\t\t</dict>\n";
    out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n\t\t<dict>\n\t\t\t<key>Name</key><string>All</string>\n"
           "\t\t\t<key>Playlist ID</key><integer>1000</integer>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
    for (int id = 1; id <= count; ++id)
        out << "\t\t\t\t<dict><key>Track ID</key><integer>" << id << "</integer></dict>\n";
    out << "\t\t\t</array>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
    return bool(out.flush());
}

}  // namespace large_list_files
