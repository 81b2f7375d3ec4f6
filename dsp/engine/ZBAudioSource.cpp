/*
 * Gives the neutral answers of a source that overrides nothing: speed 1.0, four beats per bar, no
 * grid and no mix-out point, with hooks that do nothing.
 */
#include "dsp/engine/ZBAudioSource.h"

ZBAudioSource::~ZBAudioSource() = default;

void ZBAudioSource::reserved3() {}
bool ZBAudioSource::reserved4() { return false; }
void ZBAudioSource::reserved5() {}

double ZBAudioSource::getSpeed() { return 1.0; }

void ZBAudioSource::getTimeSignature(int& beatsPerBar, int& value2, int& value3)
{
    beatsPerBar = 4;
    value2 = 4;
    value3 = 8;
}

// Resolution and mode are ignored, so a source without a grid hands the position back unchanged
// and callers need no special case.
double ZBAudioSource::snapToGrid(double position, int, int) { return position; }
double ZBAudioSource::getGridPosition(int, int, int) { return -1.0; }
void ZBAudioSource::onQuantizedCommand(int) {}

void ZBAudioSource::setCurrentCuePosition(double) {}
void ZBAudioSource::reserved19() {}
void ZBAudioSource::reserved20() {}
void ZBAudioSource::reserved21() {}
void ZBAudioSource::reserved22() {}
double ZBAudioSource::reserved23() { return 0.0; }
double ZBAudioSource::reserved24() { return -1.0; }
double ZBAudioSource::reserved25() { return 0.0; }
double ZBAudioSource::getMixOutPosition() { return -1.0; }
