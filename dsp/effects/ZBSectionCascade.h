#pragma once

// A cascade of up to four second-order sections at 44100 Hz, computed in double and rounded to
// float at every section's output: section 1 takes gain × input, every later section (and the
// output) takes y[n] + numerator·y[n−1] + y[n−2] of the section before. The level envelope's
// band filters are such cascades.
struct ZBSectionCascadeDesign {
    double gain;
    int sectionCount; // 2 or 4
    double a1[4];
    double a2[4];
    double numerators[4]; // numerator feeding section k + 1; the last one forms the output
};

// One run of a cascade over consecutive samples, its state held in locals so that the compiler
// keeps it in registers: each section's recursion is a short chain of dependent operations, and
// a round trip through memory per sample would lengthen it. history holds y[n−1], y[n−2] of each
// section; save() writes it back. The outputs are floats, held widened to double: each is
// widened once, not at every use.
template <int Sections>
class ZBSectionCascadeRun {
public:
    ZBSectionCascadeRun(const ZBSectionCascadeDesign& design, const float* history) : gain(design.gain)
    {
        for (int k = 0; k < Sections; ++k) {
            h0[k] = history[2 * k];
            h1[k] = history[2 * k + 1];
            a1[k] = design.a1[k];
            a2[k] = design.a2[k];
            numerator[k] = design.numerators[k];
        }
    }

    float step(float in)
    {
        double u = gain * in;
        for (int k = 0; k < Sections; ++k) {
            const double y = static_cast<float>(u - a1[k] * h0[k] - a2[k] * h1[k]);
            u = y + numerator[k] * h0[k] + h1[k];
            h1[k] = h0[k];
            h0[k] = y;
        }
        return static_cast<float>(u);
    }

    void save(float* history) const
    {
        for (int k = 0; k < Sections; ++k) {
            history[2 * k] = static_cast<float>(h0[k]);
            history[2 * k + 1] = static_cast<float>(h1[k]);
        }
    }

private:
    double h0[Sections], h1[Sections];
    double a1[Sections], a2[Sections], numerator[Sections];
    double gain;
};

// A cascade to run over in[0, frames) into out, with its history: what a caller hands to a loop
// that runs the cascade beside other work.
struct ZBSectionCascadeJob {
    const ZBSectionCascadeDesign* design;
    float* history;
    const float* in;
    float* out;
};

// Runs the cascade over samples [from, to) of the job.
template <int Sections>
void runSectionCascade(const ZBSectionCascadeJob& job, int from, int to)
{
    ZBSectionCascadeRun<Sections> run(*job.design, job.history);
    for (int n = from; n < to; ++n)
        job.out[n] = run.step(job.in[n]);
    run.save(job.history);
}

inline void runSectionCascade(const ZBSectionCascadeJob& job, int from, int to)
{
    if (job.design->sectionCount == 2)
        runSectionCascade<2>(job, from, to);
    else
        runSectionCascade<4>(job, from, to);
}
