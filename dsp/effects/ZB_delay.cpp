#include "dsp/effects/ZB_delay.h"

#include <cstdio>
#include <cstring>

#include "dsp/effects/ZBReverbLine.h"

ZB_delay::~ZB_delay()
{
    if (buffer != nullptr && length != 0)
        delete[] buffer;
}

void ZB_delay::setsize(int32_t newLength)
{
    std::fprintf(stderr, "delay::setsize(%ld)\n", static_cast<long>(newLength));
    if (newLength <= 0) {
        delete[] buffer;
        buffer = nullptr;
        length = 0;
        position = 0;
        return;
    }
    resizeLine(buffer, length, position, newLength, "delay", [this] { return process(0.0f); });
}

void ZB_delay::clear()
{
    if (buffer == nullptr)
        return;
    std::memset(buffer, 0, static_cast<size_t>(length) * sizeof(float));
    position = 0;
}
