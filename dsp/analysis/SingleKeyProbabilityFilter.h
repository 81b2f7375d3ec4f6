#pragma once

#include <string>

#include "dsp/analysis/KeyProbabilityFilter.h"

// Scores every tonic by how well a profile fits one scale shape transposed to that tonic.
class SingleKeyProbabilityFilter : public KeyProbabilityFilter {
public:
    // probabilities: count weights by scale degree (semitones above the tonic); count must be 12.
    SingleKeyProbabilityFilter(bool major, const char* name, const double* probabilities, int count);

    void addProfile(const int32_t profile[12]) override;
    void addProfileD(const double profile[12]) override;
    std::unique_ptr<KeyProbabilitySet> getProbabilitySet() const override;
    bool isEmpty() const override;

    const double* getScores() const { return scores; }
    void clearScores();

private:
    bool major;
    std::string modeName;
    double table[12][12] = {}; // [tonic][pitch class]
    double scores[12] = {};
};

// Normalises twelve scores into a new set, logging when the result does not sum to 1.
std::unique_ptr<KeyProbabilitySet> makeKeyProbabilitySet(const double scores[12], bool major, const std::string& name);
