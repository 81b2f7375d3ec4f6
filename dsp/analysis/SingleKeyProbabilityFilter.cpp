/*
 * Rates the twelve tonics of one mode by correlating pitch profiles with a scale shape shifted to
 * each tonic. The constructor fills the table of shifted shapes, both kinds of profile add to the
 * same running scores, and getProbabilitySet() divides those by their total without changing them.
 * Scores build up over calls until clearScores(), which leaves the table alone.
 */
#include "dsp/analysis/SingleKeyProbabilityFilter.h"

#include <cmath>

#include "common/ZBLogging.h"

SingleKeyProbabilityFilter::SingleKeyProbabilityFilter(bool isMajor, const char* name, const double* probabilities,
                                                       int count)
    : major(isMajor), modeName(name ? name : "")
{
    // After this return the table is still all zeros, so profiles add nothing to the scores and
    // isEmpty() stays true.
    if (!probabilities || count != 12) {
        ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                      "SingleKeyProbabilityFilter(): probabilities array is incorrect lengh for key=%s",
                                      modeName.c_str());
        return;
    }
    double total = 0.0;
    for (int d = 0; d < 12; ++d)
        total += probabilities[d];
    // A wrong total is only logged. The weights are used as they are, and a common factor in them
    // drops out when the scores are normalised.
    if (std::fabs(total - 1.0) > 0.0001)
        ZBLogging::getInstance()->log(nullptr, 0, nullptr,
                                      "SingleKeyProbabilityFilter(): total probability != 1.0 for key=%s",
                                      modeName.c_str());
    // Row t is the scale shape transposed to tonic t.
    for (int t = 0; t < 12; ++t)
        for (int d = 0; d < 12; ++d)
            table[t][(t + d) % 12] = probabilities[d];
}

void SingleKeyProbabilityFilter::addProfile(const int32_t profile[12])
{
    for (int t = 0; t < 12; ++t) {
        double sum = 0.0;
        for (int q = 0; q < 12; ++q)
            sum += table[t][q] * static_cast<double>(profile[q]);
        scores[t] += sum;
    }
}

void SingleKeyProbabilityFilter::addProfileD(const double profile[12])
{
    for (int t = 0; t < 12; ++t) {
        double sum = 0.0;
        for (int q = 0; q < 12; ++q)
            sum += table[t][q] * profile[q];
        scores[t] += sum;
    }
}

std::unique_ptr<KeyProbabilitySet> SingleKeyProbabilityFilter::getProbabilitySet() const
{
    return makeKeyProbabilitySet(scores, major, modeName);
}

bool SingleKeyProbabilityFilter::isEmpty() const
{
    // One positive score is enough to make the filter non-empty. Scores that are all 0 give
    // makeKeyProbabilitySet() a total of 0 to divide by.
    for (double score : scores)
        if (score > 0.0)
            return false;
    return true;
}

void SingleKeyProbabilityFilter::clearScores()
{
    for (double& score : scores)
        score = 0.0;
}

std::unique_ptr<KeyProbabilitySet> makeKeyProbabilitySet(const double scores[12], bool major, const std::string& name)
{
    auto set = std::make_unique<KeyProbabilitySet>();
    set->major = major;
    set->modeName = name;
    double total = 0.0;
    for (int t = 0; t < 12; ++t)
        total += scores[t];
    double check = 0.0;
    for (int t = 0; t < 12; ++t) {
        set->probabilities[t] = scores[t] / total; // not a number while every score is 0
        check += set->probabilities[t];
    }
    if (std::fabs(check - 1.0) > 0.00001)
        ZBLogging::getInstance()->log(nullptr, 0, nullptr, "KeyProbabilitySet(): improper probability set, total=%f",
                                      check);
    return set;
}
