/*
 * Builds track records and whole libraries from one seeded generator. makeLibrary and fillLibrary
 * hand the same generator to makeTrack for record after record, so a result depends on the draws
 * before it: adding, removing or moving a draw changes what follows for a given seed. Fields
 * computed from the index alone, such as the track number and the added date, do not shift.
 */
#pragma once

// A generator of synthetic libraries for tests and benchmarks: reproducible records with
// non-ASCII artists and titles, random BPM grids, keys, years and genres.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"

namespace synthetic {

inline const std::vector<std::string>& artistWords()
{
    static const std::vector<std::string> words = {
        "Daft",  "Böhm",    "Ærøskøbing", "Nova",   "Δέλτα", "Sølvi",  "Żubr",   "Kraft",   "Lumen",  "Орбита",
        "Velvet", "Mañana", "Echo",       "Tokyo",  "東京",   "Årdal",  "Vertigo", "Çelik",  "Rhythm", "Zephyr",
    };
    return words;
}

inline const std::vector<std::string>& titleWords()
{
    static const std::vector<std::string> words = {
        "night", "Drive",  "über",  "Beat",   "city",  "Garçon", "Lights", "fire",   "Moon",  "Straße",
        "river", "Dream",  "ocean", "Pulse",  "ñandú", "Glow",   "Rain",   "heart",  "Wave",  "Σκιά",
        "Fever", "Motion", "gold",  "Spirit", "Frost", "Echoes", "Sun",    "Shadow", "Storm", "Ritual",
    };
    return words;
}

inline const std::vector<std::string>& genres()
{
    static const std::vector<std::string> names = {"House", "Techno", "Pop", "Rock", "Disco", "Drum & Bass", "Jazz", "Hip-Hop"};
    return names;
}

// One record; fnam is unique per index. Texts are UTF-8 built, stored as ZBString.
inline TZBDatabaseTrack makeTrack(std::mt19937& random, int index)
{
    // The distribution includes both ends, hence size() - 1; for an empty list that would wrap
    // around to a huge index.
    auto pick = [&random](const std::vector<std::string>& words) {
        return words[std::uniform_int_distribution<size_t>(0, words.size() - 1)(random)];
    };
    TZBDatabaseTrack rec;
    const std::string artist = pick(artistWords()) + " " + pick(artistWords());
    const std::string title = pick(titleWords()) + " " + pick(titleWords()) + " " + pick(titleWords());
    rec.tags[TAG_ARTIST] = ZBString(artist);
    rec.tags[TAG_TITLE] = ZBString(title);
    rec.tags[TAG_ALBUM] = ZBString(pick(titleWords()) + " Sessions");
    rec.tags[TAG_COMMENT] = ZBString(index % 7 == 0 ? "promo copy" : "");
    const int genre = std::uniform_int_distribution<int>(0, static_cast<int>(genres().size()) - 1)(random);
    rec.tags[TAG_GENRE] = ZBString(genres()[genre]);
    rec.gnr1 = genre;
    const int year = std::uniform_int_distribution<int>(1965, 2026)(random);
    rec.tags[TAG_YEAR] = ZBString(std::to_string(year));
    rec.tags[TAG_TRACK] = ZBString(std::to_string(index % 20 + 1));
    // Whole tenths from 70.0 to 180.0: a draw of 1234 gives 123.4. The grid and the BPM tag both
    // come from this value, so they agree.
    const double bpm = std::uniform_int_distribution<int>(700, 1800)(random) / 10.0;
    rec.bgs.push_back({bpm, static_cast<double>(std::uniform_int_distribution<int>(0, 44100)(random))});
    rec.tags[TAG_BPM] = formatTrackBpm(bpm);
    rec.pitch_key = std::uniform_int_distribution<int>(0, 24)(random);
    rec.duration_ms = std::uniform_int_distribution<int>(90000, 600000)(random);
    rec.tags[TAG_TIME] = formatTrackTime(rec.duration_ms);
    rec.tags[TAG_FILENAME] = ZBString("/music/" + artist + "/" + title + " " + std::to_string(index) + ".mp3");
    // In each run of ten indexes one record gets type 1, one gets 2 and eight get 0: index 20
    // gives 1, 21 gives 2, 22 gives 0.
    rec.mediatype = index % 10 == 0 ? 1 : (index % 10 == 1 ? 2 : 0);
    rec.isnew = index % 13 == 0;
    // The sum is computed as int, so the index must not go above 9,124,727.
    rec.dtAdded = 1600000000 + index * 60;
    rec.size = 5000000 + static_cast<int64_t>(index) * 1000;
    return rec;
}

inline std::vector<TZBDatabaseTrack> makeLibrary(int count, uint32_t seed = 7)
{
    std::mt19937 random(seed);
    std::vector<TZBDatabaseTrack> records;
    records.reserve(count);
    for (int i = 0; i < count; ++i) records.push_back(makeTrack(random, i));
    return records;
}

// Adds `tracks` records to the library, then `lists` lists named "list 0", "list 1", ... of
// `entries` random tracks each; the same seed gives the same library.
inline void fillLibrary(ZBDatabase* db, int tracks, int lists, int entries, uint32_t seed = 7)
{
    // The lists draw after the tracks from the same generator, so a different number of tracks
    // changes the list entries, while a different number of lists leaves the generated tracks as
    // they were.
    std::mt19937 random(seed);
    for (int i = 0; i < tracks; ++i) {
        TZBDatabaseTrack rec = makeTrack(random, i);
        db->addTrack(&rec);
    }
    for (int l = 0; l < lists; ++l) {
        ZBList* list = ZBList::create(ZBString("list " + std::to_string(l)), true, 0, 0);
        // Needs tracks above 0 whenever there are entries, because of the modulo. The numbers run
        // from 0 to tracks - 1 and may repeat within a list.
        for (int n = 0; n < entries; ++n)
            list->insertItem(ZBListItem(static_cast<int>(random() % tracks)), -1, false, true);
    }
}

}  // namespace synthetic
