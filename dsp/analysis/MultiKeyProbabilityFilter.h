#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dsp/analysis/SingleKeyProbabilityFilter.h"

// A mode with several scale shapes (natural and harmonic minor, say): each profile counts for each
// tonic with the best-fitting shape.
class MultiKeyProbabilityFilter : public KeyProbabilityFilter {
public:
    // probabilitySets: setCount consecutive runs of setLength weights.
    MultiKeyProbabilityFilter(bool major, const char* name, const double* probabilitySets, int setCount, int setLength);

    void addProfile(const int32_t profile[12]) override;
    void addProfileD(const double profile[12]) override;
    std::unique_ptr<KeyProbabilitySet> getProbabilitySet() const override;
    bool isEmpty() const override;

private:
    void addBestOfShapes();

    bool major;
    std::string modeName;
    double totals[12] = {};
    std::vector<std::unique_ptr<SingleKeyProbabilityFilter>> shapes;
};
