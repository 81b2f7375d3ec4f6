/*
 * Keeps the libraries of the source tree in layers by reading their include lines as text.
 * findCrossings walks the folder of each library in the order and collects quoted includes that
 * name a later library. One test runs it on the real tree and expects no finding; the other builds
 * a small tree with known includes, to show that an empty result is not due to a blind check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/common/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The libraries from the lowest up: each may include its own headers and those of the libraries
// before it, never one after it (a lower library that must call up declares a hook instead).
const std::vector<std::string> kLibraryOrder = {"platform", "common",  "codecs",         "database",    "dsp",
                                                "soundio",  "net",     "gui",            "gui_nodes",   "opengl_directx",
                                                "controllers", "integrations", "main_dj"};

struct SourceScan {
    // Lets a test tell a clean tree from a wrong root, since both give an empty list of crossings.
    size_t filesRead = 0;
    std::vector<std::string> crossings;   // "<file> -> <included header>", relative to the root
};

// Every include of a library's sources (subfolders too) that names a library above it.
SourceScan findCrossings(const fs::path& root)
{
    // Matches quoted includes with a folder: the first group is the folder up to the first slash,
    // the second the rest. Angle brackets and headers without a folder do not match. The re
    // delimiter is needed because the pattern contains a bracket followed by a quote, which would
    // end a plain raw string.
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/([^"]+)")re");
    SourceScan scan;
    for (size_t rank = 0; rank < kLibraryOrder.size(); ++rank) {
        const fs::path folder = root / kLibraryOrder[rank];
        // A missing folder is skipped, so the small tree below needs only some of the libraries.
        if (!fs::is_directory(folder))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            ++scan.filesRead;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch match;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, match, include))
                    continue;
                const auto target = std::find(kLibraryOrder.begin(), kLibraryOrder.end(), match[1].str());
                // A folder that is not in the order is ignored, and the same rank is allowed. For
                // example, dsp has rank 4 and integrations 11, so an include from dsp of
                // integrations is a crossing and the reverse is not.
                if (target != kLibraryOrder.end() && size_t(target - kLibraryOrder.begin()) > rank)
                    scan.crossings.push_back(fs::relative(entry.path(), root).string() + " -> " +
                                             match[1].str() + "/" + match[2].str());
            }
        }
    }
    // Directory walks come in no fixed order; sorting makes the result comparable with a literal.
    std::sort(scan.crossings.begin(), scan.crossings.end());
    return scan;
}

std::string listed(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += "  " + line + "\n";
    return all;
}

TEST(LibraryOrder, NoLibraryIncludesALibraryAboveIt)
{
    const SourceScan scan = findCrossings(NORVIK_SOURCE_DIR);
    // With a wrong root no file is read and the check below would pass for nothing.
    EXPECT_GT(scan.filesRead, 100u) << "the sources were not found under " << NORVIK_SOURCE_DIR;
    EXPECT_TRUE(scan.crossings.empty()) << "includes against the library order:\n" << listed(scan.crossings);
}

// The check itself: a tree made here with one include of each kind.
TEST(LibraryOrder, TheCheckFindsAnIncludeThatRunsUpFromAnySubfolder)
{
    TempFolder tree;
    const fs::path root = tree.path();
    // Creates the subfolders first, as an ofstream does not. The stream closes at the end of its
    // statement, so the scan sees the full text.
    const auto write = [&](const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        std::ofstream(root / file) << text;
    };
    write("codecs/Decoder.cpp", "#include \"codecs/Decoder.h\"\n#include \"common/ZBString.h\"\n#include <vector>\n");
    // Two cases in one file: an upward include with spaces around the hash, two folders deep, and
    // one inside its own library, which is allowed.
    write("dsp/engine/Deck.cpp", "  #  include \"integrations/runtime/Registry.h\"\n#include \"dsp/effects/Filter.h\"\n");
    write("database/Track.h", "#include \"dsp/analysis/Key.h\" // comment\n");
    // Only the first line is a crossing: main_dj stands after integrations, net before it.
    write("integrations/tidal/Client.cpp", "#include \"main_dj/shell/Globals.h\"\n#include \"net/Http.h\"\n");
    write("main_dj/deck/Transport.cpp", "#include \"integrations/tidal/Client.h\"\n");
    write("tests/codecs/DecoderTest.cpp", "#include \"main_dj/deck/Transport.h\"\n");   // tests may include anything
    write("codecs/notes.txt", "#include \"main_dj/deck/Transport.h\"\n");              // not a source

    const SourceScan scan = findCrossings(root);
    // The five sources inside library folders. The file under tests is not visited, as tests is
    // not in the order, and the text file is dropped by its extension.
    EXPECT_EQ(scan.filesRead, 5u);
    EXPECT_EQ(scan.crossings, (std::vector<std::string>{
                                  "database/Track.h -> dsp/analysis/Key.h",
                                  "dsp/engine/Deck.cpp -> integrations/runtime/Registry.h",
                                  "integrations/tidal/Client.cpp -> main_dj/shell/Globals.h",
                              }));
}

}  // namespace
