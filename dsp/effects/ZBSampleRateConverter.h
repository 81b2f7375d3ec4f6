#pragma once

#include <cstdint>

// A small converter of interleaved float audio between sample rates (ratio 1/256 to 256): sinc
// interpolation from three precomputed tables (types 0 best, 1 medium, 2 fastest), zero-order
// hold (3) and linear interpolation (4). A ratio that changes between calls is ramped across the
// output of one call. Errors are numbers; src_error_text gives their texts.
namespace zbsrc {

struct SRC_STATE;
struct SRC_DATA;
using StepFunction = int (*)(SRC_STATE*, SRC_DATA*);
using ResetFunction = void (*)(SRC_STATE*);

struct SRC_STATE {
    double lastRatio = 0.0;
    double lastPosition = 0.0;
    int32_t error = 0;
    int32_t channels = 0;
    int32_t mode = 0;
    void* privateData = nullptr;
    StepFunction variableStep = nullptr;
    StepFunction constantStep = nullptr;
    ResetFunction resetStep = nullptr;
    void* callback = nullptr; // reserved for a pull mode
    void* callbackData = nullptr;
    int32_t savedFrames = 0;
    const float* savedData = nullptr;
};

struct SRC_DATA {
    const float* data_in = nullptr;
    float* data_out = nullptr;
    int32_t input_frames = 0;
    int32_t output_frames = 0;
    int32_t input_frames_used = 0;
    int32_t output_frames_gen = 0;
    int32_t end_of_input = 0;
    double src_ratio = 1.0;
};

constexpr int SRC_SINC_BEST_QUALITY = 0;
constexpr int SRC_SINC_MEDIUM_QUALITY = 1;
constexpr int SRC_SINC_FASTEST = 2;
constexpr int SRC_ZERO_ORDER_HOLD = 3;
constexpr int SRC_LINEAR = 4;

SRC_STATE* src_new(int converterType, int channels, int* error);
SRC_STATE* src_free(SRC_STATE* state);
int src_process(SRC_STATE* state, SRC_DATA* data);
int src_clear(SRC_STATE* state);
const char* src_error_text(int error);
bool src_ratio_ok(double ratio);

} // namespace zbsrc
