/*
 * Plays lists of solver calls on two solvers, so that their results and times can be compared. For
 * kiwi the systems become text, go to a Python process through files in a scratch folder, and the
 * answer lines are parsed back into outcomes or timings. For our solver the same steps are
 * replayed directly, and the contents of a live solver can be captured as such a list. Terms,
 * edits and suggestions name a variable by its index, counted from 0, and results are matched to
 * systems by their position.
 */
#include "tests/support/ConstraintSystem.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gui/ZBConstraintSolver.h"
#include "tests/support/RunQuietly.h"

namespace {

// Without a precision, to_chars writes the shortest text that parses back to the same double,
// whatever the locale: 0.1 goes out as "0.1" and no bits are lost on the way to Python.
std::string number(double value)
{
    // The longest such text has 24 characters. It is not null-terminated, so the string is cut at
    // result.ptr.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

double parseNumber(const std::string& word)
{
    // from_chars leaves value alone when the word is empty or not a number, so such a word reads
    // as 0.
    double value = 0.0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    return value;
}

// A folder of its own for the files handed to Python, removed when done.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // mkdtemp overwrites the six X in place, so it needs a writable string. When it fails,
        // path stays empty, which runKiwi checks.
        std::string pattern = (std::filesystem::temp_directory_path() / "norvik-kiwi-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchFolder()
    {
        // With an error code, a failed removal is dropped instead of throwing out of the
        // destructor.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

// Puts the two file paths after the caller's arguments, so a timing run ends up as: time, 5,
// systems.txt, results.txt. Results are filled on success alone, error on failure alone.
bool runKiwi(const std::vector<std::string>& arguments, const std::vector<ConstraintSystem>& systems,
             std::string& results, std::string& error)
{
    ScratchFolder folder;
    if (folder.path.empty()) {
        error = "no temporary folder";
        return false;
    }
    const std::string in = folder.path + "/systems.txt";
    const std::string out = folder.path + "/results.txt";
    // The unnamed stream closes at the end of this statement, so the text is written out before
    // Python starts.
    std::ofstream(in) << formatConstraintSystems(systems);
    std::vector<std::string> command = {"/usr/bin/python3", NORVIK_SOURCE_DIR "/tests/support/kiwi_reference.py"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    command.push_back(in);
    command.push_back(out);
    if (!runQuietly(command)) {
        error = "kiwi_reference.py did not run: /usr/bin/python3 with kiwisolver (package python3-kiwisolver) "
                "is needed";
        return false;
    }
    // The whole file is copied into results because the folder goes away on return. A missing file
    // gives an empty text, which the callers notice when they count the answers.
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    results = text.str();
    return true;
}

} // namespace

// Writes one line per step. The constraint x1 - 2 x0 + 5 = 0 with strength 1000 becomes "c 2 1000
// 5 2 1 1 0 -2": relation, strength, constant, number of terms, then each variable with its
// coefficient.
std::string formatConstraintSystems(const std::vector<ConstraintSystem>& systems)
{
    std::string text;
    for (const ConstraintSystem& system : systems) {
        // An empty id is written as "-", so the line still has its second word when it is split at
        // spaces.
        text += "system " + (system.id.empty() ? std::string("-") : system.id) + "\n";
        text += "variables " + std::to_string(system.variables) + "\n";
        for (const ConstraintSystem::Step& step : system.steps) {
            switch (step.kind) {
            case ConstraintSystem::Step::Constraint:
                text += "c " + std::to_string(step.relation) + " " + number(step.strength) + " " +
                        number(step.constant) + " " + std::to_string(step.terms.size());
                for (const auto& [variable, coefficient] : step.terms)
                    text += " " + std::to_string(variable) + " " + number(coefficient);
                text += "\n";
                break;
            case ConstraintSystem::Step::Edit:
                text += "e " + std::to_string(step.variable) + " " + number(step.strength) + "\n";
                break;
            case ConstraintSystem::Step::Suggest:
                text += "s " + std::to_string(step.variable) + " " + number(step.value) + "\n";
                break;
            case ConstraintSystem::Step::Update:
                text += "u\n";
                break;
            }
        }
        text += "end\n";
    }
    return text;
}

// A "system" line opens an outcome, and the lines after it fill the newest one. Outcomes are
// untouched when Python does not run; when the count is wrong they hold what was parsed.
bool solveWithKiwi(const std::vector<ConstraintSystem>& systems, std::vector<ConstraintSystemOutcome>& outcomes,
                   std::string& error)
{
    std::string results;
    if (!runKiwi({"solve"}, systems, results, error))
        return false;
    outcomes.clear();
    std::istringstream lines(results);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "system") {
            std::string id, label;
            int unique = 0;
            // The id and the label are read just to reach the flag behind them.
            words >> id >> label >> unique;
            outcomes.emplace_back();
            outcomes.back().unique = unique != 0;
        } else if (head == "accepted" && !outcomes.empty()) {
            // A lone "-" stands for no constraints, as an empty word could not be read. It is
            // turned back into the empty string that solveWithOurs gives for such a system.
            words >> outcomes.back().accepted;
            if (outcomes.back().accepted == "-")
                outcomes.back().accepted.clear();
        } else if (head == "values" && !outcomes.empty()) {
            std::vector<double> values;
            for (std::string word; words >> word;)
                values.push_back(parseNumber(word));
            outcomes.back().values.push_back(std::move(values));
        }
    }
    if (outcomes.size() != systems.size()) {
        error = "kiwi_reference.py answered for " + std::to_string(outcomes.size()) + " of " +
                std::to_string(systems.size()) + " systems";
        return false;
    }
    return true;
}

// A line "time a 0.42 0.07" becomes the timing {0.42, 0.07}; lines with another first word are
// skipped.
bool timeWithKiwi(const std::vector<ConstraintSystem>& systems, int repeats, std::vector<KiwiTiming>& timings,
                  std::string& error)
{
    std::string results;
    if (!runKiwi({"time", std::to_string(repeats)}, systems, results, error))
        return false;
    timings.clear();
    std::istringstream lines(results);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string head, id, first, again;
        words >> head >> id >> first >> again;
        if (head == "time")
            timings.push_back({parseNumber(first), parseNumber(again)});
    }
    if (timings.size() != systems.size()) {
        error = "kiwi_reference.py timed " + std::to_string(timings.size()) + " of " +
                std::to_string(systems.size()) + " systems";
        return false;
    }
    return true;
}

// Every index in the steps must lie between 0 and variables - 1, since it is used unchecked to
// find the solver's own variable. Values are collected at update steps, so a system without one
// returns none.
ConstraintSystemOutcome solveWithOurs(const ConstraintSystem& system, ZBConstraintSolver& solver)
{
    using Solver = ZBConstraintSolver;
    solver.reset();
    std::vector<Solver::Variable> variables;
    for (int index = 0; index < system.variables; ++index)
        variables.push_back(solver.addVariable("v" + std::to_string(index)));
    ConstraintSystemOutcome outcome;
    for (const ConstraintSystem::Step& step : system.steps) {
        switch (step.kind) {
        case ConstraintSystem::Step::Constraint: {
            Solver::Expression expression;
            for (const auto& [variable, coefficient] : step.terms)
                expression.terms.push_back({variables[size_t(variable)], coefficient});
            expression.constant = step.constant;
            // The cast relies on the solver's Relation having the numbers 0, 1 and 2 of
            // Step::relation; captureConstraintSystem casts the other way.
            const Solver::Result result = solver.addConstraint(
                solver.makeConstraint(std::move(expression), Solver::Relation(step.relation), step.strength));
            // A refused constraint does not end the play: with the second of three refused,
            // accepted is "101".
            outcome.accepted += result == Solver::Result::Ok ? '1' : '0';
            break;
        }
        case ConstraintSystem::Step::Edit:
            solver.addEditVariable(variables[size_t(step.variable)], step.strength);
            break;
        case ConstraintSystem::Step::Suggest:
            solver.suggestValue(variables[size_t(step.variable)], step.value);
            break;
        case ConstraintSystem::Step::Update: {
            solver.updateVariables();
            std::vector<double> values;
            for (Solver::Variable variable : variables)
                values.push_back(solver.getValue(variable));
            outcome.values.push_back(std::move(values));
            break;
        }
        }
    }
    return outcome;
}

ConstraintSystem captureConstraintSystem(const ZBConstraintSolver& solver)
{
    // Constraints and edit variables in the order they were added (their identities rise).
    ConstraintSystem system;
    system.variables = solver.getVariableCount();
    const std::vector<ZBConstraintSolver::EditVariable> edits = solver.getEditVariables();
    const std::vector<ZBConstraintSolver::Constraint>& constraints = solver.getConstraints();
    // Merges the two lists by id, which works because both rise: constraints 1, 2, 5 and edits 3,
    // 4 come out as 1, 2, 3, 4, 5.
    size_t nextEdit = 0;
    auto addEdit = [&](const ZBConstraintSolver::EditVariable& edit) {
        ConstraintSystem::Step step;
        step.kind = ConstraintSystem::Step::Edit;
        step.variable = edit.variable;
        step.strength = edit.strength;
        system.steps.push_back(std::move(step));
    };
    for (const ZBConstraintSolver::Constraint& constraint : constraints) {
        while (nextEdit < edits.size() && edits[nextEdit].id < constraint.id)
            addEdit(edits[nextEdit++]);
        ConstraintSystem::Step step;
        step.kind = ConstraintSystem::Step::Constraint;
        step.relation = int(constraint.relation);
        step.strength = constraint.strength;
        step.constant = constraint.expression.constant;
        for (const ZBConstraintSolver::Term& term : constraint.expression.terms)
            step.terms.push_back({term.variable, term.coefficient});
        system.steps.push_back(std::move(step));
    }
    // Edits added after the last constraint are still waiting here.
    while (nextEdit < edits.size())
        addEdit(edits[nextEdit++]);
    // The suggestions come after all constraints and edits, one per edit variable with its present
    // value; earlier suggestions are not replayed.
    for (const ZBConstraintSolver::EditVariable& edit : edits) {
        ConstraintSystem::Step step;
        step.kind = ConstraintSystem::Step::Suggest;
        step.variable = edit.variable;
        step.value = edit.value;
        system.steps.push_back(std::move(step));
    }
    // A default Step has the kind Update, so empty braces are enough.
    system.steps.push_back({});   // update
    return system;
}
