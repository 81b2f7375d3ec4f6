#pragma once

// Track files with and without an embedded cover, made with ffmpeg once per test process.

#include <string>
#include <sys/stat.h>

#include "common/ZBSystemUtils.h"
#include "tests/common/TempFolder.h"

class CoverFixtures {
public:
    static const CoverFixtures& get()
    {
        static const CoverFixtures fixtures;
        return fixtures;
    }

    static bool exists(const std::string& path)
    {
        struct stat info;
        return stat(path.c_str(), &info) == 0 && info.st_size > 0;
    }

    std::string coverJpeg;      // 500 × 500 JPEG, a red field
    std::string withCover;      // MP3 whose ID3v2 tag holds coverJpeg as its front cover
    std::string withoutCover;   // MP3 without a picture
    std::string brokenCover;    // MP3 whose picture's bytes are not an image

private:
    CoverFixtures()
    {
        coverJpeg = folder / "cover.jpg";
        withCover = folder / "with_cover.mp3";
        withoutCover = folder / "without_cover.mp3";
        brokenCover = folder / "broken_cover.mp3";
        const std::string junk = folder.write("junk.png", std::string(300, 'x'));
        runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=c=red:s=500x500:d=1", "-frames:v", "1", coverJpeg});
        runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=0.3", "-c:a", "libmp3lame", withoutCover});
        for (const auto& [picture, target] : {std::pair{coverJpeg, withCover}, std::pair{junk, brokenCover}})
            runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", withoutCover, "-i", picture, "-map",
                        "0:a", "-map", "1:v", "-c", "copy", "-id3v2_version", "3", "-disposition:v",
                        "attached_pic", "-metadata:s:v", "comment=Cover (front)", target});
    }

    TempFolder folder;
};
