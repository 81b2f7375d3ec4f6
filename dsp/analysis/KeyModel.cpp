/*
 * Gathers short pitch-class profiles and feeds them, normalised, to a set of mode filters.
 * Profiles are summed until enough time has passed; the sum is then scaled to 1, given to every
 * filter and cleared for the next stretch. A caller must finish once after its last segment, or a
 * remainder of 0.1 s or less never reaches the filters.
 */
#include "dsp/analysis/KeyModel.h"

#include "dsp/analysis/MultiKeyProbabilityFilter.h"
#include "dsp/analysis/SingleKeyProbabilityFilter.h"

namespace {

// Weights by scale degree: tonic 0.2, third and fifth 0.16, the other scale tones 0.12.
const double kIonian[12] = {0.2, 0, 0.12, 0, 0.16, 0.12, 0, 0.16, 0, 0.12, 0, 0.12};
// Differs from ionian by its raised fourth: the weight at index 5 moves to index 6. As in the
// other shapes, the twelve weights add up to 1.
const double kLydian[12] = {0.2, 0, 0.12, 0, 0.16, 0, 0.12, 0.16, 0, 0.12, 0, 0.12};
// Ionian with a lowered seventh: the weight at index 11 moves to index 10.
const double kMixolydian[12] = {0.2, 0, 0.12, 0, 0.16, 0.12, 0, 0.16, 0, 0.12, 0.12, 0};
// Natural and harmonic minor.
const double kAeolian[24] = {0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0.12, 0,
                             0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0, 0.12};
// Dorian and ascending melodic minor.
const double kDorian[24] = {0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0, 0.12, 0.12, 0,
                            0.2, 0, 0.12, 0.16, 0, 0.12, 0, 0.16, 0, 0.12, 0, 0.12};
const double kPhrygian[12] = {0.2, 0.12, 0, 0.16, 0, 0.12, 0, 0.16, 0.12, 0, 0.12, 0};

} // namespace

KeyModel::KeyModel()
{
    filters.push_back(std::make_unique<SingleKeyProbabilityFilter>(true, "ionian", kIonian, 12));
    filters.push_back(std::make_unique<SingleKeyProbabilityFilter>(true, "lydian", kLydian, 12));
    filters.push_back(std::make_unique<SingleKeyProbabilityFilter>(true, "mixolydian", kMixolydian, 12));
    // The table holds two runs of 12 weights, one for each scale shape, and the last two arguments
    // must match that layout.
    filters.push_back(std::make_unique<MultiKeyProbabilityFilter>(false, "aeolian", kAeolian, 2, 12));
    filters.push_back(std::make_unique<MultiKeyProbabilityFilter>(false, "dorian", kDorian, 2, 12));
    filters.push_back(std::make_unique<SingleKeyProbabilityFilter>(false, "phrygian", kPhrygian, 12));
}

// The duration only decides when to hand over; it does not weight the profile. With segments of
// 0.04 s the third brings elapsed to 0.12 and triggers the hand-over.
void KeyModel::accumulate(const double profile[12], double seconds)
{
    elapsed += seconds;
    for (int n = 0; n < 12; ++n)
        accumulator[n] += profile[n];
    if (elapsed > 0.1)
        finish();
}

void KeyModel::finish()
{
    double total = 0.0;
    for (double value : accumulator)
        total += value;
    // A silent stretch has a total of 0 and is passed on as zeros; dividing would give values that
    // are not numbers.
    if (total > 0.0)
        for (double& value : accumulator)
            value /= total;
    for (auto& filter : filters)
        filter->addProfileD(accumulator);
    // Time and sums are cleared together, so getElapsed gives the time still waiting, not the
    // length of the whole pass.
    elapsed = 0.0;
    for (double& value : accumulator)
        value = 0.0;
}

bool KeyModel::isEmpty() const
{
    for (const auto& filter : filters)
        if (!filter->isEmpty())
            return false;
    return true;
}
