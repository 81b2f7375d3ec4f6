// The iTunes library reader on a generated library file of 50,000 tracks and 200 playlists of
// 250 items each: parsing it (processor time beside `xmllint --noout` on the same file, peak
// resident memory) and importing every track into an empty library.
// Targets: parse within 3 s and 2 times xmllint's time, peak resident memory 1 GB at most;
// the whole import within 2 s. A library of 100,000 tracks with one playlist of all of them:
// parsed within 3 s, the peak resident memory growing by 250 MB at most.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "common/ZBXMLHelpers.h"
#include "database/ZBDatabase.h"
#include "database/ZBITunesLibrary.h"
#include "database/ZBList.h"
#include "bench/TaggedMp3.h"
#include "tests/database/SyntheticLibrary.h"
#include "tests/support/LargeListFiles.h"
#include "tests/support/ProcessUsage.h"

namespace {

using namespace process_usage;

// Sets the range of track ids as well as their number: playlist items draw theirs from 1 to
// kTracks, so each one refers to a track in the file. 200 playlists of 250 items add another
// 50,000 entries to parse.
constexpr int kTracks = 50000;
constexpr int kPlaylists = 200;
constexpr int kItemsPerPlaylist = 250;

// The buffer allows six bytes for each input byte, the length of `&quot;`, plus one for a
// terminator: 5 bytes of text get 31. The count escapeXMLText returns then cuts the string to what
// was written.
std::string escaped(const ZBString& text)
{
    const std::string plain = text.toStdString();
    std::string out(plain.size() * 6 + 1, '\0');
    out.resize(escapeXMLText(plain.c_str(), out.data(), out.size()));
    return out;
}

// The library file, written once: the synthetic library's records as iTunes tracks.
const std::string& libraryFile()
{
    // The lambda runs on the first call only, and a failure is kept too: an empty path stays empty
    // for the rest of the process.
    static const std::string path = [] {
        const std::string file = bench::tempFolder() + "iTunes Library.xml";
        std::ofstream out(file);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "\t<key>Major Version</key><integer>1</integer>\n\t<key>Tracks</key>\n\t<dict>\n";
        // The fixed seed makes the same file in every run. Records and playlist items share this
        // generator, so a change in how many numbers makeTrack draws also changes which tracks the
        // playlists hold.
        std::mt19937 random(7);
        for (int id = 1; id <= kTracks; ++id) {
            const TZBDatabaseTrack record = synthetic::makeTrack(random, id);
            // Ratings cycle through 0 to 100 in steps of 20: id 7 gives 20. std::hex stays set on
            // the stream, so without std::dec the next track's ids and duration would come out in
            // hexadecimal. Id 1 gets the persistent ID 1000001.
            out << "\t\t<key>" << id << "</key>\n\t\t<dict>\n\t\t\t<key>Track ID</key><integer>" << id
                << "</integer>\n\t\t\t<key>Name</key><string>" << escaped(record.tags[TAG_TITLE])
                << "</string>\n\t\t\t<key>Artist</key><string>" << escaped(record.tags[TAG_ARTIST])
                << "</string>\n\t\t\t<key>Genre</key><string>" << escaped(record.tags[TAG_GENRE])
                << "</string>\n\t\t\t<key>Total Time</key><integer>" << record.duration_ms
                << "</integer>\n\t\t\t<key>Year</key><integer>" << record.tags[TAG_YEAR].toStdString()
                << "</integer>\n\t\t\t<key>Rating</key><integer>" << (id % 6) * 20
                << "</integer>\n\t\t\t<key>Persistent ID</key><string>" << std::hex << 0x1000000 + id << std::dec
                << "</string>\n\t\t\t<key>Track Type</key><string>File</string>\n\t\t\t<key>Location</key><string>"
                   "file://"
                << escaped(record.tags[TAG_FILENAME]) << "</string>\n\t\t</dict>\n";
        }
        out << "\t</dict>\n\t<key>Playlists</key>\n\t<array>\n";
        for (int n = 0; n < kPlaylists; ++n) {
            out << "\t\t<dict>\n\t\t\t<key>Name</key><string>Playlist " << n
                << "</string>\n\t\t\t<key>Playlist ID</key><integer>" << 1000 + n
                << "</integer>\n\t\t\t<key>Playlist Items</key>\n\t\t\t<array>\n";
            // The remainder is 0 to 49,999, so adding 1 matches the ids written above. A track may
            // occur more than once in a playlist.
            for (int item = 0; item < kItemsPerPlaylist; ++item)
                out << "\t\t\t\t<dict><key>Track ID</key><integer>" << 1 + int(random() % kTracks)
                    << "</integer></dict>\n";
            out << "\t\t\t</array>\n\t\t</dict>\n";
        }
        out << "\t</array>\n</dict>\n</plist>\n";
        // Stream errors stick, so a failed open still shows here and yields the empty path.
        return out ? file : std::string();
    }();
    return path;
}

// Runs first, while the process holds nothing else, so the peak is the parse's own.
void BM_ParseITunesLibrary(benchmark::State& state)
{
    const std::string& path = libraryFile();
    if (path.empty()) {
        state.SkipWithError("could not write the library file");
        return;
    }
    // Hands back the heap freed while generating the file, so that it doesn't count in the
    // starting size or the peak.
    malloc_trim(0);
    resetPeakResident();
    const double startMb = residentMb();
    double ours = 0.0, reference = 0.0;
    size_t tracks = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        // The constructor does the parsing. The object lives until the end of the iteration, so
        // its destruction falls outside `ours` but inside the benchmark's own time.
        ZBITunesLibrary library{ZBString(path)};
        ours += threadCpuSeconds() - start;
        tracks = library.tracks.size();
        state.PauseTiming();
        reference += xmllintCpuSeconds(path, false);
        state.ResumeTiming();
    }
    state.counters["tracks"] = double(tracks);
    // The highest size over all iterations, with before_MB included; it is not a growth.
    state.counters["peak_MB"] = peakResidentMb();
    state.counters["before_MB"] = startMb;
    state.counters["parse_cpu_s"] = ours / double(state.iterations());
    state.counters["xmllint_cpu_s"] = reference / double(state.iterations());
    // Both sums cover the same iterations, so they divide directly: 1.5 s against 1.0 s gives 1.5.
    // -1 means no reference time was measured.
    state.counters["ratio_to_xmllint"] = reference > 0.0 ? ours / reference : -1.0;
}
BENCHMARK(BM_ParseITunesLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ParseHundredThousandTrackLibrary(benchmark::State& state)
{
    const std::string path = bench::tempFolder() + "iTunes 100000.xml";
    if (!large_list_files::writeITunesLibrary(path, 100000)) {
        state.SkipWithError("could not write the library file");
        return;
    }
    double peakGrowthMb = 0.0;
    size_t tracks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Repeated in each iteration, so memory freed by the previous parse doesn't raise this
        // one's baseline.
        malloc_trim(0);
        resetPeakResident();
        const double before = residentMb();
        state.ResumeTiming();
        {
            ZBITunesLibrary library{ZBString(path)};
            tracks = library.tracks.size();
            state.PauseTiming();
            // Read while the library is still alive, keeping the worst iteration: growths of 220
            // and then 210 MB report 220.
            peakGrowthMb = std::max(peakGrowthMb, peakResidentMb() - before);
            state.ResumeTiming();
        }
    }
    state.counters["tracks"] = double(tracks);
    state.counters["peak_growth_MB"] = peakGrowthMb;
}
BENCHMARK(BM_ParseHundredThousandTrackLibrary)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportWholeITunesLibrary(benchmark::State& state)
{
    const std::string& path = libraryFile();
    // Parsed once, outside the loop, so only the import is timed.
    ZBITunesLibrary library{ZBString(path)};
    if (!library.loaded) {
        state.SkipWithError("the library file did not load");
        return;
    }
    ZBDatabase* db = ZBDatabase::getInstance();
    ZBList* list = ZBList::create(ZBString("import"), false, 0, 0);
    for (auto _ : state) {
        state.PauseTiming();
        // Without this reset, later iterations would import into a library that already holds the
        // tracks. The list is emptied first, so it has no entries left when their tracks go.
        list->clear();
        db->removeAllTracks();
        state.ResumeTiming();
        library.loadPlaylist(list, -1);
    }
    state.counters["rows"] = list->getCount();
    ZBList::unregister(list);
    delete list;
    // The database is shared by the whole process, so the imported tracks are removed for whatever
    // runs next.
    db->removeAllTracks();
}
BENCHMARK(BM_ImportWholeITunesLibrary)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
