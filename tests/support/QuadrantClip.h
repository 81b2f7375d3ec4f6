#pragma once

#include <cstdint>
#include <string>

// A short clip whose pictures tell which way up they are shown: blue, with the top-left quarter
// (as coded) red, and a display matrix that asks for the pictures to be turned clockwise by a
// number of degrees, as a phone writes for a video shot upright. Made with FFmpeg's own
// libraries (MPEG-4 part 2 in MP4, every picture a key frame), since the ffmpeg tool cannot
// write the matrix.
inline constexpr int kQuadrantClipWidth = 128;
inline constexpr int kQuadrantClipHeight = 64;

// The turns a clip may ask for, and how its picture must then be shown.
struct QuarterTurnCase {
    int degrees;      // clockwise
    int redQuarter;   // as redQuarter gives it
    int shownWidth;
    int shownHeight;
};
inline constexpr QuarterTurnCase kQuarterTurnCases[] = {
    {0, 0, kQuadrantClipWidth, kQuadrantClipHeight},
    {90, 1, kQuadrantClipHeight, kQuadrantClipWidth},
    {180, 2, kQuadrantClipWidth, kQuadrantClipHeight},
    {270, 3, kQuadrantClipHeight, kQuadrantClipWidth},
};

// Writes 1 s at 25 pictures a second to path; false when it could not.
bool writeQuadrantClip(const std::string& path, int clockwiseDegrees);

// Which quarter of an RGBA picture is the red one: 0 top left, 1 top right, 2 bottom right,
// 3 bottom left (each a quarter turn clockwise on from the last); -1 when not exactly one is.
// rowBytes 0 means packed rows.
int redQuarter(const uint8_t* rgba, int width, int height, int rowBytes = 0);
