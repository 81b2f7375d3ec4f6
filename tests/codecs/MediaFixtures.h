#pragma once

#include <string>
#include <vector>

// Audio fixtures made at test time with the ffmpeg and sox command-line tools, cached in a
// folder under the temporary directory so that the many test processes ctest starts share them.

// Runs a program with an argument vector (no shell); true when it exited with 0.
bool runTool(const std::vector<std::string>& args, const std::string& stdoutFile = "");

// The cache folder, with a trailing separator.
const std::string& fixtureFolder();

// The path of the named fixture, generated on first use; fails the test when it cannot be made.
// Names: tone16.wav tone24.wav tonef32.wav tone.aiff tone.flac mono.wav tone48.wav six.wav
// sweep.mp3 sweep_vbr.mp3 sweep_cbr.mp3 quiet_start_noxing.mp3 loud_start_noxing.mp3 tone.ogg
// tone.m4a long.mp3 long.flac truncated.mp3 corrupted.mp3 corrupted.flac nolength.mkv
// testsrc.mp4 (H.264 with a sine) testsrc_silent.mp4 (H.264 alone) testsrc.avi (MPEG-4)
// bframes.mp4 (H.264 alone, B-frames in a pyramid) nopictures.avi (testsrc.avi, no picture decodes)
std::string fixture(const std::string& name);

// Reference samples of a fixture as the ffmpeg tool decodes it: interleaved stereo float at
// 44100 Hz. mode "stereo" (-ac 2), "mono-dup" (channel 0 on both sides), "first-two" (the first
// two channels, the others dropped).
std::vector<float> referenceSamples(const std::string& name, const std::string& mode = "stereo");

// The whole file as bytes.
std::vector<char> fileBytes(const std::string& path);

// A fresh, empty temporary folder for one test, with a trailing separator.
std::string makeTempFolder();
