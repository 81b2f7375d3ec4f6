#pragma once

#include <string>
#include <vector>

#include "codecs/ZBDecoderManager.h"

// Frames in one second of the output these tests ask for.
inline constexpr int kSecond = 44100;

// A request for the file as interleaved stereo 32-bit float at 44100 Hz.
inline ZBCodecParams requestFor(const std::string& path)
{
    ZBCodecParams request;
    request.path = ZBString(path);
    request.format = ZBAudioFormat{44100, 2, 32, 32, 0, false};
    return request;
}

// Reads the whole source in one-second pieces, as the deck's loader does.
inline std::vector<float> readWhole(ZBDecoderManager& manager)
{
    std::vector<float> all;
    std::vector<float> piece(kSecond * 2);
    for (int position = 0; position < manager.getOutputFrames(); position += kSecond) {
        const int got = manager.readSamples(piece.data(), kSecond, position);
        all.insert(all.end(), piece.begin(), piece.begin() + got * 2);
        if (got < kSecond)
            break;
    }
    return all;
}
