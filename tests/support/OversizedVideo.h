#pragma once

#include <string>

// A YUV4MPEG2 stream whose header claims pictures of width x height, followed by the start of a
// first picture: a few kilobytes that stand for a file of any claimed size.
inline std::string videoClaimingSize(int width, int height)
{
    std::string bytes = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                        " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
    for (int i = 0; i < 4096; ++i)
        bytes += char(i * 37);
    return bytes;
}
