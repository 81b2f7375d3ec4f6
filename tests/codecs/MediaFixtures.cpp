/*
 * Builds test media on demand by running sox, ffmpeg and flac, and keeps the results on disk for
 * later runs. fixture() returns a cached path, or has generate() make the file under a private
 * name and renames it into place. generate() calls fixture() again for its inputs, so a derived
 * file first brings its sources into being. Processes share the folder without a lock: two may
 * make the same file at once, and the last rename wins.
 */
#include "MediaFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// Looks args[0] up in PATH, waits for the program to end, and gives the same false whether it
// could not start, was killed by a signal or exited non-zero. args needs at least the program
// name.
bool runTool(const std::vector<std::string>& args, const std::string& stdoutFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With /dev/null as input, a tool that asks a question reads end of file instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile.empty() ? "/dev/null" : stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::string& fixtureFolder()
{
    // Worked out once per process, on the first call, so a later change of TMPDIR has no effect.
    // An empty TMPDIR counts as unset, and user 1000 gets a folder ending in "-1000/".
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-codec-fixtures-v1-" +
                           std::to_string(getuid()) + "/";
        mkdir(path.c_str(), 0755);
        return path;
    }();
    return folder;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller that
// needs to know checks the size.
std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Writes bytes to path atomically (other test processes may be reading the cache).
bool writeAtomically(const std::string& path, const std::vector<char>& bytes)
{
    // The temporary file sits beside its target, so the rename stays within one filesystem and
    // replaces the name in one step.
    const std::string temp = path + ".part" + std::to_string(getpid());
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(temp, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

const std::vector<std::string> kSox = {"sox", "-q", "-n"};

// How each fixture is made: a tool command writing to the placeholder OUT, or a derivation.
bool generate(const std::string& name, const std::string& out)
{
    // Options placed right before the output name apply to the output. The added vol 0.5 halves
    // the amplitude of every signal made here.
    auto sox = [&](std::vector<std::string> format, std::vector<std::string> synth) {
        std::vector<std::string> args = kSox;
        args.insert(args.end(), format.begin(), format.end());
        args.push_back(out);
        args.push_back("synth");
        args.insert(args.end(), synth.begin(), synth.end());
        args.insert(args.end(), {"vol", "0.5"});
        return runTool(args);
    };
    // fixture(input) runs first and makes the source if needed. If that fails it still returns a
    // path, and ffmpeg then fails on the missing file.
    auto ffmpeg = [&](const std::string& input, std::vector<std::string> options) {
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", fixture(input)};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(out);
        return runTool(args);
    };
    const std::vector<std::string> stereoTone = {"3", "sine", "440", "sine", "660"};
    if (name == "tone16.wav")
        return sox({"-r", "44100", "-c", "2", "-b", "16"}, stereoTone);
    if (name == "tone24.wav")
        return sox({"-r", "44100", "-c", "2", "-b", "24"}, stereoTone);
    if (name == "tonef32.wav")
        return sox({"-r", "44100", "-c", "2", "-e", "floating-point", "-b", "32"}, stereoTone);
    if (name == "tone.aiff")
        return sox({"-r", "44100", "-c", "2", "-b", "16", "-t", "aiff"}, stereoTone);
    if (name == "tone.flac")
        return sox({"-r", "44100", "-c", "2", "-b", "16", "-t", "flac"}, stereoTone);
    if (name == "mono.wav")
        return sox({"-r", "44100", "-c", "1", "-b", "16"}, {"2", "sine", "300"});
    if (name == "tone48.wav")
        return sox({"-r", "48000", "-c", "2", "-b", "16"}, {"2", "sine", "440", "sine", "220"});
    if (name == "six.wav")
        return sox({"-r", "44100", "-c", "6", "-b", "16"},
                   {"2", "sine", "200", "sine", "300", "sine", "400", "sine", "500", "sine", "600",
                    "sine", "700"});
    if (name == "sweep.wav")
        return sox({"-r", "44100", "-c", "2", "-b", "16"}, {"3", "sine", "100-8000", "sine", "8000-100"});
    if (name == "sweep.mp3")
        return ffmpeg("sweep.wav", {"-c:a", "libmp3lame", "-b:a", "320k", "-f", "mp3"});
    if (name == "sweep_vbr.mp3")
        return ffmpeg("sweep.wav", {"-c:a", "libmp3lame", "-q:a", "4", "-f", "mp3"});
    if (name == "sweep_cbr.mp3")
        return ffmpeg("sweep.wav", {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"});
    // Together with the vol 0.5 from the lambda the factor is 0.002 * 0.5 = 0.001, which is 60 dB
    // down; noise.wav is only 6 dB down.
    if (name == "hush.wav")
        return sox({"-r", "44100", "-c", "2", "-b", "16"}, {"3", "sine", "440", "vol", "0.002"});
    if (name == "noise.wav")
        return sox({"-r", "44100", "-c", "2", "-b", "16"}, {"7", "whitenoise"});
    // sox joins its inputs end to end, which needs equal rates and channel counts. Either order
    // lasts 3 s + 7 s = 10 s; what differs is the loudness at the start.
    if (name == "quiet_start.wav" || name == "loud_start.wav") {
        const bool quietFirst = name == "quiet_start.wav";
        const std::string hush = fixture("hush.wav"), noise = fixture("noise.wav");
        return runTool({"sox", "-q", quietFirst ? hush : noise, quietFirst ? noise : hush, out});
    }
    // The name is cut at "_noxing", so quiet_start_noxing.mp3 is encoded from quiet_start.wav.
    // -q:a 4 selects variable bitrate, which makes the first frames a poor measure of the rest.
    if (name == "quiet_start_noxing.mp3" || name == "loud_start_noxing.mp3")
        // Without the Xing header the demuxer can only guess the length from the first bitrate.
        return ffmpeg(name.substr(0, name.find("_noxing")) + ".wav",
                      {"-c:a", "libmp3lame", "-q:a", "4", "-write_xing", "0", "-f", "mp3"});
    if (name == "tone.ogg")
        return ffmpeg("tone16.wav", {"-c:a", "libvorbis", "-q:a", "5", "-f", "ogg"});
    if (name == "tone.m4a")
        // Without noise substitution: its noise generator would make every seek differ slightly
        // from the continuous decode.
        return ffmpeg("tone16.wav", {"-c:a", "aac", "-aac_pns", "0", "-b:a", "192k", "-f", "ipod"});
    if (name == "long.wav")
        return sox({"-r", "44100", "-c", "2", "-b", "16"}, {"8", "sine", "200-2000", "sine", "330"});
    if (name == "long.mp3")
        return ffmpeg("long.wav", {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"});
    if (name == "long.flac")
        return ffmpeg("long.wav", {"-c:a", "flac", "-f", "flac"});
    if (name == "nolength.mkv") {
        // Written to a pipe, the container cannot record its duration.
        return runTool({"ffmpeg", "-v", "error", "-i", fixture("tone16.wav"), "-c:a", "flac", "-f",
                        "matroska", "-"},
                       out);
    }
    if (name == "testsrc.mp4" || name == "testsrc_silent.mp4" || name == "testsrc.avi") {
        // 5 s of the test pattern at 25 pictures per second; every picture is a key frame's
        // neighbour at most 25 away and none is bidirectional, so each time has one picture.
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=duration=5:size=320x240:rate=25"};
        // The second input has to be added before the encoder options, because ffmpeg applies what
        // follows the last -i to the output.
        if (name == "testsrc.mp4")
            args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=5:sample_rate=44100",
                                     "-c:a", "aac", "-ac", "2"});
        if (name == "testsrc.avi")
            args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "2", "-g", "25", "-bf", "0", "-f", "avi"});
        else
            args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-bf", "0", "-g", "25",
                                     "-pix_fmt", "yuv420p", "-f", "mp4"});
        args.push_back(out);
        return runTool(args);
    }
    if (name == "corrupted.flac.wav")
        // The format's own decoder keeps going through damage and stands silence in for a lost
        // frame, so its output is the whole length with the music intact around the damage.
        return runTool({"flac", "-d", "-F", "-s", "-f", "-o", out, fixture("corrupted.flac")});
    if (name == "bframes.mp4") {
        // H.264 with three B-frames between references and a B-pyramid, so that some B-frames are
        // references of others: decode order and presentation order differ. 5 s at 25 pictures a
        // second, a key frame every 2 s.
        return runTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=duration=5:size=320x240:rate=25",
                        "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "50", "-x264-params",
                        "b-pyramid=normal:b-adapt=0:scenecut=0", "-pix_fmt", "yuv420p", "-f", "mp4", out});
    }
    if (name == "nopictures.avi") {
        // testsrc.avi with every video chunk's payload zeroed: the container is whole, no picture
        // decodes.
        std::vector<char> bytes = fileBytes(fixture("testsrc.avi"));
        const std::string movi = "movi";
        auto at = std::search(bytes.begin(), bytes.end(), movi.begin(), movi.end());
        if (at == bytes.end())
            return false;
        // Chunks start right after the 4-byte list name. Each has a 4-byte name, a 4-byte size and
        // then its payload.
        size_t chunk = size_t(at - bytes.begin()) + 4;
        int zeroed = 0;
        while (chunk + 8 <= bytes.size()) {
            // The size is little-endian: E8 03 00 00 is 1000. The uint8_t cast comes first because
            // a negative char would spread its sign into the higher bytes.
            const auto size = size_t(uint8_t(bytes[chunk + 4])) | size_t(uint8_t(bytes[chunk + 5])) << 8 |
                              size_t(uint8_t(bytes[chunk + 6])) << 16 | size_t(uint8_t(bytes[chunk + 7])) << 24;
            // A size that runs past the end stops the walk, which keeps the fill below inside the
            // buffer.
            if (chunk + 8 + size > bytes.size())
                break;
            // "00dc" marks compressed video of stream 0. Names, sizes and other chunks keep their
            // bytes, so the file still parses.
            if (std::string(bytes.begin() + long(chunk), bytes.begin() + long(chunk) + 4) == "00dc") {
                std::fill(bytes.begin() + long(chunk) + 8, bytes.begin() + long(chunk + 8 + size), char(0));
                ++zeroed;
            }
            // RIFF pads an odd payload with one byte that the size does not count: a size of 7
            // moves on by 8 + 7 + 1 = 16.
            chunk += 8 + size + (size & 1);
        }
        // With nothing zeroed the copy would still have its pictures, so that counts as a failure.
        return zeroed > 0 && writeAtomically(out, bytes);
    }
    if (name == "truncated.mp3" || name == "corrupted.mp3" || name == "corrupted.flac") {
        std::vector<char> bytes = fileBytes(fixture(name == "corrupted.flac" ? "long.flac" : "long.mp3"));
        // Also catches a source that could not be read, which comes back empty. From 10000 bytes
        // up the 1500 scrambled bytes fit: 5000 + 1500 = 6500.
        if (bytes.size() < 10000)
            return false;
        if (name == "truncated.mp3") {
            bytes.resize(bytes.size() * 6 / 10);
        } else {
            // Scramble a stretch in the middle: a few packets are damaged, the rest is intact.
            const size_t from = bytes.size() / 2;
            // The fixed seed makes the damage the same on every run.
            uint32_t seed = 12345;
            for (size_t i = from; i < from + 1500; ++i) {
                seed = seed * 1664525u + 1013904223u;
                bytes[i] = char(seed >> 24);
            }
        }
        return writeAtomically(out, bytes);
    }
    // An unknown name ends here, and fixture() reports it just like a failed tool.
    return false;
}

} // namespace

std::string fixture(const std::string& name)
{
    const std::string path = fixtureFolder() + name;
    // Whatever is there is used as it is, so after a change to a recipe in generate() the old file
    // has to be deleted before the change shows.
    if (exists(path))
        return path;
    const std::string extension = name.substr(name.rfind('.'));
    // Made under a private name with the same extension (the tools pick formats by it), then
    // renamed into place.
    const std::string temp = fixtureFolder() + "part" + std::to_string(getpid()) + "-" + name;
    // The rename runs only after a successful generate(), so a half-written file does not get the
    // final name.
    const bool made = generate(name, temp) && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!made) {
        std::remove(temp.c_str());
        // The failure is recorded but the test goes on, and the caller still gets the path
        // although the file was not made.
        ADD_FAILURE() << "could not make fixture " << name;
    }
    return path;
}

std::vector<float> referenceSamples(const std::string& name, const std::string& mode)
{
    const std::string path = fixtureFolder() + name + "." + mode + ".f32";
    if (!exists(path)) {
        std::vector<std::string> args = {"ffmpeg", "-v", "error", "-i", fixture(name)};
        // c0 and c1 are the first two input channels. A mode that is neither of these two names is
        // treated as "stereo".
        if (mode == "mono-dup")
            args.insert(args.end(), {"-af", "pan=stereo|c0=c0|c1=c0"});
        else if (mode == "first-two")
            args.insert(args.end(), {"-af", "pan=stereo|c0=c0|c1=c1"});
        else
            args.insert(args.end(), {"-ac", "2"});
        args.insert(args.end(), {"-ar", "44100", "-f", "f32le", "-"});
        const std::string temp = path + ".part" + std::to_string(getpid());
        // The decode gets its final name only after ffmpeg exits with 0, so a partial one is not
        // picked up by a later call.
        if (!runTool(args, temp) || std::rename(temp.c_str(), path.c_str()) != 0) {
            ADD_FAILURE() << "could not decode reference of " << name;
            return {};
        }
    }
    const std::vector<char> bytes = fileBytes(path);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

std::string makeTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvikdecks-codec-test-XXXXXX";
    // mkdtemp replaces the X's inside pattern itself, so afterwards pattern holds the real folder
    // name.
    if (!mkdtemp(pattern.data()))
        return std::string();
    return pattern + "/";
}
