#pragma once

#include <cstdint>
#include <memory>

#include "dsp/analysis/KeyProbabilitySet.h"

// One mode's evidence for each of the twelve tonics, built up from pitch-class profiles.
class KeyProbabilityFilter {
public:
    virtual ~KeyProbabilityFilter() = default;
    // Adds an integer pitch-class histogram (classes 0 = A … 11 = G#).
    virtual void addProfile(const int32_t profile[12]) = 0;
    // Adds a normalised pitch-class profile.
    virtual void addProfileD(const double profile[12]) = 0;
    // The twelve tonic scores normalised to sum 1 (not a number while every score is 0).
    virtual std::unique_ptr<KeyProbabilitySet> getProbabilitySet() const = 0;
    // True while no tonic score is above 0.
    virtual bool isEmpty() const = 0;
};
