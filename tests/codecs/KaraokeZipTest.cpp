/*
 * Opens zip archives through the decoder manager and checks what is left on disk. Each test builds
 * its archive with minizip inside a PrivateTemp, which redirects TMPDIR, so that whatever the
 * manager extracts shows up in a folder nobody else writes to. Listing that folder after open and
 * after close shows what was unpacked and whether it was removed again. Both a playable pair and
 * archives that cannot be opened are covered.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>

#include <zip.h>

#include "MediaFixtures.h"
#include "codecs/ZBDecoderManager.h"

namespace {

// Entry names are stored exactly as given, which lets a test write one containing "../". Returns
// false at the first step that fails.
bool writeZip(const std::string& path, const std::vector<std::pair<std::string, std::vector<char>>>& entries)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION) != ZIP_OK ||
            zipWriteInFileInZip(zip, bytes.data(), unsigned(bytes.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            return false;
        }
    }
    // Closing writes the central directory, without which the archive cannot be read, so its
    // result counts too.
    return zipClose(zip, nullptr) == ZIP_OK;
}

// Names come in the order readdir gives them, so callers that compare several must sort. A folder
// that cannot be opened yields an empty list.
std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::vector<char> text(const char* s)
{
    return std::vector<char>(s, s + std::char_traits<char>::length(s));
}

// Points TMPDIR at a folder of the test's own while it lives.
struct PrivateTemp {
    PrivateTemp() : folder(makeTempFolder())
    {
        const char* old = std::getenv("TMPDIR");
        // Copied before setenv below, which may invalidate the pointer that getenv returned.
        previous = old ? old : "";
        // Tells an unset variable from one set to an empty string, so the destructor can restore
        // either state.
        hadPrevious = old != nullptr;
        setenv("TMPDIR", (folder + "tmp").c_str(), 1);
        runTool({"mkdir", folder + "tmp"});
    }
    ~PrivateTemp()
    {
        if (hadPrevious)
            setenv("TMPDIR", previous.c_str(), 1);
        else
            unsetenv("TMPDIR");
        runTool({"rm", "-rf", folder});
    }
    std::string folder;
    std::string previous;
    bool hadPrevious = false;
};

} // namespace

TEST(KaraokeZip, ExtractsIntoAPrivateFolderAndCloseRemovesOnlyThat)
{
    const std::vector<char> audio = fileBytes(fixture("sweep.mp3"));
    // Declared before the manager, so it is destroyed after it and the folder outlives any open
    // extraction.
    PrivateTemp temp;
    const std::string archive = temp.folder + "Song.zip";
    // From an extraction folder tmp/x/, the third entry would resolve to tmp/escape.txt, which is
    // the path checked further down.
    ASSERT_TRUE(writeZip(archive, {{"Song.mp3", audio},
                                   {"Song.cdg", text("graphics")},
                                   {"../escape.txt", text("outside")}}));
    // A file of the same name beside the archive belongs to the user and must survive.
    std::ofstream(temp.folder + "Song.mp3") << "user's own file";

    ZBDecoderManager manager(0);
    ZBCodecParams request;
    request.path = ZBString(archive);
    request.format = {44100, 2, 32, 32, 0, false};
    ASSERT_TRUE(manager.open(request, 1.0f));
    EXPECT_GT(request.format.frames, 44100);  // the pair's audio plays

    // One private folder and nothing else: the escaping entry did not land beside it.
    const std::vector<std::string> extractions = listFolder(temp.folder + "tmp");
    // Must stop the test on failure, since the next line uses the first element.
    ASSERT_EQ(extractions.size(), 1u);
    const std::string extraction = temp.folder + "tmp/" + extractions[0];
    std::vector<std::string> extracted = listFolder(extraction);
    std::sort(extracted.begin(), extracted.end());
    EXPECT_EQ(extracted, (std::vector<std::string>{"Song.cdg", "Song.mp3"}));
    std::ifstream escaped(temp.folder + "tmp/escape.txt");
    EXPECT_FALSE(escaped.good());

    std::vector<float> piece(44100 * 2);
    // Reads a full second, 44100 frames or 88200 floats, while the extraction is still in place.
    EXPECT_EQ(manager.readSamples(piece.data(), 44100, 0), 44100);
    manager.close();
    // Checked while temp is still alive, because its destructor would remove the folder anyway.
    EXPECT_TRUE(listFolder(temp.folder + "tmp").empty());
    std::ifstream userFile(temp.folder + "Song.mp3");
    std::string content;
    std::getline(userFile, content);
    EXPECT_EQ(content, "user's own file");
}

TEST(KaraokeZip, AnArchiveWithoutPlayableAudioLeavesNothingBehind)
{
    PrivateTemp temp;
    const std::string archive = temp.folder + "notes.zip";
    ASSERT_TRUE(writeZip(archive, {{"notes.txt", text("no music here")}}));
    ZBDecoderManager manager(0);
    ZBCodecParams request;
    request.path = ZBString(archive);
    request.format = {44100, 2, 32, 32, 0, false};
    EXPECT_FALSE(manager.open(request, 1.0f));
    // No close was called, so the failed open itself has to have cleaned up.
    EXPECT_TRUE(listFolder(temp.folder + "tmp").empty());

    // The temporary stream is destroyed at the end of the statement, so the bytes are on disk
    // before open reads them. The same manager is used again, which also checks that a failed open
    // does not upset the next one.
    std::ofstream(temp.folder + "broken.zip") << "not a zip archive";
    request.path = ZBString(temp.folder + "broken.zip");
    EXPECT_FALSE(manager.open(request, 1.0f));
    EXPECT_TRUE(listFolder(temp.folder + "tmp").empty());
}
