#pragma once

#include <string>
#include <utility>
#include <vector>

// Song shop catalogues for tests and benchmarks: the XML the shop publishes, each song's children
// written one after another without white space between them.
using CatalogFields = std::vector<std::pair<std::string, std::string>>;

// One song of the usual fields; extra fields are appended (a repeated name overrides).
inline CatalogFields catalogSong(const std::string& id, CatalogFields extra = {})
{
    CatalogFields fields = {
        {"name", "Song " + id},        {"artist", "Artist " + id},       {"publisher", "Sound Choice"},
        {"price", "1.99"},             {"song_id", id},                  {"song_preview_available", "1"},
        {"duration", "185.4"},         {"mediaformat", "mp4"},           {"date_added", "2019-05-01"},
        {"genre", "Pop"},              {"SongPreview", "https://127.0.0.1:1/preview/" + id + ".mp4"},
    };
    fields.insert(fields.end(), extra.begin(), extra.end());
    return fields;
}

inline std::string catalogXml(const std::vector<CatalogFields>& songs, const std::string& between = "")
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xml>\n<songs>\n";
    for (const CatalogFields& song : songs) {
        xml += "<song>";
        for (const auto& [name, value] : song)
            xml += between + "<" + name + ">" + value + "</" + name + ">";
        xml += between + "</song>\n";
    }
    return xml + "</songs>\n</xml>\n";
}
