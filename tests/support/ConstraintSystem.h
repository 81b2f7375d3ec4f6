#pragma once

// Linear constraint systems as a list of solver calls, in a text form that both our solver and
// the kiwi solver for Python (tests/support/kiwi_reference.py, package python3-kiwisolver) read:
// tests hold our results against kiwi's, benchmarks time both on the same system.

#include <string>
#include <utility>
#include <vector>

class ZBConstraintSolver;

struct ConstraintSystem {
    struct Step {
        enum Kind { Constraint, Edit, Suggest, Update };
        Kind kind = Update;
        int relation = 2;        // 0 ≤, 1 ≥, 2 = (expression relation 0)
        double strength = 0.0;   // constraint and edit
        double constant = 0.0;   // constraint
        std::vector<std::pair<int, double>> terms;   // constraint: variable, coefficient
        int variable = -1;       // edit and suggestion
        double value = 0.0;      // suggestion
    };
    std::string id;
    int variables = 0;
    std::vector<Step> steps;
};

// What a solver made of a system.
struct ConstraintSystemOutcome {
    bool unique = true;                          // kiwi only: another order gave the same values
    std::string accepted;                        // '1' or '0' per constraint step
    std::vector<std::vector<double>> values;     // all variables, per update step
};

std::string formatConstraintSystems(const std::vector<ConstraintSystem>& systems);

// Runs kiwi_reference.py on the systems. False, with the reason, when it cannot run.
bool solveWithKiwi(const std::vector<ConstraintSystem>& systems, std::vector<ConstraintSystemOutcome>& outcomes,
                   std::string& error);

// Kiwi's time for each system in milliseconds, the least of repeats: up to the first update, and
// the steps after it.
struct KiwiTiming {
    double firstMs = 0.0;
    double againMs = 0.0;
};
bool timeWithKiwi(const std::vector<ConstraintSystem>& systems, int repeats, std::vector<KiwiTiming>& timings,
                  std::string& error);

// Plays the system on a fresh solver of ours (the solver is reset first).
ConstraintSystemOutcome solveWithOurs(const ConstraintSystem& system, ZBConstraintSolver& solver);

// The solver's constraints, edit variables and their last suggestions as a system ending in one
// update (variables numbered as the solver numbers them).
ConstraintSystem captureConstraintSystem(const ZBConstraintSolver& solver);
