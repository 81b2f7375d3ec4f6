#pragma once

// Tagged MP3 copies made at benchmark start with the ffmpeg tool, in a temporary folder removed
// when the program ends.

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// A folder of its own under /tmp (with a trailing separator), removed at exit.
inline const std::string& tempFolder()
{
    struct Folder {
        Folder()
        {
            char name[] = "/tmp/norvik-bench-XXXXXX";
            if (mkdtemp(name))
                path = std::string(name) + "/";
        }
        ~Folder()
        {
            if (!path.empty())
                std::filesystem::remove_all(path);
        }
        std::string path;
    };
    static const Folder folder;
    return folder.path;
}

// Runs ffmpeg with the arguments (no shell); true when it exited with 0.
inline bool runFfmpeg(std::vector<std::string> args)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child;
    if (posix_spawnp(&child, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// count copies of a one-second tone carrying artist, title, album, genre, comment, year, track,
// BPM and key, in tempFolder() + sub + "/"; empty when ffmpeg failed.
inline std::vector<std::string> taggedMp3Copies(const std::string& sub, int count)
{
    const std::string folder = tempFolder() + sub + "/";
    const std::string source = folder + "source.mp3";
    std::filesystem::create_directories(folder);
    if (!runFfmpeg({"-f", "lavfi", "-i", "sine=duration=1", "-metadata", "artist=Bench Artist", "-metadata",
                    "title=Bench Title", "-metadata", "album=Bench Album", "-metadata", "genre=House", "-metadata",
                    "comment=note", "-metadata", "date=2001", "-metadata", "track=7", "-metadata", "TBPM=124",
                    "-metadata", "TKEY=Am", source}))
        return {};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(folder + std::to_string(i) + ".mp3");
        std::filesystem::copy_file(source, out.back());
    }
    std::filesystem::remove(source);
    return out;
}

}  // namespace bench
