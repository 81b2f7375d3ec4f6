/*
 * Builds the text of an iTunes property list from small string pieces. Single fields are joined by
 * the caller with +, track and playlist wrap them into dicts, and plist puts the joined results
 * into a complete document. Nothing is escaped, so values must already be valid XML, which also
 * lets a test pass in an entity reference.
 */
#pragma once

// iTunes library files written in tests: the property-list pieces a test strings together.

#include <string>
#include <vector>

namespace itunes_plist {

// Pieces of an iTunes property list.
inline std::string key(const std::string& name)
{
    return "<key>" + name + "</key>";
}
inline std::string integer(const std::string& name, long long value)
{
    return key(name) + "<integer>" + std::to_string(value) + "</integer>";
}
inline std::string text(const std::string& name, const std::string& value)
{
    return key(name) + "<string>" + value + "</string>";
}
inline std::string flag(const std::string& name, bool value = true)
{
    return key(name) + (value ? "<true/>" : "<false/>");
}
inline std::string track(int id, const std::string& fields)
{
    return key(std::to_string(id)) + "<dict>" + integer("Track ID", id) + fields + "</dict>";
}
inline std::string playlist(const std::string& fields, const std::vector<int>& items)
{
    // The item array follows the caller's fields and is written even when there are no items.
    std::string list = key("Playlist Items") + "<array>";
    for (int item : items)
        list += "<dict>" + integer("Track ID", item) + "</dict>";
    return "<dict>" + fields + list + "</array></dict>";
}
inline std::string plist(const std::string& tracks, const std::string& playlists, const std::string& doctype = "")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + doctype +
           "<plist version=\"1.0\">\n<dict>\n" + integer("Major Version", 1) + key("Tracks") + "<dict>\n" + tracks +
           "</dict>\n" + key("Playlists") + "<array>\n" + playlists + "</array>\n</dict>\n</plist>\n";
}

}  // namespace itunes_plist
