#pragma once

#include "dsp/analysis/MusicalKey.h"

// The key detector's current answer: the best key, a second key (kept for the verbose text) and how
// clearly the best key stands out (0..1).
struct KeyDetectionResult {
    const MusicalKey* bestKey = nullptr;   // cached key, not owned; null until a segment was scored
    const MusicalKey* secondKey = nullptr; // cached key, not owned
    double accuracy = 0.00001;
};
