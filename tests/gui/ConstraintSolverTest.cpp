/*
 * Checks the constraint solver on its own, without nodes or skins. Small helpers turn a list of
 * terms, a constant and a relation into a constraint, and tables of such systems state where the
 * variables must come to rest. Values are read after updateVariables(), which the tests call once
 * constraints or suggestions have changed. Other tests cover edit variables, the result codes, the
 * dump and the reset. The last part generates 200 repeatable systems and compares the outcome with
 * the kiwi solver.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/ZBConstraintSolver.h"
#include "tests/support/ConstraintSystem.h"

namespace {

using Solver = ZBConstraintSolver;
using Relation = Solver::Relation;
using Result = Solver::Result;

constexpr double kRequired = Solver::kRequired;

// Σ coefficient × variable + constant (relation) 0 at a strength.
struct Spec {
    // The whole relation is written with 0 on the right, so the constant has the opposite sign of
    // the bound: x = 10 is the term {0, 1} with constant -10. The first number of a term is the
    // variable, the second its coefficient.
    std::vector<Solver::Term> terms;
    double constant;
    Relation relation;
    double strength = kRequired;
};

// Makes a new constraint on each call and passes the solver's answer back. The test for duplicates
// cannot use it, because it has to hand in the very same constraint twice.
Result add(Solver& solver, const Spec& spec)
{
    Solver::Expression expression;
    expression.terms = spec.terms;
    expression.constant = spec.constant;
    return solver.addConstraint(solver.makeConstraint(expression, spec.relation, spec.strength));
}

// The tables write variables as plain numbers 0, 1, 2, so this must be called on a solver that has
// none yet.
std::vector<Solver::Variable> makeVariables(Solver& solver, int count)
{
    std::vector<Solver::Variable> variables;
    for (int index = 0; index < count; ++index)
        variables.push_back(solver.addVariable("x" + std::to_string(index)));
    return variables;
}

constexpr Relation EQ = Relation::Equal;
constexpr Relation LE = Relation::LessOrEqual;
constexpr Relation GE = Relation::GreaterOrEqual;

// Each row is a system with its expected resting point. Constraints that are not required may
// disagree, and the solver then picks the point where the violations, weighted by strength, cost
// least.
TEST(ConstraintSolver, SystemsSettleWhereTheirStrengthsSay)
{
    struct Case {
        const char* name;
        int variables;
        std::vector<Spec> constraints;
        std::vector<double> expected;
    };
    // Against each other, x <= 50 at strength 10 and x >= 80 at 20: staying at 80 costs 30 * 10 =
    // 300, at 50 it would cost 30 * 20 = 600, so 80 wins. For the required sum of 100, putting it
    // all on the second variable costs 200 and on the first 300. In the row with weak pulls, x
    // stops at 5 and y at 5 + 3 = 8.
    const Case cases[] = {
        {"a required chain", 3,
         {{{{0, 1}}, -10, EQ}, {{{1, 1}, {0, -1}}, -20, EQ}, {{{2, 1}, {1, -2}}, 0, EQ}},
         {10, 30, 60}},
        {"required inequalities against weak pulls", 2,
         {{{{0, 1}}, -5, GE}, {{{1, 1}, {0, -1}}, -3, GE}, {{{1, 1}}, -100, LE}, {{{0, 1}}, 0, EQ, 1},
          {{{1, 1}}, 0, EQ, 1}},
         {5, 8}},
        {"the stronger of two weak equations wins", 1, {{{{0, 1}}, -100, EQ, 1}, {{{0, 1}}, -200, EQ, 1000}}, {200}},
        {"weak inequalities weighed against each other", 1,
         {{{{0, 1}}, -50, LE, 10}, {{{0, 1}}, -80, GE, 20}},
         {80}},
        {"a required sum goes to the cheaper side", 2,
         {{{{0, 1}, {1, 1}}, -100, EQ}, {{{0, 1}}, 0, EQ, 3}, {{{1, 1}}, 0, EQ, 2}},
         {0, 100}},
        {"two equations in two unknowns", 2, {{{{0, 2}, {1, 3}}, -12, EQ}, {{{0, 1}, {1, -1}}, 0, EQ}}, {2.4, 2.4}},
        {"a repeated required equation is redundant, not a conflict", 1,
         {{{{0, 1}}, -7, EQ}, {{{0, 2}}, -14, EQ}},
         {7}},
        {"a required bound holds against a strong pull", 1,
         {{{{0, 1}}, -300, GE}, {{{0, 1}}, -100, EQ, 0.99 * kRequired}},
         {300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new solver for each row, so that the variable numbers start at 0 again.
        Solver solver;
        const auto variables = makeVariables(solver, c.variables);
        // Ok is expected even where weak constraints disagree, since only a required one can be
        // refused as a contradiction.
        for (const Spec& spec : c.constraints)
            ASSERT_EQ(add(solver, spec), Result::Ok);
        solver.updateVariables();
        for (size_t index = 0; index < c.expected.size(); ++index)
            EXPECT_NEAR(solver.getValue(variables[index]), c.expected[index], 1e-9) << "x" << index;
    }
}

// Imitates a window being resized: only the width is suggested, and the right edge and the middle
// must follow through their equations.
TEST(ConstraintSolver, EditVariablesFollowSuggestionsThroughResizes)
{
    Solver solver;
    const auto left = solver.addVariable("left");
    const auto width = solver.addVariable("width");
    const auto right = solver.addVariable("right");
    const auto middle = solver.addVariable("middle");
    ASSERT_EQ(add(solver, {{{left, 1}}, 0, EQ}), Result::Ok);
    ASSERT_EQ(add(solver, {{{right, 1}, {left, -1}, {width, -1}}, 0, EQ}), Result::Ok);
    ASSERT_EQ(add(solver, {{{middle, 1}, {left, -1}, {width, -0.5}}, 0, EQ}), Result::Ok);
    // A required lower bound. The edit variable below is weaker, so a suggestion under 300 is
    // accepted but does not get its way.
    ASSERT_EQ(add(solver, {{{width, 1}}, -300, GE}), Result::Ok);
    ASSERT_EQ(solver.addEditVariable(width, 10000), Result::Ok);
    EXPECT_TRUE(solver.hasEditVariable(width));
    EXPECT_FALSE(solver.hasEditVariable(left));

    struct Step {
        double suggested, right, middle;
    };
    // Grows, repeats the same value, drops below the bound and recovers. The suggestion of 100
    // leaves the width at 300 and the middle at 150, and the next step must reach 1280 again.
    for (const Step& step : {Step{1280, 1280, 640}, Step{1920, 1920, 960}, Step{1920, 1920, 960},
                             Step{100, 300, 150}, Step{1280, 1280, 640}}) {
        ASSERT_EQ(solver.suggestValue(width, step.suggested), Result::Ok);
        solver.updateVariables();
        EXPECT_NEAR(solver.getValue(right), step.right, 1e-9) << step.suggested;
        EXPECT_NEAR(solver.getValue(middle), step.middle, 1e-9) << step.suggested;
    }
    const auto edits = solver.getEditVariables();
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].variable, width);
    EXPECT_EQ(edits[0].strength, 10000);
    // The value reported is the one suggested last.
    EXPECT_EQ(edits[0].value, 1280);
}

// For each result code other than Ok that the table names, makes an attempt that must end with it.
// Afterwards the old solution must be unchanged and the solver must still take new constraints.
TEST(ConstraintSolver, EveryFailureHasItsCodeAndChangesNothing)
{
    struct Case {
        const char* name;
        // An attempt may first add something that succeeds, and returns the result of its last
        // call.
        std::function<Result(Solver&, std::vector<Solver::Variable>&)> attempt;
        Result expected;
    };
    // These match the numbers makeVariables() gets from a new solver. The row about another solver
    // uses 7, which lies beyond the two that exist.
    const Solver::Variable x = 0, y = 1;
    const Case cases[] = {
        {"a contradicting required equation",
         [&](Solver& s, auto&) { return add(s, {{{x, 1}}, -5, EQ}); }, Result::UnsatisfiableConstraint},
        {"a contradicting required inequality",
         [&](Solver& s, auto&) { return add(s, {{{x, 1}}, -5, LE}); }, Result::UnsatisfiableConstraint},
        {"an inequality that contradicts through another variable",
         [&](Solver& s, auto&) {
             // With y >= 0 and x >= 10 the sum cannot be 3 or less. Neither variable breaks a
             // bound of its own; only the combination does.
             EXPECT_EQ(add(s, {{{y, 1}}, 0, GE}), Result::Ok);
             return add(s, {{{x, 1}, {y, 1}}, -3, LE});
         },
         Result::UnsatisfiableConstraint},
        {"the same constraint twice",
         [&](Solver& s, auto&) {
             // The constraint is kept in a variable because the solver recognises a repeat by the
             // constraint itself.
             const Solver::Constraint c = s.makeConstraint({{{y, 1}}, -1}, GE, kRequired);
             EXPECT_EQ(s.addConstraint(c), Result::Ok);
             EXPECT_TRUE(s.hasConstraint(c));
             return s.addConstraint(c);
         },
         Result::DuplicateConstraint},
        {"an edit variable twice",
         [&](Solver& s, auto&) {
             // The second call uses another strength on purpose: one edit per variable is allowed,
             // whatever its strength.
             EXPECT_EQ(s.addEditVariable(y, 100), Result::Ok);
             return s.addEditVariable(y, 200);
         },
         Result::DuplicateEditVariable},
        {"a suggestion for a variable that is not edited",
         [&](Solver& s, auto&) { return s.suggestValue(y, 50); }, Result::UnknownEditVariable},
        {"a required edit variable", [&](Solver& s, auto&) { return s.addEditVariable(y, kRequired); },
         Result::RequiredEditStrength},
        {"an edit variable above required", [&](Solver& s, auto&) { return s.addEditVariable(y, 2 * kRequired); },
         Result::RequiredEditStrength},
        {"a coefficient that is not a number",
         [&](Solver& s, auto&) { return add(s, {{{y, std::nan("")}}, 0, EQ}); }, Result::NonFiniteNumber},
        {"a suggestion that is infinite",
         [&](Solver& s, auto&) {
             // Registered first, so that the suggestion can fail only because of its value and not
             // for want of an edit variable.
             EXPECT_EQ(s.addEditVariable(y, 100), Result::Ok);
             return s.suggestValue(y, std::numeric_limits<double>::infinity());
         },
         Result::NonFiniteNumber},
        {"a variable of another solver", [&](Solver& s, auto&) { return add(s, {{{7, 1}}, 0, EQ}); },
         Result::UnknownVariable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // x ≥ 10 is required, x and y want to be 0.
        Solver solver;
        auto variables = makeVariables(solver, 2);
        // The bound beats the weak pull, so x rests at 10 while y is free to go to 0.
        ASSERT_EQ(add(solver, {{{x, 1}}, -10, GE}), Result::Ok);
        ASSERT_EQ(add(solver, {{{x, 1}}, 0, EQ, 1}), Result::Ok);
        ASSERT_EQ(add(solver, {{{y, 1}}, 0, EQ, 1}), Result::Ok);
        const size_t constraints = solver.getConstraintCount();
        EXPECT_EQ(c.attempt(solver, variables), c.expected);
        EXPECT_STRNE(Solver::describe(c.expected), "ok");
        solver.updateVariables();
        EXPECT_NEAR(solver.getValue(x), 10, 1e-9) << "the solution stands";
        // One more is allowed because some attempts add a constraint or edit variable successfully
        // before the one that fails.
        EXPECT_LE(solver.getConstraintCount(), constraints + 1);
        // And the solver goes on working.
        ASSERT_EQ(add(solver, {{{y, 1}, {x, -1}}, -1, GE}), Result::Ok);
        solver.updateVariables();
        EXPECT_NEAR(solver.getValue(x), 10, 1e-9);
        EXPECT_NEAR(solver.getValue(y), 11, 1e-9);
    }
}

// Looks for the headings and a few sample lines in the dump, then checks that a reset empties the
// solver and leaves it ready for use.
TEST(ConstraintSolver, DumpAndResetCoverEverything)
{
    Solver solver;
    const auto width = solver.addVariable("width");
    const auto left = solver.addVariable("left");
    ASSERT_EQ(add(solver, {{{left, 1}}, 0, EQ}), Result::Ok);
    ASSERT_EQ(add(solver, {{{width, 1}}, -1, GE}), Result::Ok);
    ASSERT_EQ(solver.addEditVariable(width, 10000), Result::Ok);
    ASSERT_EQ(solver.suggestValue(width, 640), Result::Ok);
    solver.updateVariables();
    const std::string dump = solver.dump();
    // The last sample shows the printed form of a constraint: the terms, the constant on the left,
    // the relation to 0 and the strength.
    for (const char* part : {"Objective", "Tableau", "Infeasible", "Variables", "Edit variables", "Constraints",
                             "width = 640", "width (strength 10000) = 640", "1 * width + -1 >= 0 | strength 1.001e+09"})
        EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;

    solver.reset();
    EXPECT_EQ(solver.getVariableCount(), 0);
    EXPECT_TRUE(solver.getConstraintCount() == 0);
    EXPECT_TRUE(solver.getEditVariables().empty());
    // The equation is written with a variable made after the reset, as the earlier handles belong
    // to the emptied system.
    const auto again = solver.addVariable("again");
    ASSERT_EQ(add(solver, {{{again, 1}}, -3, EQ}), Result::Ok);
    solver.updateVariables();
    EXPECT_EQ(solver.getValue(again), 3);
}

// --- Against the kiwi solver ---------------------------------------------------------------------

// A small generator of our own, so the systems are the same on every machine.
class SystemRandom {
public:
    // The same seed gives the same sequence everywhere, because only 64-bit unsigned arithmetic is
    // used and no library distribution, whose results may differ between implementations.
    explicit SystemRandom(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        // The state moves on by a fixed step and wraps around. The mixing below works on a copy,
        // so the sequence of states does not depend on it.
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must be positive, since it is the divisor.
    int below(int n) { return int(next() % uint64_t(n)); }
    // Keeps the upper 53 bits, as many as a double holds exactly, and scales them to a fraction
    // from 0 up to but not including 1.
    double uniform(double low, double high) { return low + (high - low) * double(next() >> 11) * 0x1.0p-53; }
    // Quarters, so the constants print exactly.
    double quarters(double low, double high) { return std::round(uniform(low, high) * 4.0) / 4.0; }

private:
    uint64_t state;
};

// Random required and weak constraints over a few variables, a weak pull on every variable (so
// the optimum is bounded and, with random weights, almost always unique), edit variables and two
// rounds of suggestions.
ConstraintSystem generateSystem(int index)
{
    // Each index has its own seed, so one system can be made again without the others. Adding or
    // moving a draw below changes everything drawn after it.
    SystemRandom random(uint64_t(index) * 7919u + 17u);
    ConstraintSystem system;
    system.id = std::to_string(index);
    // From 3 to 16 variables.
    system.variables = 3 + random.below(14);
    // 1 is listed twice and so comes up twice as often. 0 is absent, so no term is empty by
    // itself.
    static const double kCoefficients[] = {-2, -1, -0.5, 0.5, 1, 1, 2, 3};
    auto constraint = [&](double strength) {
        ConstraintSystem::Step step;
        step.kind = ConstraintSystem::Step::Constraint;
        const int pick = random.below(5);
        // Of the five picks, two give relation 0, two give 1 and one gives 2.
        step.relation = pick < 2 ? 0 : pick < 4 ? 1 : 2;
        step.strength = strength;
        step.constant = random.quarters(-60, 60);
        // One to three terms. The same variable may be drawn more than once, so the solver also
        // meets terms that have to be added together or cancel out.
        const int count = 1 + random.below(3);
        for (int term = 0; term < count; ++term)
            step.terms.push_back({random.below(system.variables), kCoefficients[random.below(8)]});
        return step;
    };
    // With 10 variables this is 5 to 14. It is at least 1 for the smallest system, so the sum used
    // as a bound below is never 0.
    const int required = system.variables / 2 + random.below(system.variables);
    const int weak = random.below(system.variables + 1);
    // The total is fixed, but which kind comes next is drawn each time with these two numbers as
    // odds. Required and weak constraints therefore come mixed, and the real counts can differ
    // from them.
    for (int n = 0; n < required + weak; ++n)
        system.steps.push_back(random.below(required + weak) < required ? constraint(kRequired)
                                                                         : constraint(random.uniform(1, 1e6)));
    for (int variable = 0; variable < system.variables; ++variable) {
        ConstraintSystem::Step pull;
        pull.kind = ConstraintSystem::Step::Constraint;
        pull.strength = random.uniform(0.5, 50);
        // Negated because the constant stands on the left: a pull towards 25 is x - 25.
        pull.constant = -random.quarters(-100, 100);
        pull.terms.push_back({variable, 1.0});
        system.steps.push_back(pull);
    }
    std::vector<int> edited;
    // One to three draws. A variable drawn again is skipped, since a second edit of it would be
    // refused, so there may be fewer edits but at least one.
    for (int n = 1 + random.below(3); n > 0; --n) {
        const int variable = random.below(system.variables);
        if (std::find(edited.begin(), edited.end(), variable) != edited.end())
            continue;
        edited.push_back(variable);
        ConstraintSystem::Step edit;
        edit.kind = ConstraintSystem::Step::Edit;
        edit.variable = variable;
        // Stays below the required strength, which an edit variable may not have.
        edit.strength = random.uniform(100, 1e8);
        system.steps.push_back(edit);
    }
    for (int round = 0; round < 2; ++round) {
        for (int variable : edited) {
            // No number is drawn in the first round, where each edited variable gets a value. In
            // the second about a third are left as they were.
            if (round == 1 && random.below(3) == 0)
                continue;   // some keep their value
            ConstraintSystem::Step suggest;
            suggest.kind = ConstraintSystem::Step::Suggest;
            suggest.variable = variable;
            suggest.value = random.quarters(-150, 150);
            system.steps.push_back(suggest);
        }
        // Closes the round, after its last suggestion.
        system.steps.push_back({});
    }
    return system;
}

// Solves the same systems with both solvers and compares which constraints were accepted and,
// where the answer is unique, the values after each round.
TEST(ConstraintSolverOracle, TwoHundredSystemsMatchTheKiwiSolver)
{
    std::vector<ConstraintSystem> systems;
    for (int index = 0; index < 200; ++index)
        systems.push_back(generateSystem(index));
    std::vector<ConstraintSystemOutcome> reference;
    std::string error;
    // All systems go over in one call and the outcomes come back by index, so without them there
    // is nothing to compare.
    ASSERT_TRUE(solveWithKiwi(systems, reference, error)) << error;

    // One solver serves all the systems, so anything left from one would disturb the next.
    Solver solver;
    int compared = 0, withRefusals = 0;
    for (size_t index = 0; index < systems.size(); ++index) {
        SCOPED_TRACE("system " + systems[index].id);
        const ConstraintSystemOutcome ours = solveWithOurs(systems[index], solver);
        // Whether a required constraint contradicts the earlier ones does not depend on the solver.
        EXPECT_EQ(ours.accepted, reference[index].accepted);
        // A '0' in the string marks a refused constraint.
        if (ours.accepted.find('0') != std::string::npos)
            ++withRefusals;
        // With several equally good solutions the two solvers may rightly stop at different ones,
        // so only the acceptance is compared.
        if (!reference[index].unique)
            continue;
        ++compared;
        // Both must have the same number of rounds before the loops index the reference.
        ASSERT_EQ(ours.values.size(), reference[index].values.size());
        for (size_t round = 0; round < ours.values.size(); ++round)
            for (size_t variable = 0; variable < ours.values[round].size(); ++variable)
                EXPECT_NEAR(ours.values[round][variable], reference[index].values[round][variable], 1e-6)
                    << "round " << round << ", variable " << variable;
    }
    std::printf("compared %d systems with a unique optimum; %d had refused constraints\n", compared, withRefusals);
    // These two minimums guard the test itself: if the generator changed so that few systems had a
    // unique answer or a refusal, the comparison would pass while checking little.
    EXPECT_GE(compared, 150) << "too few systems with a unique optimum to say much";
    EXPECT_GE(withRefusals, 10) << "the refusals were not exercised";
}

} // namespace
