/*
 * Manages the comb's line; process() in the header does the filtering.
 */
#include "dsp/effects/ZB_comb.h"

#include <cstdio>
#include <cstring>

#include "dsp/effects/ZBReverbLine.h"

ZB_comb::~ZB_comb()
{
    if (buffer != nullptr && length != 0)
        delete[] buffer;
}

void ZB_comb::setsize(int32_t newLength)
{
    std::fprintf(stderr, "comb::setsize(%ld)\n", static_cast<long>(newLength));
    if (newLength < 1)
        return;
    resizeLine(buffer, length, position, newLength, "comb", [this] { return process(0.0f); });
    // Carrying samples over runs process(), which changes filterStore, so the low-pass restarts
    // from zero after the resize.
    filterStore = 0.0f;
}

void ZB_comb::clear()
{
    if (buffer == nullptr)
        return;
    std::memset(buffer, 0, static_cast<size_t>(length) * sizeof(float));
    position = 0;
    filterStore = 0.0f;
}
