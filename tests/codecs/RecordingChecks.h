#pragma once

#include <map>
#include <string>
#include <vector>

// Tools for checking what the recorders, encoders and the broadcaster produce: a generated
// tone, and ffprobe / ffmpeg read-backs of a file.

// Interleaved stereo float frames of a sine at hz with the given peak level in dBFS, starting
// at frame offset (so consecutive blocks join without a seam).
std::vector<float> sineFrames(int frames, double hz = 1000.0, double dbfs = -6.0, long offset = 0);

// ffprobe's "key=value" lines for the first audio stream and the format, for example
// "codec_name", "sample_rate", "channels", "duration", "bit_rate", "format_duration".
std::map<std::string, std::string> probeAudio(const std::string& path);

// The file decoded by the ffmpeg tool as interleaved stereo float at 44,100 Hz (or 16-bit
// integers with decodeS16); empty when it cannot be decoded.
std::vector<float> decodeFloat(const std::string& path);
std::vector<int16_t> decodeS16(const std::string& path);

// Frequency (by zero crossings) and RMS level in dBFS of one channel of interleaved stereo
// frames from frame first to frame last.
double measuredHz(const std::vector<float>& frames, size_t first, size_t last);
double measuredDb(const std::vector<float>& frames, size_t first, size_t last);
