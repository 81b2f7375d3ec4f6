#pragma once

#include <memory>
#include <vector>

#include "dsp/analysis/KeyProbabilityFilter.h"

// The evidence of one half of a key-analysis pass: pitch-class profiles gathered into six mode
// filters (ionian, lydian, mixolydian, aeolian, dorian, phrygian, in this order).
class KeyModel {
public:
    KeyModel();

    // Adds a segment's profile; once more than 0.1 s are gathered they go to the filters.
    void accumulate(const double profile[12], double seconds);
    // Hands whatever is gathered to the filters.
    void finish();
    bool isEmpty() const;

    double getElapsed() const { return elapsed; }
    const std::vector<std::unique_ptr<KeyProbabilityFilter>>& getFilters() const { return filters; }

private:
    double elapsed = 0.0;
    double accumulator[12] = {};
    std::vector<std::unique_ptr<KeyProbabilityFilter>> filters;
};
