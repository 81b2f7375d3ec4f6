/*
 * Solves a growing set of linear equations and inequalities of differing strengths, repairing one
 * tableau after each change instead of rebuilding it. Callers create variables, then add
 * constraints and edit variables that refer to them by index, suggest values for the edit
 * variables, and call updateVariables before reading results. An added constraint is turned into a
 * row, given a basic symbol (through an artificial symbol if nothing else fits) and optimized; a
 * suggestion only shifts row constants and then restores feasibility. The rows, the symbol-to-row
 * map, the columns and the objective describe the same tableau, so code that alters one must keep
 * the others in step.
 */
#include "gui/ZBConstraintSolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

// How the tableau works. Every constraint becomes a row "basic = constant + Σ coefficient ×
// parameter": inequalities get a slack symbol (≥ 0), weak constraints error symbols (≥ 0) whose
// weighted sum is the objective, required equations a dummy symbol that must stay 0. The value
// of a variable is the constant of its row while it is basic and 0 while it is a parameter. The
// rows stay feasible (restricted basics ≥ 0) and the objective stays minimal: after each
// constraint the primal simplex restores optimality, after each suggestion the dual simplex
// restores feasibility.
//
// The pivot rules are fixed so that the same input always takes the same path: the entering
// symbol is the first (oldest) one with a negative objective coefficient, the leaving row the one
// with the least ratio, the oldest basic symbol among equals. That is Bland's rule, so degenerate
// steps never cycle.
//
// Each symbol keeps a column of the rows it appears in, so a substitution or a suggestion visits
// those rows only instead of the whole tableau.

namespace {

// The bound is absolute, not relative to the numbers in a row: 5e-9 counts as zero, 2e-8 does not.
// It decides both when a coefficient is dropped and when a leftover constant means a
// contradiction.
constexpr double kEpsilon = 1.0e-8;

bool nearZero(double value)
{
    return std::fabs(value) < kEpsilon;
}

const char* relationText(ZBConstraintSolver::Relation relation)
{
    // Equal leaves the switch for the shared return, so a value outside the enum prints as "=="
    // too. createRow treats such a value as an equation as well.
    switch (relation) {
    case ZBConstraintSolver::Relation::LessOrEqual:
        return "<=";
    case ZBConstraintSolver::Relation::GreaterOrEqual:
        return ">=";
    case ZBConstraintSolver::Relation::Equal:
        break;
    }
    return "==";
}

std::string numberText(double value)
{
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06. That suits the dump, not
    // reading values back.
    char text[40];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

double ZBConstraintSolver::strengthForPriority(int32_t priority)
{
    if (priority >= 10000)
        return kRequired;
    // Squaring spreads the strengths: priority 10 gives 100 and priority 100 gives 10000, so one
    // unit of error at the latter costs as much as a hundred units at the former. Strengths are
    // weights in a sum, not strict levels.
    const double p = double(priority);
    return p * p;
}

const char* ZBConstraintSolver::describe(Result result)
{
    switch (result) {
    case Result::Ok:
        return "ok";
    case Result::UnsatisfiableConstraint:
        return "required constraint contradicts the required constraints present";
    case Result::DuplicateConstraint:
        return "constraint added twice";
    case Result::DuplicateEditVariable:
        return "edit variable added twice";
    case Result::UnknownEditVariable:
        return "not an edit variable";
    case Result::RequiredEditStrength:
        return "an edit variable must be weaker than required";
    case Result::NonFiniteNumber:
        return "a number is not finite";
    case Result::UnknownVariable:
        return "unknown variable";
    }
    return "unknown result";
}

// A binary search, so it relies on the entries being sorted by ascending symbol; addTerm and
// addScaled keep that order. A symbol not in the row reads as 0.
double ZBConstraintSolver::Row::coefficientOf(Symbol symbol) const
{
    auto it = std::lower_bound(entries.begin(), entries.end(), symbol,
                               [](const Entry& entry, Symbol wanted) { return entry.symbol < wanted; });
    return it != entries.end() && it->symbol == symbol ? it->coefficient : 0.0;
}

ZBConstraintSolver::ZBConstraintSolver()
{
    // Only the artificial objective lists the symbols it touches, because clear() wipes it around
    // each use and should not walk every symbol. reset() replaces the object and must set the flag
    // again.
    artificial.trackUsed = true;
}

// --- Variables and constraints ----------------------------------------------------------------------

ZBConstraintSolver::Variable ZBConstraintSolver::addVariable(std::string name)
{
    // The index is the handle. No symbol is made here: symbolOf makes one when a constraint first
    // uses the variable with a coefficient that is not near zero.
    VariableData data;
    data.name = std::move(name);
    variables.push_back(std::move(data));
    return Variable(variables.size() - 1);
}

const std::string& ZBConstraintSolver::getName(Variable variable) const
{
    // The function returns a reference, so the empty name for an unknown variable must outlive the
    // call.
    static const std::string none;
    return variable >= 0 && size_t(variable) < variables.size() ? variables[size_t(variable)].name : none;
}

double ZBConstraintSolver::getValue(Variable variable) const
{
    // Returns the copy made by the last updateVariables; constraints and suggestions applied since
    // then do not show yet.
    return variable >= 0 && size_t(variable) < variables.size() ? variables[size_t(variable)].value : 0.0;
}

ZBConstraintSolver::Constraint ZBConstraintSolver::makeConstraint(Expression expression, Relation relation,
                                                                  double strength)
{
    Constraint constraint;
    constraint.expression = std::move(expression);
    constraint.relation = relation;
    // A strength that is not finite is passed on unclamped so that addConstraint can refuse it.
    // Clamping would turn infinity into an ordinary required constraint.
    if (std::isfinite(strength))
        strength = std::clamp(strength, 0.0, kRequired);
    constraint.strength = strength;
    constraint.id = nextConstraintId++;
    return constraint;
}

bool ZBConstraintSolver::isAdded(uint32_t id) const
{
    // Ids handed out since the last reset sit in a bitmap that starts at idBase: idBase + 70 is
    // bit 6 of word 1. Any other id, such as one made before the reset, is looked up in the hash
    // set.
    if (id >= idBase && id < nextConstraintId) {
        const size_t index = id - idBase;
        return index / 64 < addedIds.size() && (addedIds[index / 64] >> (index % 64) & 1u);
    }
    return foreignIds.count(id) != 0;
}

void ZBConstraintSolver::markAdded(uint32_t id)
{
    if (id >= idBase && id < nextConstraintId) {
        const size_t index = id - idBase;
        if (addedIds.size() <= index / 64)
            addedIds.resize(index / 64 + 1, 0);
        addedIds[index / 64] |= uint64_t(1) << (index % 64);
    } else {
        foreignIds.insert(id);
    }
}

bool ZBConstraintSolver::hasConstraint(const Constraint& constraint) const
{
    // Id 0 marks a constraint that did not come from makeConstraint. It has no identity to look
    // up, and addConstraint gives each such call a fresh id.
    return constraint.id != 0 && isAdded(constraint.id);
}

// Identity, numbers and variable indices are checked before the tableau is touched. A
// contradiction shows only while the row is being added; the constraint is then neither marked nor
// recorded, so the same one can be tried again later.
ZBConstraintSolver::Result ZBConstraintSolver::addConstraint(const Constraint& constraint)
{
    if (constraint.id != 0 && isAdded(constraint.id))
        return Result::DuplicateConstraint;
    const Expression& expression = constraint.expression;
    if (!std::isfinite(expression.constant) || !std::isfinite(constraint.strength))
        return Result::NonFiniteNumber;
    for (const Term& term : expression.terms) {
        if (term.variable < 0 || size_t(term.variable) >= variables.size())
            return Result::UnknownVariable;
        if (!std::isfinite(term.coefficient))
            return Result::NonFiniteNumber;
    }
    // Not made by makeConstraint: it gets an identity now.
    const uint32_t id = constraint.id != 0 ? constraint.id : nextConstraintId++;
    // Clamped here as well, since a caller can fill in a Constraint without makeConstraint.
    const double strength = std::clamp(constraint.strength, 0.0, kRequired);
    Tag tag;
    const Result result = addConstraintInternal(expression.terms.data(), expression.terms.size(),
                                                expression.constant, constraint.relation, strength, tag);
    if (result != Result::Ok)
        return result;
    markAdded(id);
    // All terms lie in one shared array and a record keeps its start and count, so the start must
    // be read before the terms are appended. After a constraint with three terms, the next one
    // starts at 3.
    records.push_back({id, constraint.relation, strength, expression.constant, uint32_t(recordTerms.size()),
                       uint32_t(expression.terms.size())});
    recordTerms.insert(recordTerms.end(), expression.terms.begin(), expression.terms.end());
    compactColumns();
    return Result::Ok;
}

// Lists the accepted constraints in the order they were added and in their original form, not as
// the tableau holds them. The equations behind edit variables are not included; getEditVariables
// reports those.
std::vector<ZBConstraintSolver::Constraint> ZBConstraintSolver::getConstraints() const
{
    std::vector<Constraint> list;
    list.reserve(records.size());
    for (const ConstraintRecord& record : records) {
        Constraint constraint;
        constraint.expression.terms.assign(recordTerms.begin() + record.firstTerm,
                                           recordTerms.begin() + record.firstTerm + record.termCount);
        constraint.expression.constant = record.constant;
        constraint.relation = record.relation;
        constraint.strength = record.strength;
        constraint.id = record.id;
        list.push_back(std::move(constraint));
    }
    return list;
}

ZBConstraintSolver::Result ZBConstraintSolver::addEditVariable(Variable variable, double strength)
{
    if (variable < 0 || size_t(variable) >= variables.size())
        return Result::UnknownVariable;
    if (variables[size_t(variable)].edit >= 0)
        return Result::DuplicateEditVariable;
    if (!std::isfinite(strength))
        return Result::NonFiniteNumber;
    strength = std::clamp(strength, 0.0, kRequired);
    // A required equation gets a dummy symbol and no error symbols, which would leave suggestValue
    // nothing to shift.
    if (strength >= kRequired)
        return Result::RequiredEditStrength;
    // The edit starts as the weak equation "variable = 0", matching the stored value 0, so the
    // first suggestion is measured from 0.
    const Term term{variable, 1.0};
    Edit edit{variable, Tag(), strength, 0.0, nextConstraintId++};
    const Result result = addConstraintInternal(&term, 1, 0.0, Relation::Equal, strength, edit.tag);
    if (result != Result::Ok)
        return result;   // a weak constraint is never refused; kept for safety
    markAdded(edit.id);
    // The variable holds the position of its edit, so the elements of edits must not be moved
    // without updating this index.
    variables[size_t(variable)].edit = int32_t(edits.size());
    edits.push_back(edit);
    compactColumns();
    return Result::Ok;
}

bool ZBConstraintSolver::hasEditVariable(Variable variable) const
{
    return variable >= 0 && size_t(variable) < variables.size() && variables[size_t(variable)].edit >= 0;
}

std::vector<ZBConstraintSolver::EditVariable> ZBConstraintSolver::getEditVariables() const
{
    std::vector<EditVariable> list;
    list.reserve(edits.size());
    for (const Edit& edit : edits)
        list.push_back({edit.variable, edit.strength, edit.value, edit.id});
    return list;
}

ZBConstraintSolver::Result ZBConstraintSolver::suggestValue(Variable variable, double value)
{
    if (!hasEditVariable(variable))
        return Result::UnknownEditVariable;
    if (!std::isfinite(value))
        return Result::NonFiniteNumber;
    Edit& edit = edits[size_t(variables[size_t(variable)].edit)];
    // Only the change matters: going from 100 to 130 shifts constants by 30. The stored value must
    // therefore always match what the tableau already contains.
    const double delta = value - edit.value;
    edit.value = value;
    if (delta == 0.0)
        return Result::Ok;   // the tableau would not change

    // The edit row reads "variable − value = positive error − negative error". Whichever error is
    // basic takes the change in its constant; with both as parameters every row that holds the
    // positive error moves by its coefficient times the change.
    if (const int32_t slot = slotOf(edit.tag.marker); slot >= 0) {
        // If stronger rules hold the variable at 100 and the suggestion is 80, the positive error
        // is 20. Suggesting 90 makes it 10; suggesting 110 makes it −10, so the row is queued for
        // the dual simplex.
        Row& row = rows[size_t(slot)];
        row.constant -= delta;
        if (row.constant < 0.0)
            infeasible.push_back(row.basic);
    } else if (const int32_t otherSlot = slotOf(edit.tag.other); otherSlot >= 0) {
        Row& row = rows[size_t(otherSlot)];
        row.constant += delta;
        if (row.constant < 0.0)
            infeasible.push_back(row.basic);
    } else {
        // With both errors at 0 the variable sits exactly at the suggestion, and rows that depend
        // on it move along. These rows may belong to external symbols, which can be negative,
        // hence the extra isRestricted test that the two error rows above do not need.
        forEachRowWith(edit.tag.marker, [&](int32_t, Row& row, double coefficient) {
            row.constant += coefficient * delta;
            if (row.constant < 0.0 && isRestricted(row.basic))
                infeasible.push_back(row.basic);
        });
    }
    dualOptimize();
    compactColumns();
    return Result::Ok;
}

void ZBConstraintSolver::updateVariables()
{
    for (VariableData& variable : variables) {
        // A variable that no constraint has used has no symbol, so that is tested before its row
        // is looked up; its value is 0.
        const int32_t slot = variable.symbol == kNoSymbol ? -1 : slotOf(variable.symbol);
        variable.value = slot >= 0 ? rows[size_t(slot)].constant : 0.0;
    }
}

void ZBConstraintSolver::reset()
{
    variables.clear();
    kinds.clear();
    symbolVariables.clear();
    rowSlots.clear();
    columns.clear();
    rows.clear();
    freeSlots.clear();
    slotVisits.clear();
    visitPass = 0;
    columnPushes = 0;
    columnBudget = 0;
    objective = Objective();
    artificial = Objective();
    artificial.trackUsed = true;
    artificialActive = false;
    infeasible.clear();
    records.clear();
    recordTerms.clear();
    addedIds.clear();
    foreignIds.clear();
    // Ids go on counting across a reset. A constraint made earlier then falls below idBase and
    // cannot be confused with a new one.
    idBase = nextConstraintId;
    edits.clear();
}

// --- Symbols and rows -------------------------------------------------------------------------------

ZBConstraintSolver::Symbol ZBConstraintSolver::newSymbol(Kind kind, Variable variable)
{
    // A symbol indexes kinds, symbolVariables, rowSlots, columns and both objectives, so all of
    // them grow together. Numbers are not reused before a reset, which makes a smaller number mean
    // an older symbol, as the pivot rules need.
    const Symbol symbol = Symbol(kinds.size());
    kinds.push_back(kind);
    symbolVariables.push_back(variable);
    rowSlots.push_back(-1);
    columns.emplace_back();
    for (Objective* target : {&objective, &artificial}) {
        target->coefficients.push_back(0.0);
        // One word covers 64 symbols, and kinds already counts the new one: symbol 63 still fits
        // the first word, symbol 64 adds the second.
        if (target->negatives.size() * 64 < kinds.size())
            target->negatives.push_back(0);
    }
    return symbol;
}

ZBConstraintSolver::Symbol ZBConstraintSolver::symbolOf(Variable variable)
{
    VariableData& data = variables[size_t(variable)];
    if (data.symbol == kNoSymbol)
        data.symbol = newSymbol(Kind::External, variable);
    return data.symbol;
}

// Merges two sorted lists into scratch and copies the result back. With factor −2, target 5 + 2·s1
// + s4 and source 3 + s1 − s7 give −1 + s4 + 2·s7: s1 cancels and is dropped. A negative slot
// means that the target is not in the tableau yet, so no columns are recorded.
void ZBConstraintSolver::addScaled(Row& target, int32_t slot, const Row& source, double factor)
{
    target.constant += source.constant * factor;
    const size_t most = target.entries.size() + source.entries.size();
    // Sized for the case where the rows share no symbol, so the writes through out need no bounds
    // check.
    if (scratchCapacity < most) {
        scratchCapacity = most + most / 2;
        scratch.reset(new Entry[scratchCapacity]);
    }
    Entry* out = scratch.get();
    const Entry* a = target.entries.data();
    const Entry* const aEnd = a + target.entries.size();
    const Entry* b = source.entries.data();
    const Entry* const bEnd = b + source.entries.size();
    auto takeNew = [&](const Entry& entry) {
        const double coefficient = entry.coefficient * factor;
        if (nearZero(coefficient))
            return;
        *out++ = {entry.symbol, coefficient};
        if (slot >= 0) {
            columns[entry.symbol].push_back(slot);
            ++columnPushes;
        }
    };
    while (a != aEnd && b != bEnd) {
        if (a->symbol < b->symbol) {
            *out++ = *a++;
        } else if (b->symbol < a->symbol) {
            takeNew(*b++);
        } else {
            // The target already held this symbol, so its column already lists the slot and
            // nothing is pushed. If the sum cancels, the column keeps a stale entry, which
            // forEachRowWith discards later.
            const double coefficient = a->coefficient + b->coefficient * factor;
            if (!nearZero(coefficient))
                *out++ = {a->symbol, coefficient};
            ++a;
            ++b;
        }
    }
    out = std::copy(a, aEnd, out);
    while (b != bEnd)
        takeNew(*b++);
    const size_t count = size_t(out - scratch.get());
    // Copied, not swapped: a swap would hand the long buffer of one row to the next short one.
    // A growing row gets room to grow further; one that shrank to less than a third of its
    // buffer gets a buffer of its size.
    const size_t capacity = target.entries.capacity();
    // A result of 100 entries that does not fit reserves room for 125. A buffer for 30 is given up
    // at 9 entries (27 < 30) but kept at 10.
    if (count > capacity)
        target.entries.reserve(count + count / 4);
    else if (count * 3 < capacity)
        target.entries = std::vector<Entry>();
    target.entries.assign(scratch.get(), out);
}

// Adds to the coefficient if the symbol is present, so a variable named twice in an expression
// folds into one entry, and 2 and −2 cancel to none. Otherwise it inserts at the sorted position.
void ZBConstraintSolver::addTerm(Row& target, int32_t slot, Symbol symbol, double coefficient)
{
    auto it = std::lower_bound(target.entries.begin(), target.entries.end(), symbol,
                               [](const Entry& entry, Symbol wanted) { return entry.symbol < wanted; });
    if (it != target.entries.end() && it->symbol == symbol) {
        it->coefficient += coefficient;
        if (nearZero(it->coefficient))
            target.entries.erase(it);
        return;
    }
    if (nearZero(coefficient))
        return;
    target.entries.insert(it, {symbol, coefficient});
    if (slot >= 0) {
        columns[symbol].push_back(slot);
        ++columnPushes;
    }
}

// Does nothing when the symbol is absent. The symbol's column is not updated here; forEachRowWith
// checks each listed row again.
void ZBConstraintSolver::removeSymbol(Row& row, Symbol symbol)
{
    auto it = std::lower_bound(row.entries.begin(), row.entries.end(), symbol,
                               [](const Entry& entry, Symbol wanted) { return entry.symbol < wanted; });
    if (it != row.entries.end() && it->symbol == symbol)
        row.entries.erase(it);
}

// Every later change of an objective coefficient must go through here, because the bitmap of
// negative coefficients is what firstNegative searches. Dummy symbols are left out of it, so they
// cannot enter the basis.
void ZBConstraintSolver::setCoefficient(Objective& target, Symbol symbol, double coefficient)
{
    if (nearZero(coefficient))
        coefficient = 0.0;
    double& slot = target.coefficients[symbol];
    if (slot == 0.0 && coefficient != 0.0 && target.trackUsed)
        target.used.push_back(symbol);
    slot = coefficient;
    const uint64_t bit = uint64_t(1) << (symbol % 64);
    if (coefficient < 0.0 && kinds[symbol] != Kind::Dummy) {
        target.negatives[symbol / 64] |= bit;
        // No word before firstWord has a bit set. A new negative coefficient lowers the mark, and
        // firstNegative moves it forward.
        target.firstWord = std::min(target.firstWord, size_t(symbol / 64));
    } else
        target.negatives[symbol / 64] &= ~bit;
}

void ZBConstraintSolver::addScaled(Objective& target, const Row& source, double factor)
{
    target.constant += source.constant * factor;
    for (const Entry& entry : source.entries)
        setCoefficient(target, entry.symbol, target.coefficients[entry.symbol] + entry.coefficient * factor);
}

// The coefficient is read before it is cleared, then spread over the symbols of the row. This
// keeps the objective expressed in parameters only.
void ZBConstraintSolver::substituteIn(Objective& target, Symbol symbol, const Row& row)
{
    const double coefficient = target.coefficients[symbol];
    if (coefficient == 0.0)
        return;
    setCoefficient(target, symbol, 0.0);
    addScaled(target, row, coefficient);
}

ZBConstraintSolver::Symbol ZBConstraintSolver::firstNegative(Objective& target)
{
    // The loop variable is a reference to firstWord, so the next search resumes where this one
    // stopped. Lowest set bit 5 in word 2 yields symbol 133; __builtin_ctzll is undefined for 0,
    // hence the test first.
    for (size_t& word = target.firstWord; word < target.negatives.size(); ++word)
        if (const uint64_t bits = target.negatives[word])
            return Symbol(word * 64 + size_t(__builtin_ctzll(bits)));
    return kNoSymbol;
}

// Writing 0 through setCoefficient adds nothing to used, so the list does not grow while it is
// being walked. A symbol listed twice is merely cleared twice.
void ZBConstraintSolver::clear(Objective& target)
{
    for (Symbol symbol : target.used)
        setCoefficient(target, symbol, 0.0);
    target.used.clear();
    target.constant = 0.0;
}

// "0 = constant + Σ + c × symbol" becomes "symbol = −(constant + Σ) / c".
void ZBConstraintSolver::solveFor(Row& row, Symbol symbol)
{
    // The symbol must be in the row, or this divides by zero. For 0 = 10 + 2x − 4y solved for x
    // the factor is −0.5, which gives x = −5 + 2y.
    const double factor = -1.0 / row.coefficientOf(symbol);
    removeSymbol(row, symbol);
    row.constant *= factor;
    for (Entry& entry : row.entries)
        entry.coefficient *= factor;
}

void ZBConstraintSolver::solveForPair(Row& row, Symbol oldBasic, Symbol newBasic)
{
    // "oldBasic = row" is first rewritten as "0 = row − oldBasic". Slot −1 means this is for a row
    // outside the tableau; insertRow records its columns afterwards.
    addTerm(row, -1, oldBasic, -1.0);
    solveFor(row, newBasic);
}

// Correct only while the row still reads "0 = ...". A row that already has a basic symbol would
// change its meaning.
void ZBConstraintSolver::negate(Row& row)
{
    row.constant = -row.constant;
    for (Entry& entry : row.entries)
        entry.coefficient = -entry.coefficient;
}

int32_t ZBConstraintSolver::insertRow(Row&& row, Symbol basic)
{
    int32_t slot;
    if (!freeSlots.empty()) {
        slot = freeSlots.back();
        freeSlots.pop_back();
    } else {
        slot = int32_t(rows.size());
        rows.emplace_back();
        slotVisits.push_back(0);
    }
    // The reference is taken after emplace_back, which may move the rows.
    Row& placed = rows[size_t(slot)];
    placed = std::move(row);
    placed.basic = basic;
    rowSlots[basic] = slot;
    // A reused slot may still be listed in columns from its former row, so a column can name the
    // same slot twice; the visit marks in forEachRowWith deal with that.
    for (const Entry& entry : placed.entries)
        columns[entry.symbol].push_back(slot);
    columnPushes += placed.entries.size();
    return slot;
}

// The slot is emptied and put up for reuse rather than erased, so the slot numbers of the other
// rows stay valid. Its column entries remain until they are found stale.
ZBConstraintSolver::Row ZBConstraintSolver::takeRow(int32_t slot)
{
    Row row = std::move(rows[size_t(slot)]);
    rowSlots[row.basic] = -1;
    rows[size_t(slot)] = Row();
    freeSlots.push_back(slot);
    return row;
}

// Calls visit once for each live row that holds the symbol and drops stale or repeated column
// entries on the way. The callback may change the row and push to other columns, but must not
// create symbols or insert rows, because references into both containers are held.
template <typename Visit>
void ZBConstraintSolver::forEachRowWith(Symbol symbol, Visit&& visit)
{
    // Marking a slot with the pass number avoids clearing the marks for every visit. When the
    // counter wraps to 0, old marks could match again, so they are wiped once.
    if (++visitPass == 0) {
        std::fill(slotVisits.begin(), slotVisits.end(), 0u);
        visitPass = 1;
    }
    std::vector<int32_t>& column = columns[symbol];
    size_t kept = 0;
    for (size_t i = 0; i < column.size(); ++i) {
        const int32_t slot = column[i];
        Row& row = rows[size_t(slot)];
        if (row.basic == kNoSymbol || slotVisits[size_t(slot)] == visitPass)
            continue;
        const double coefficient = row.coefficientOf(symbol);
        if (coefficient == 0.0)
            continue;
        slotVisits[size_t(slot)] = visitPass;
        column[kept++] = slot;
        visit(slot, row, coefficient);
    }
    column.resize(kept);
}

void ZBConstraintSolver::compactColumns()
{
    // Columns collect stale entries, so they are rebuilt after enough pushes. With 1000 live
    // entries the budget is 5096, which spreads the cost of the full walk. Call this only between
    // operations, not from inside a row visit.
    if (columnPushes <= columnBudget)
        return;
    std::vector<uint32_t> counts(columns.size(), 0);
    size_t live = 0;
    for (const Row& row : rows)
        if (row.basic != kNoSymbol)
            for (const Entry& entry : row.entries) {
                ++counts[entry.symbol];
                ++live;
            }
    for (size_t symbol = 0; symbol < columns.size(); ++symbol) {
        std::vector<int32_t>& column = columns[symbol];
        column.clear();
        // Buffers are kept for the next pushes unless they are far too long for what is left.
        if (column.capacity() > 2 * size_t(counts[symbol]) + 8) {
            std::vector<int32_t>().swap(column);
            column.reserve(counts[symbol]);
        }
    }
    for (size_t slot = 0; slot < rows.size(); ++slot)
        if (rows[slot].basic != kNoSymbol)
            for (const Entry& entry : rows[slot].entries)
                columns[entry.symbol].push_back(int32_t(slot));
    columnPushes = 0;
    columnBudget = live + 4096;
}

// Replaces symbol by row's expression everywhere it appears; row must not hold symbol.
void ZBConstraintSolver::substitute(Symbol symbol, const Row& row)
{
    // The symbol is removed before the replacement is added, and since the replacement does not
    // contain it, it cannot come back. Restricted rows pushed below 0 are queued for dualOptimize.
    forEachRowWith(symbol, [&](int32_t slot, Row& target, double coefficient) {
        removeSymbol(target, symbol);
        addScaled(target, slot, row, coefficient);
        if (isRestricted(target.basic) && target.constant < 0.0)
            infeasible.push_back(target.basic);
    });
    // No row holds the symbol any more, so its column starts afresh.
    columns[symbol].clear();
    substituteIn(objective, symbol, row);
    if (artificialActive)
        substituteIn(artificial, symbol, row);
}

// The basic symbol of the row at slot leaves, entering takes its place.
void ZBConstraintSolver::pivot(int32_t slot, Symbol entering)
{
    // For s1 = 6 − 2x with x entering, the row becomes 0 = 6 − 2x − s1 and then x = 3 − 0.5·s1.
    // The row no longer contains x, so the final substitute skips it and rewrites only the other
    // rows and the objectives.
    Row& row = rows[size_t(slot)];
    const Symbol leaving = row.basic;
    rowSlots[leaving] = -1;
    addTerm(row, slot, leaving, -1.0);
    solveFor(row, entering);
    row.basic = entering;
    rowSlots[entering] = slot;
    substitute(entering, row);
}

// --- Adding constraints -----------------------------------------------------------------------------

ZBConstraintSolver::Row ZBConstraintSolver::createRow(const Term* terms, size_t count, double constant,
                                                    Relation relation, double strength, Tag& tag)
{
    Row row;
    row.entries.reserve(count + 2);
    row.constant = constant;
    for (const Term* term = terms; term != terms + count; ++term) {
        if (nearZero(term->coefficient))
            continue;
        // A variable that is basic is replaced by its row, so the new row is written in parameters
        // only, like the rows already present.
        const Symbol symbol = symbolOf(term->variable);
        if (const int32_t slot = slotOf(symbol); slot >= 0)
            addScaled(row, -1, rows[size_t(slot)], term->coefficient);
        else
            addTerm(row, -1, symbol, term->coefficient);
    }
    switch (relation) {
    case Relation::LessOrEqual:
    case Relation::GreaterOrEqual: {
        // "x − 100 ≤ 0" becomes x − 100 + s = 0, so x = 80 gives slack 20. If the constraint is
        // not required, an error is subtracted: x = 130 is then possible with error 30, costing 30
        // times the strength.
        const double coefficient = relation == Relation::LessOrEqual ? 1.0 : -1.0;
        tag.marker = newSymbol(Kind::Slack, kNoVariable);
        addTerm(row, -1, tag.marker, coefficient);
        if (strength < kRequired) {
            tag.other = newSymbol(Kind::Error, kNoVariable);
            addTerm(row, -1, tag.other, -coefficient);
            setCoefficient(objective, tag.other, strength);
        }
        break;
    }
    case Relation::Equal:
    default:
        if (strength < kRequired) {
            // The signs matter to suggestValue, which takes the marker as the positive error and
            // the other symbol as the negative one.
            tag.marker = newSymbol(Kind::Error, kNoVariable);
            tag.other = newSymbol(Kind::Error, kNoVariable);
            addTerm(row, -1, tag.marker, -1.0);
            addTerm(row, -1, tag.other, 1.0);
            setCoefficient(objective, tag.marker, strength);
            setCoefficient(objective, tag.other, strength);
        } else {
            tag.marker = newSymbol(Kind::Dummy, kNoVariable);
            addTerm(row, -1, tag.marker, 1.0);
        }
        break;
    }
    // A constant of at least 0 lets a symbol with a negative coefficient take it over as a value
    // that is not negative, which chooseSubject counts on.
    if (row.constant < 0.0)
        negate(row);
    return row;
}

// An unrestricted (external) symbol first; else a new slack or error symbol whose coefficient is
// negative, which can take the row's constant as its value.
ZBConstraintSolver::Symbol ZBConstraintSolver::chooseSubject(const Row& row, const Tag& tag) const
{
    for (const Entry& entry : row.entries)
        if (kinds[entry.symbol] == Kind::External)
            return entry.symbol;
    // A weak constraint always finds a subject here, as its two new symbols have opposite signs.
    // Only required constraints can end up without one.
    for (Symbol symbol : {tag.marker, tag.other})
        if (symbol != kNoSymbol && isPivotable(symbol) && row.coefficientOf(symbol) < 0.0)
            return symbol;
    return kNoSymbol;
}

ZBConstraintSolver::Result ZBConstraintSolver::addConstraintInternal(const Term* terms, size_t count,
                                                                  double constant, Relation relation,
                                                                  double strength, Tag& tag)
{
    Row row = createRow(terms, count, constant, relation, strength, tag);
    Symbol subject = chooseSubject(row, tag);
    if (subject == kNoSymbol &&
        std::all_of(row.entries.begin(), row.entries.end(),
                    [&](const Entry& entry) { return kinds[entry.symbol] == Kind::Dummy; })) {
        // Only required equations left: the constraint repeats them (constant 0) or contradicts them.
        if (!nearZero(row.constant))
            return Result::UnsatisfiableConstraint;
        subject = tag.marker;
    }
    if (subject == kNoSymbol) {
        if (!addWithArtificialVariable(row)) {
            optimize(objective);   // the search may have left the basis off the optimum
            return Result::UnsatisfiableConstraint;
        }
    } else {
        solveFor(row, subject);
        // For a new error symbol, no row holds it yet but the objective already carries its
        // weight, which has to be rewritten in parameters before the row goes in.
        substitute(subject, row);
        insertRow(std::move(row), subject);
    }
    optimize(objective);
    return Result::Ok;
}

// A row without a subject joins as the row of an artificial symbol, which the simplex then drives
// to 0. If it cannot, the constraint is unsatisfiable: its row is dropped and, since the
// artificial row never served as a pivot row, the other rows still say what they said before.
bool ZBConstraintSolver::addWithArtificialVariable(const Row& row)
{
    const Symbol art = newSymbol(Kind::Slack, kNoVariable);
    insertRow(Row(row), art);
    clear(artificial);
    // The artificial objective is the row itself, so its constant is the value of the artificial
    // symbol. With x = 100 required, adding x ≥ 150 gives 50 + slack: it cannot fall below 50, so
    // the constraint is refused.
    addScaled(artificial, row, 1.0);
    artificialActive = true;
    const bool optimal = optimize(artificial);
    const bool success = optimal && nearZero(artificial.constant);
    artificialActive = false;
    clear(artificial);

    if (const int32_t slot = slotOf(art); slot >= 0) {
        Row artRow = takeRow(slot);
        if (!success)
            return false;
        // Still basic at 0: another symbol of its row takes its place.
        Symbol entering = kNoSymbol;
        // The row's constant is 0 here, so the symbol taking over also gets the value 0, whatever
        // the sign of its coefficient.
        for (const Entry& entry : artRow.entries)
            if (isPivotable(entry.symbol)) {
                entering = entry.symbol;
                break;
            }
        if (entering == kNoSymbol)
            for (const Entry& entry : artRow.entries)
                if (kinds[entry.symbol] == Kind::External) {
                    entering = entry.symbol;
                    break;
                }
        if (entering == kNoSymbol)
            return true;   // only dummies, all 0: nothing new
        solveForPair(artRow, art, entering);
        substitute(entering, artRow);
        insertRow(std::move(artRow), entering);
    }
    // The artificial symbol is a parameter at 0: it leaves every row.
    forEachRowWith(art, [&](int32_t, Row& target, double) { removeSymbol(target, art); });
    columns[art].clear();
    // Pivots during the search may have put the artificial symbol into the real objective, where a
    // negative coefficient would let it enter the basis again.
    setCoefficient(objective, art, 0.0);
    return success;
}

// --- Simplex ----------------------------------------------------------------------------------------

bool ZBConstraintSolver::optimize(Objective& target)
{
    while (true) {
        const Symbol entering = firstNegative(target);
        if (entering == kNoSymbol)
            return true;
        int32_t bestSlot = -1;
        double bestRatio = std::numeric_limits<double>::infinity();
        Symbol bestBasic = kNoSymbol;
        forEachRowWith(entering, [&](int32_t slot, Row& row, double coefficient) {
            // The entering symbol grows from 0, and only restricted rows with a negative
            // coefficient limit it. For s1 = 10 − 2x and s2 = 6 − 3x the ratios are 5 and 2, so s2
            // leaves and x becomes 2; taking s1 would drive s2 to −9.
            if (coefficient >= 0.0 || !isRestricted(row.basic))
                return;
            const double ratio = -row.constant / coefficient;
            if (ratio < bestRatio || (ratio == bestRatio && row.basic < bestBasic)) {
                bestRatio = ratio;
                bestSlot = slot;
                bestBasic = row.basic;
            }
        });
        if (bestSlot < 0)
            return false;   // unbounded: cannot happen with an objective of non-negative weights
        // Done after the visit has ended, because pivot changes rows and columns and starts a
        // visit of its own.
        pivot(bestSlot, entering);
    }
}

bool ZBConstraintSolver::dualOptimize()
{
    bool ok = true;
    while (!infeasible.empty()) {
        // The queue is only a list of candidates: a symbol may since have left the basis or been
        // repaired by an earlier pivot, so both are checked again. Pivots may add further entries
        // while the loop runs.
        const Symbol leaving = infeasible.back();
        infeasible.pop_back();
        const int32_t slot = slotOf(leaving);
        if (slot < 0)
            continue;
        const Row& row = rows[size_t(slot)];
        if (!(row.constant < 0.0) || nearZero(row.constant))
            continue;
        Symbol entering = kNoSymbol;
        double bestRatio = std::numeric_limits<double>::infinity();
        for (const Entry& entry : row.entries) {
            if (entry.coefficient <= 0.0 || kinds[entry.symbol] == Kind::Dummy)
                continue;
            // The smallest ratio keeps the objective coefficients from turning negative. For s =
            // −6 + a + 2b with objective 5a + 4b the ratios are 5 and 2, so b enters and a is left
            // with 5 − 2 = 3. On a tie the older symbol stays chosen.
            const double ratio = objective.coefficients[entry.symbol] / entry.coefficient;
            if (ratio < bestRatio) {
                bestRatio = ratio;
                entering = entry.symbol;
            }
        }
        if (entering == kNoSymbol) {
            ok = false;   // cannot happen while the required constraints hold
            continue;
        }
        pivot(slot, entering);
    }
    return ok;
}

// --- Text -------------------------------------------------------------------------------------------

std::string ZBConstraintSolver::symbolText(Symbol symbol) const
{
    // The letter tells the kind of symbol and the number its age; only external symbols have a
    // variable whose name can be shown.
    switch (kinds[symbol]) {
    case Kind::External:
        return "v" + std::to_string(symbol) + "[" + variables[size_t(symbolVariables[symbol])].name + "]";
    case Kind::Slack:
        return "s" + std::to_string(symbol);
    case Kind::Error:
        return "e" + std::to_string(symbol);
    case Kind::Dummy:
        break;
    }
    return "d" + std::to_string(symbol);
}

std::string ZBConstraintSolver::rowText(const Row& row) const
{
    std::string text = numberText(row.constant);
    for (const Entry& entry : row.entries)
        text += " + " + numberText(entry.coefficient) + " * " + symbolText(entry.symbol);
    return text;
}

std::string ZBConstraintSolver::dump() const
{
    std::string text = "Objective\n---------\n" + numberText(objective.constant);
    for (Symbol symbol = 0; symbol < objective.coefficients.size(); ++symbol)
        if (objective.coefficients[symbol] != 0.0)
            text += " + " + numberText(objective.coefficients[symbol]) + " * " + symbolText(symbol);
    text += "\n\nTableau\n-------\n";
    // Free slots stay in rows with no basic symbol and are skipped.
    for (const Row& row : rows)
        if (row.basic != kNoSymbol)
            text += symbolText(row.basic) + " | " + rowText(row) + "\n";
    text += "\nInfeasible\n----------\n";
    for (Symbol symbol : infeasible)
        text += symbolText(symbol) + "\n";
    text += "\nVariables\n---------\n";
    // These are the values of the last updateVariables and can lag behind the tableau printed
    // above.
    for (const VariableData& variable : variables)
        text += variable.name + " = " + numberText(variable.value) + "\n";
    text += "\nEdit variables\n--------------\n";
    for (const Edit& edit : edits)
        text += variables[size_t(edit.variable)].name + " (strength " + numberText(edit.strength) +
                ") = " + numberText(edit.value) + "\n";
    text += "\nConstraints\n-----------\n";
    // Printed as they were added, with everything on the left side, for example "1 * w + -100 <= 0
    // | strength 100".
    for (const Constraint& constraint : getConstraints()) {
        std::string line;
        for (const Term& term : constraint.expression.terms)
            line += (line.empty() ? "" : " + ") + numberText(term.coefficient) + " * " +
                    variables[size_t(term.variable)].name;
        line += (line.empty() ? "" : " + ") + numberText(constraint.expression.constant);
        text += line + " " + relationText(constraint.relation) + " 0 | strength " +
                numberText(constraint.strength) + "\n";
    }
    return text + "\n";
}
