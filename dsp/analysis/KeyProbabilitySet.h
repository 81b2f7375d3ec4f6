#pragma once

#include <string>

// Twelve tonic probabilities of one mode filter, normalised to sum 1, with the filter's major flag
// and mode name.
struct KeyProbabilitySet {
    double probabilities[12] = {};
    bool major = true;
    std::string modeName;
};
