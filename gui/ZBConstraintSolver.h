#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// A linear constraint solver of the Cassowary kind: an incremental simplex tableau that keeps
// every required constraint satisfied and, among the solutions, minimises the weighted sum of the
// errors of the weaker ones. Edit variables take values suggested again and again (a window that
// is being resized) and are re-solved from the previous optimum by the dual simplex.
//
// Variables belong to the solver and live until reset. Every failure is a result code; a refused
// constraint, edit variable or suggestion leaves the solver as it was. Not thread-safe: one thread
// at a time (the skins' layout runs it on the GUI thread under the skin's lock).
class ZBConstraintSolver {
public:
    using Variable = int32_t;
    static constexpr Variable kNoVariable = -1;

    // The strength of a constraint that must hold. Weaker ones are honoured as far as stronger
    // ones allow, each error weighed by its strength.
    static constexpr double kRequired = 1001001000.0;
    // A layout priority as a strength: p² below 10000, required from 10000 on.
    static double strengthForPriority(int32_t priority);

    // Same codes as the skin's relation keywords.
    enum class Relation : int32_t { LessOrEqual = 0, GreaterOrEqual = 1, Equal = 2 };

    enum class Result : int32_t {
        Ok = 0,
        UnsatisfiableConstraint,   // a required constraint contradicts the required ones present
        DuplicateConstraint,       // the same constraint was added before
        DuplicateEditVariable,
        UnknownEditVariable,       // a suggestion for a variable that is not an edit variable
        RequiredEditStrength,      // an edit variable must be weaker than required
        NonFiniteNumber,           // a coefficient, constant, strength or value that is not finite
        UnknownVariable,           // a variable this solver did not make
    };
    static const char* describe(Result result);

    struct Term {
        Variable variable;
        double coefficient;
    };
    // Σ coefficient × variable + constant.
    struct Expression {
        std::vector<Term> terms;
        double constant = 0.0;
    };
    // expression (relation) 0, at a strength. Made by makeConstraint, which gives it its identity:
    // copies are the same constraint.
    struct Constraint {
        Expression expression;
        Relation relation = Relation::Equal;
        double strength = kRequired;
        uint32_t id = 0;
    };

    ZBConstraintSolver();

    // A new variable of value 0; the name only serves dumps.
    Variable addVariable(std::string name);
    int32_t getVariableCount() const { return int32_t(variables.size()); }
    const std::string& getName(Variable variable) const;
    // The value found by the last updateVariables (0 before).
    double getValue(Variable variable) const;

    // Strength is clipped to 0 .. kRequired.
    Constraint makeConstraint(Expression expression, Relation relation, double strength);
    Result addConstraint(const Constraint& constraint);
    bool hasConstraint(const Constraint& constraint) const;
    // The constraints added, in order (edit variables not included).
    std::vector<Constraint> getConstraints() const;
    size_t getConstraintCount() const { return records.size(); }

    // The variable follows suggestions at strength (weaker than required).
    Result addEditVariable(Variable variable, double strength);
    bool hasEditVariable(Variable variable) const;
    struct EditVariable {
        Variable variable;
        double strength;
        double value;   // the last suggestion
        uint32_t id;    // ordered among the constraints' identities as it was added
    };
    std::vector<EditVariable> getEditVariables() const;
    Result suggestValue(Variable variable, double value);

    // Copies the solution into the variables' values.
    void updateVariables();
    // Forgets every constraint, edit variable, row and variable.
    void reset();
    // The tableau, the variables, the edit variables and the constraints, as text.
    std::string dump() const;

private:
    using Symbol = uint32_t;
    static constexpr Symbol kNoSymbol = 0xffffffffu;
    enum class Kind : uint8_t { External, Slack, Error, Dummy };

    // Packed: rows are most of the solver's memory.
    struct __attribute__((packed)) Entry {
        Symbol symbol;
        double coefficient;
    };
    // basic = constant + Σ coefficient × symbol, entries sorted by symbol (creation order).
    struct Row {
        double constant = 0.0;
        std::vector<Entry> entries;
        Symbol basic = kNoSymbol;   // kNoSymbol: a free slot (or a row outside the tableau)
        double coefficientOf(Symbol symbol) const;
    };
    // The symbols a constraint brought: the marker (slack, dummy or positive error) and the other
    // (error of a weak inequality, negative error of a weak equation).
    struct Tag {
        Symbol marker = kNoSymbol;
        Symbol other = kNoSymbol;
    };
    // An objective: a dense coefficient per symbol, so that folding a row into it costs the
    // row's length, and a bit per symbol whose coefficient is negative (dummies left out), so
    // that the entering symbol is found by scanning words.
    struct Objective {
        double constant = 0.0;
        std::vector<double> coefficients;   // by symbol
        std::vector<uint64_t> negatives;    // by symbol, 64 to a word
        std::vector<Symbol> used;           // symbols given a coefficient since clear (when tracked)
        size_t firstWord = 0;               // no negative bit lies below this word
        bool trackUsed = false;
    };
    struct VariableData {
        std::string name;
        double value = 0.0;
        Symbol symbol = kNoSymbol;   // made when the variable first takes part
        int32_t edit = -1;           // index into edits
    };
    struct Edit {
        Variable variable;
        Tag tag;
        double strength;
        double value;
        uint32_t id;
    };
    // A constraint as added: its terms lie in recordTerms, so that adding one costs no
    // allocation of its own.
    struct ConstraintRecord {
        uint32_t id;
        Relation relation;
        double strength;
        double constant;
        uint32_t firstTerm;
        uint32_t termCount;
    };

    Symbol newSymbol(Kind kind, Variable variable);
    Symbol symbolOf(Variable variable);
    bool isRestricted(Symbol symbol) const { return kinds[symbol] != Kind::External; }
    bool isPivotable(Symbol symbol) const { return kinds[symbol] == Kind::Slack || kinds[symbol] == Kind::Error; }

    // Row arithmetic. slot is the row's place in the tableau (-1 for rows outside it), so that the
    // columns learn of symbols that enter it.
    void addScaled(Row& target, int32_t slot, const Row& source, double factor);
    void addTerm(Row& target, int32_t slot, Symbol symbol, double coefficient);
    void removeSymbol(Row& row, Symbol symbol);
    void solveFor(Row& row, Symbol symbol);
    void solveForPair(Row& row, Symbol oldBasic, Symbol newBasic);
    void negate(Row& row);

    // The tableau.
    int32_t insertRow(Row&& row, Symbol basic);
    Row takeRow(int32_t slot);
    int32_t slotOf(Symbol symbol) const { return symbol < rowSlots.size() ? rowSlots[symbol] : -1; }
    // Calls visit(slot, row, coefficient) once for every tableau row holding symbol, dropping
    // stale column entries on the way.
    template <typename Visit> void forEachRowWith(Symbol symbol, Visit&& visit);
    // Rebuilds the columns from the rows once stale entries outnumber the live ones.
    void compactColumns();
    void setCoefficient(Objective& target, Symbol symbol, double coefficient);
    void addScaled(Objective& target, const Row& source, double factor);
    void substituteIn(Objective& target, Symbol symbol, const Row& row);
    Symbol firstNegative(Objective& target);
    void clear(Objective& target);
    void substitute(Symbol symbol, const Row& row);
    void pivot(int32_t slot, Symbol entering);

    Result addConstraintInternal(const Term* terms, size_t count, double constant, Relation relation,
                                 double strength, Tag& tag);
    Row createRow(const Term* terms, size_t count, double constant, Relation relation, double strength, Tag& tag);
    bool isAdded(uint32_t id) const;
    void markAdded(uint32_t id);
    Symbol chooseSubject(const Row& row, const Tag& tag) const;
    bool addWithArtificialVariable(const Row& row);
    bool optimize(Objective& target);
    bool dualOptimize();
    std::string symbolText(Symbol symbol) const;
    std::string rowText(const Row& row) const;

    std::vector<VariableData> variables;
    std::vector<Kind> kinds;                 // by symbol
    std::vector<Variable> symbolVariables;   // by symbol: the variable of an external symbol
    std::vector<int32_t> rowSlots;           // by symbol: its row's slot while it is basic, else -1
    // By symbol: slots of rows that hold it. May hold slots that no longer do, or a slot twice;
    // forEachRowWith checks every entry and sweeps those out.
    std::vector<std::vector<int32_t>> columns;
    std::vector<Row> rows;                   // by slot
    std::vector<int32_t> freeSlots;
    std::vector<uint32_t> slotVisits;        // by slot: the pass that last visited it
    uint32_t visitPass = 0;
    size_t columnPushes = 0;                 // column entries added since the last compaction
    size_t columnBudget = 0;                 // how many may be added before the next
    Objective objective;
    Objective artificial;
    bool artificialActive = false;
    std::vector<Symbol> infeasible;
    std::unique_ptr<Entry[]> scratch;        // where addScaled merges
    size_t scratchCapacity = 0;
    std::vector<ConstraintRecord> records;
    std::vector<Term> recordTerms;
    std::vector<Edit> edits;
    // Identities added since the last reset (edit variables' too): a bit each from idBase on,
    // a set for identities made elsewhere.
    std::vector<uint64_t> addedIds;
    std::unordered_set<uint32_t> foreignIds;
    uint32_t nextConstraintId = 1;
    uint32_t idBase = 1;
};
