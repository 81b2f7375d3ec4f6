#include "codecs/ZBInt16Conversion.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

int16_t floatToInt16(float sample)
{
    const float scaled = std::isnan(sample) ? 0.0f : std::clamp(sample * 32767.0f, -32768.0f, 32767.0f);
    return int16_t(scaled);
}

#if defined(__SSE2__)
// floatToInt16 of four samples, widened to 32 bits: the same product, NaN lanes zeroed, the same
// bounds, the same truncation.
__m128i floatsToInt32(__m128 samples)
{
    const __m128 scaled = _mm_mul_ps(samples, _mm_set1_ps(32767.0f));
    const __m128 numbers = _mm_and_ps(scaled, _mm_cmpord_ps(scaled, scaled));
    const __m128 clamped = _mm_min_ps(_mm_max_ps(numbers, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(clamped);
}
#endif

#if defined(__x86_64__)
// GCC 12's AVX-512 conversions start from an undefined register, which it then reports as used
// uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixteen samples at a time, each lane as floatsToInt32; the clamped values fit 16 bits, so the
// narrowing's saturation never acts. Returns how many samples it converted.
__attribute__((target("avx512f"))) int floatsToInt16Avx512(const float* in, int16_t* out, int count)
{
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512 scaled = _mm512_mul_ps(_mm512_loadu_ps(in + i), _mm512_set1_ps(32767.0f));
        const __m512 numbers = _mm512_maskz_mov_ps(_mm512_cmp_ps_mask(scaled, scaled, _CMP_ORD_Q), scaled);
        const __m512 clamped =
            _mm512_min_ps(_mm512_max_ps(numbers, _mm512_set1_ps(-32768.0f)), _mm512_set1_ps(32767.0f));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm512_cvtsepi32_epi16(_mm512_cvttps_epi32(clamped)));
    }
    return i;
}
#pragma GCC diagnostic pop

bool hasAvx512()
{
    static const bool has = __builtin_cpu_supports("avx512f");
    return has;
}
#endif

} // namespace

void floatsToInt16WithoutAvx512(const float* in, int16_t* out, int count)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
        const __m128i low = floatsToInt32(_mm_loadu_ps(in + i));
        const __m128i high = floatsToInt32(_mm_loadu_ps(in + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(low, high));
    }
#endif
    for (; i < count; ++i)
        out[i] = floatToInt16(in[i]);
}

void floatsToInt16(const float* in, int16_t* out, int count)
{
    // Analysing a track converts every decoded sample: one at a time the conversion cost a fifth
    // of the decoding, and sixteen at a time it costs half of what eight do.
    int done = 0;
#if defined(__x86_64__)
    if (hasAvx512())
        done = floatsToInt16Avx512(in, out, count);
#endif
    floatsToInt16WithoutAvx512(in + done, out + done, count - done);
}
