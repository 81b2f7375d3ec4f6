#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The libraries from the lowest up: each may include its own headers and those of the libraries
// before it, never one after it (a lower library that must call up declares a hook instead).
const std::vector<std::string> kLibraryOrder = {"platform", "common",  "codecs",         "database",    "dsp",
                                                "soundio",  "net",     "gui",            "gui_nodes",   "opengl_directx",
                                                "controllers", "integrations", "main_dj"};

// Crossings found in review that other work mends; nothing may join them.
const std::set<std::string> kKnownCrossings = {
    "codecs/ZBDecoderManager.cpp -> codecs/ZBSampleFormats.h",
    "database/mediaFileTypes.cpp -> common/zipExtraction.h",
    "database/trackKeyText.cpp -> database/KeyNotation.h",
    "dsp/engine/CSoundSource.cpp -> integrations/runtime/ZBIntegrationPlugin.h",
};

TEST(LibraryOrder, NoLibraryIncludesALibraryAboveIt)
{
    namespace fs = std::filesystem;
    const fs::path root = NORVIK_SOURCE_DIR;
    const std::regex include(R"re(^\s*#\s*include\s*"([a-z_]+)/([^"]+)")re");
    std::vector<std::string> crossings;
    size_t filesRead = 0;
    for (size_t rank = 0; rank < kLibraryOrder.size(); ++rank) {
        const fs::path folder = root / kLibraryOrder[rank];
        if (!fs::is_directory(folder))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            ++filesRead;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch match;
            while (std::getline(in, line)) {
                if (!std::regex_search(line, match, include))
                    continue;
                const auto target = std::find(kLibraryOrder.begin(), kLibraryOrder.end(), match[1].str());
                if (target == kLibraryOrder.end() || size_t(target - kLibraryOrder.begin()) <= rank)
                    continue;
                const std::string crossing = fs::relative(entry.path(), root).string() + " -> " + match[1].str() +
                                             "/" + match[2].str();
                if (!kKnownCrossings.count(crossing))
                    crossings.push_back(crossing);
            }
        }
    }
    EXPECT_GT(filesRead, 100u) << "the sources were not found under " << root;
    EXPECT_TRUE(crossings.empty()) << "includes against the library order:\n"
                                   << [&] {
                                          std::string all;
                                          for (const std::string& c : crossings)
                                              all += "  " + c + "\n";
                                          return all;
                                      }();
}

}  // namespace
