/*
 * Scores a mode that has several scale shapes by running each profile through one single-shape
 * filter per shape. Those filters serve as scratch space for the current profile, while the
 * lasting evidence is the running total per tonic kept here. Results and the empty test therefore
 * read the totals and not the shapes.
 */
#include "dsp/analysis/MultiKeyProbabilityFilter.h"

MultiKeyProbabilityFilter::MultiKeyProbabilityFilter(bool isMajor, const char* name, const double* probabilitySets,
                                                     int setCount, int setLength)
    : major(isMajor), modeName(name ? name : "")
{
    // Each shape gets its own run of weights: with setLength 12 the second begins at index 12. A
    // null table is handed on as null instead of being offset.
    for (int set = 0; set < setCount; ++set)
        shapes.push_back(std::make_unique<SingleKeyProbabilityFilter>(
            isMajor, name, probabilitySets ? probabilitySets + set * setLength : nullptr, setLength));
}

void MultiKeyProbabilityFilter::addProfile(const int32_t profile[12])
{
    for (auto& shape : shapes) {
        // Without clearing, the scores of earlier profiles would still be in the shape and would
        // be added to the totals again.
        shape->clearScores();
        shape->addProfile(profile);
    }
    addBestOfShapes();
}

void MultiKeyProbabilityFilter::addProfileD(const double profile[12])
{
    for (auto& shape : shapes) {
        shape->clearScores();
        shape->addProfileD(profile);
    }
    addBestOfShapes();
}

// The best shape is chosen separately for each tonic: scores of 0.14 and 0.16 add 0.16, and
// another tonic may take the other shape. Because best starts at 0, a negative score adds nothing
// and the totals never fall.
void MultiKeyProbabilityFilter::addBestOfShapes()
{
    for (int t = 0; t < 12; ++t) {
        double best = 0.0;
        for (const auto& shape : shapes)
            if (shape->getScores()[t] > best)
                best = shape->getScores()[t];
        totals[t] += best;
    }
}

std::unique_ptr<KeyProbabilitySet> MultiKeyProbabilityFilter::getProbabilitySet() const
{
    return makeKeyProbabilitySet(totals, major, modeName);
}

bool MultiKeyProbabilityFilter::isEmpty() const
{
    for (double total : totals)
        if (total > 0.0)
            return false;
    return true;
}
