#pragma once

// The converter benchmark's workload, shared with the test that checks it: mono input doubled in
// rate by our best sinc converter or by libsamplerate's, fed in blocks. The last block holds only
// the frames that are left, so neither converter is ever asked to read past the input.

#include <samplerate.h>

#include <algorithm>
#include <vector>

#include "dsp/effects/ZBSampleRateConverter.h"

namespace sinc_doubling {

// Calls process(data, frames) for each block of at most `block` frames of input.
template <typename Process>
void forEachBlock(const float* input, int frames, int block, Process process)
{
    for (int done = 0; done < frames; done += block)
        process(input + done, std::min(block, frames - done));
}

// Returns the number of frames the converter put out.
inline long ours(const float* input, int frames, int block)
{
    int error = 0;
    zbsrc::SRC_STATE* state = zbsrc::src_new(zbsrc::SRC_SINC_BEST_QUALITY, 1, &error);
    std::vector<float> out(size_t(2 * block));
    long produced = 0;
    forEachBlock(input, frames, block, [&](const float* in, int count) {
        zbsrc::SRC_DATA data;
        data.data_in = in;
        data.data_out = out.data();
        data.input_frames = count;
        data.output_frames = 2 * block;
        data.src_ratio = 2.0;
        zbsrc::src_process(state, &data);
        produced += data.output_frames_gen;
    });
    zbsrc::src_free(state);
    return produced;
}

inline long reference(const float* input, int frames, int block)
{
    int error = 0;
    ::SRC_STATE* state = ::src_new(SRC_SINC_BEST_QUALITY, 1, &error);
    std::vector<float> out(size_t(2 * block));
    long produced = 0;
    forEachBlock(input, frames, block, [&](const float* in, int count) {
        ::SRC_DATA data{};
        data.data_in = in;
        data.data_out = out.data();
        data.input_frames = count;
        data.output_frames = 2 * block;
        data.src_ratio = 2.0;
        ::src_process(state, &data);
        produced += data.output_frames_gen;
    });
    ::src_delete(state);
    return produced;
}

} // namespace sinc_doubling
