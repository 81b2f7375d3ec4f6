/*
 * Builds an SQLite database and a folder tree below a given root, and a service config that can
 * name the same root. Library creates both in its constructor and keeps one connection open,
 * through which rows are added and results counted. Errors from SQLite are not reported by run or
 * add, so a test that depends on a row can confirm it with count.
 */
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "integrations/runtime/ZBServiceConfig.h"

// The companion application's world for the MusicWorx tests and benchmarks: its database built
// by an SQL script below a temporary root, songs and lists inserted with bound values, and the
// stored audio files written in code.
namespace musicworxfixture {

// Several statements in one string, which sqlite3_exec runs in turn until one fails. With no IF
// NOT EXISTS, a root that already holds these tables keeps them and their rows.
inline constexpr const char* kSchema =
    "CREATE TABLE songs (id INTEGER PRIMARY KEY, server_id TEXT, playlist_id INTEGER, title TEXT, artist TEXT,"
    " genre TEXT, duration TEXT, release_date TEXT, bpm INTEGER, key TEXT, rating INTEGER, comment TEXT,"
    " cover_image TEXT, label_image TEXT, artist_image TEXT, mp3_file TEXT, flac_path TEXT, is_flac INTEGER,"
    " label TEXT, single_tracks_order INTEGER, release_id TEXT, timesplayed INTEGER DEFAULT 0);"
    "CREATE TABLE playlists (id INTEGER PRIMARY KEY, playlist_name TEXT, playlist_type INTEGER,"
    " playlist_id INTEGER, playlist_cover TEXT);"
    "CREATE TABLE charts (id INTEGER PRIMARY KEY, chart_name TEXT, slug TEXT, charts_id INTEGER,"
    " charts_image TEXT);"
    "CREATE TABLE song_playlist (id INTEGER PRIMARY KEY, song_id INTEGER, playlist_id INTEGER, row_order INTEGER);"
    "CREATE TABLE song_charts (id INTEGER PRIMARY KEY, song_id INTEGER, chart_id INTEGER, row_order INTEGER);"
    "CREATE TABLE user (user_id INTEGER, has_connection INTEGER);";

// Give each song its own id: it is the table's primary key, so a second song left at 0 is refused
// and not stored.
struct Song {
    int id = 0;
    std::string serverId;
    std::string title = "Title";
    std::string artist = "Artist";
    std::string genre;
    std::string duration = "03:00:00";
    std::string releaseDate = "2021-03-05";
    int bpm = 124;
    std::string key;
    int rating = 0;
    std::string comment;
    std::string cover;
    std::string labelImage;
    std::string artistImage;
    std::string mp3File;
    std::string label;
    int trackOrder = 0;
    std::string releaseId = "R-1";
    int timesPlayed = 0;
};

// Starts from a default-constructed config and sets just the fields below. Pass the folder given
// to Library as root, so that both name the same tree.
inline ZBServiceConfig configFor(const std::string& root, const std::string& apiBase, const std::string& caFile)
{
    ZBServiceConfig config;
    config.clientName = "MusicWorx";
    config.settings["ServiceMusicWorxRootFolder"] = root;
    config.settings["ServiceMusicWorxApiBase"] = apiBase;
    config.caFile = caFile;
    config.stallSeconds = 10;
    config.clock = getSystemServiceClock();
    return config;
}

// The companion database below root, open for the test to fill.
class Library {
public:
    explicit Library(const std::string& rootFolder) : root(rootFolder)
    {
        // SQLite creates a missing database file but not its folders, so these come first.
        std::filesystem::create_directories(root + "/database");
        std::filesystem::create_directories(root + "/userdata/music");
        sqlite3_open((root + "/database/musicWorx.db").c_str(), &db);
        run(kSchema);
    }
    // Statements prepared on db elsewhere must be finalized before this, or sqlite3_close refuses
    // and the connection stays open.
    ~Library() { sqlite3_close(db); }
    // A copy would close the same connection a second time.
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Takes any number of statements and drops the rows of a query. Outside a transaction each
    // statement commits by itself; running BEGIN before many add calls and COMMIT after them makes
    // one transaction of them.
    void run(const std::string& sql) { sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

    void add(const Song& song)
    {
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO songs (id, server_id, playlist_id, title, artist, genre, duration,"
                           " release_date, bpm, key, rating, comment, cover_image, label_image, artist_image,"
                           " mp3_file, flac_path, is_flac, label, single_tracks_order, release_id, timesplayed)"
                           " VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', 0, ?, ?, ?, ?)",
                           -1, &insert, nullptr);
        // Parameters count from 1, and the calls below must keep the order of the column list.
        // playlist_id, flac_path and is_flac are literals that take no parameter, so 22 columns
        // need 19 binds: bpm is the ninth column but parameter 8.
        int at = 1;
        const auto text = [&](const std::string& value) {
            // An empty string is stored as empty text, not NULL. SQLITE_TRANSIENT makes SQLite
            // take its own copy of the bytes.
            sqlite3_bind_text(insert, at++, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
        };
        const auto number = [&](int value) { sqlite3_bind_int(insert, at++, value); };
        number(song.id);
        text(song.serverId);
        text(song.title);
        text(song.artist);
        text(song.genre);
        text(song.duration);
        text(song.releaseDate);
        number(song.bpm);
        text(song.key);
        number(song.rating);
        text(song.comment);
        text(song.cover);
        text(song.labelImage);
        text(song.artistImage);
        text(song.mp3File);
        text(song.label);
        number(song.trackOrder);
        text(song.releaseId);
        number(song.timesPlayed);
        sqlite3_step(insert);
        sqlite3_finalize(insert);
    }
    // A stored audio file below userdata/music.
    void store(const std::string& name, const std::string& bytes)
    {
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before store returns. An existing file of that name is replaced.
        std::ofstream(root + "/userdata/music/" + name, std::ios::binary) << bytes;
    }
    int count(const std::string& sql)
    {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
        // Reads the first column of the first row. No row, or SQL that does not prepare, gives -1,
        // which keeps it apart from a COUNT(*) of 0.
        const int value = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int(query, 0) : -1;
        sqlite3_finalize(query);
        return value;
    }

    const std::string root;
    sqlite3* db = nullptr;
};

}  // namespace musicworxfixture
