/*
 * Returns a cached clip or has ffmpeg make it. The file name alone is the cache key, so a recipe
 * changed under its old name would still get the old clip.
 */
#include "tests/support/VideoClips.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/RunQuietly.h"

namespace {

const std::string& clipFolder()
{
    // Set up once per process; the user id in the name gives each user a folder of their own.
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-video-clips-v1-" +
                           std::to_string(getuid()) + "/";
        mkdir(path.c_str(), 0755);
        return path;
    }();
    return folder;
}

// An empty file counts as missing, so it is made again.
bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && info.st_size > 0;
}

} // namespace

std::string videoClip(const VideoClipRecipe& clip)
{
    const std::string path = clipFolder() + clip.name;
    if (exists(path))
        return path;
    const std::string partial = path + ".part" + std::to_string(getpid()) + ".mp4";
    // For kClip10s this is "testsrc=duration=10:size=320x180:rate=25".
    const std::string source = "testsrc=duration=" + std::to_string(clip.seconds) + ":size=" +
                               std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                               ":rate=" + std::to_string(clip.rate);
    // No bidirectional pictures and a key picture every second: one picture per time stamp.
    const bool made = runQuietly({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:v", "libx264",
                                  "-preset", "veryfast", "-bf", "0", "-g", std::to_string(clip.rate), "-pix_fmt",
                                  "yuv420p", "-f", "mp4", partial});
    if (!made || std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        // Another process may have put the clip in place meanwhile, which serves as well.
        return exists(path) ? path : std::string();
    }
    return path;
}
