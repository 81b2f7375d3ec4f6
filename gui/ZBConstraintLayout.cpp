/*
 * Turns a tree of draw nodes into linear equations for a constraint solver and writes the solved
 * rectangles back into the nodes. buildTree walks the visible nodes and adds each one's own
 * equations and stack rules; addConstraint adds single rules between nodes. After that layout()
 * can run repeatedly: it works out intrinsic sizes from the leaves up, suggests them and the
 * root's rectangle to the solver, solves, and applies the values. Variables, contexts and built
 * nodes are shared by both phases and keyed by node address or identifier, so reset() belongs
 * before building another tree. A refused rule is logged and skipped.
 */
#include "gui/ZBConstraintLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "common/ZBLayoutKeywords.h"
#include "common/ZBLogging.h"
#include "common/ZBVocabulary.h"
#include "gui/ZBDrawNode.h"

namespace {

using Expression = ZBConstraintSolver::Expression;
using Relation = ZBConstraintSolver::Relation;

// Used for the geometry and stack rules. Rules that may give way take their strength from a node's
// priority instead.
constexpr double kRequired = ZBConstraintSolver::kRequired;
// The root's position and every intrinsic size follow their suggestions all but absolutely; the
// root's size gives way to what its content must have.
constexpr double kStrongEdit = 0.99 * ZBConstraintSolver::kRequired;
constexpr double kRootSizeEdit = 10000.0;

// Indexed by slot minus kIntrinsicWidthSlot, so width comes first.
const char* const kIntrinsicNames[2] = {"IntrinsicWidth", "IntrinsicHeight"};

// Kinds of problems that are logged once per node.
enum Problem : int32_t { ProblemNotLaidOut = 1, ProblemBadSuggestion = 2, ProblemNotFinite = 3 };

// The four attributes a stack works on along its axis.
struct AxisAttributes {
    // Edges, size and middle in one direction, which lets the stack code be written once for both
    // axes.
    int32_t lead, trail, size, centre;
};

AxisAttributes axisAttributes(int32_t axis)
{
    if (axis == ZBStackAxisHorizontal)
        return {ZBLayoutAttributeLeading, ZBLayoutAttributeTrailing, ZBLayoutAttributeWidth, ZBLayoutAttributeCenterX};
    return {ZBLayoutAttributeTop, ZBLayoutAttributeBottom, ZBLayoutAttributeHeight, ZBLayoutAttributeCenterY};
}

// Names a node for the log by the best text at hand: its own name, else the name of its action
// when the control id is a valid one and the deck is not -2, else whether it has a parent. The
// script identifier follows in brackets, even when empty.
std::string describeNode(const ZBDrawNode* node)
{
    if (!node)
        return "(no node)";
    std::string text;
    if (!node->name.isEmpty())
        text = node->name.toStdString();
    else if (node->deck != -2 && node->controlId > kZBActionNone && node->controlId < kZBActionCount)
        text = getActionName(node->controlId);
    else
        text = node->parent ? "unnamed node" : "root";
    return "'" + text + "' (" + node->scriptId + ")";
}

const char* relationText(Relation relation)
{
    switch (relation) {
    case Relation::LessOrEqual:
        return "<=";
    case Relation::GreaterOrEqual:
        return ">=";
    case Relation::Equal:
        break;
    }
    return "=";
}

// The second test catches values that fit a double but not the float stored in the node: 1e39 is
// finite as a double and beyond the largest float, about 3.4e38.
bool isFinite(double value)
{
    return std::isfinite(value) && std::isfinite(float(value));
}

} // namespace

// The table is indexed by the attribute's value, so its order must follow the enumeration. These
// texts also become part of the variable names in lookUp. A value out of range gives "None".
const char* ZBConstraintLayout::attributeName(int32_t attribute)
{
    static const char* const names[ZBLayoutAttributeCount] = {
        "None", "Width", "Height", "CenterX", "CenterY", "Leading", "Trailing", "Top", "Bottom",
        "FirstBaseline", "LastBaseline"};
    return attribute >= 0 && attribute < ZBLayoutAttributeCount ? names[attribute] : "None";
}

ZBConstraintLayout::ZBConstraintLayout()
{
    variableTable.max_load_factor(1.0f);
    variableTable.rehash(8);
    // As long as the name array in lookUp, so assigning a name there needs no new allocation.
    nameBuffer.reserve(96);
}

ZBConstraintLayout::~ZBConstraintLayout() = default;

// Forgets the whole build. Solver and variable tables have to go together, because the tables hold
// variable numbers handed out by the solver. Emptying loggedProblems lets each problem be reported
// again for the next build.
void ZBConstraintLayout::reset()
{
    solver.reset();
    clearVariables();
    rootNode = nullptr;
    builtNodes.clear();
    loggedProblems.clear();
}

// The three containers are cleared as one: contexts points into the entries of variableTable, and
// nodeVariables repeats its variable numbers.
void ZBConstraintLayout::clearVariables()
{
    variableTable.clear();
    contexts.clear();
    nodeVariables.clear();
}

// --- Variables --------------------------------------------------------------------------------------

ZBConstraintLayout::Variable ZBConstraintLayout::variableOf(ZBDrawNode* node, int32_t slot, bool create)
{
    if (!node)
        return ZBConstraintSolver::kNoVariable;
    // First level of the lookup: a small array per node address, with one place per attribute or
    // intrinsic size. It saves formatting and hashing a name on each access during layout.
    auto cached = nodeVariables.find(node);
    if (cached != nodeVariables.end() && cached->second[size_t(slot)] != ZBConstraintSolver::kNoVariable)
        return cached->second[size_t(slot)];
    const Variable variable = lookUp(node, slot, create);
    // A failed lookup is not remembered, so a later call with create set can still make the
    // variable. The iterator found above stays valid, since lookUp does not touch nodeVariables.
    if (variable != ZBConstraintSolver::kNoVariable) {
        if (cached == nodeVariables.end()) {
            NodeVariables none;
            none.fill(ZBConstraintSolver::kNoVariable);
            cached = nodeVariables.emplace(node, none).first;
        }
        cached->second[size_t(slot)] = variable;
    }
    return variable;
}

// Second level: finds the variable by its text name, or makes it when create is set. An identifier
// "play" with the width slot gives "play__Width". A node without an identifier uses its address
// behind an "@", which keeps it apart from other such nodes.
ZBConstraintLayout::Variable ZBConstraintLayout::lookUp(ZBDrawNode* node, int32_t slot, bool create)
{
    const char* attributeText = slot < kIntrinsicWidthSlot ? attributeName(slot)
                                                           : kIntrinsicNames[slot - kIntrinsicWidthSlot];
    // Nodes share the variables of their identifier; a node without one gets its own.
    char name[96];
    if (node->scriptId[0])
        std::snprintf(name, sizeof name, "%s__%s", node->scriptId, attributeText);
    else
        std::snprintf(name, sizeof name, "@%p__%s", static_cast<void*>(node), attributeText);
    nameBuffer.assign(name);
    auto found = variableTable.find(nameBuffer);
    if (found != variableTable.end())
        return found->second.variable;
    // Lets getValue read an attribute without adding a variable to the solver as a side effect.
    if (!create)
        return ZBConstraintSolver::kNoVariable;
    const Variable variable = solver.addVariable(nameBuffer);
    // The context has no attribute for intrinsic sizes, so they are recorded with 0, the value of
    // "None". For a shared identifier the context names the node that came first.
    const int32_t contextAttribute = slot < kIntrinsicWidthSlot ? slot : 0;
    auto placed = variableTable.emplace(nameBuffer, TableEntry{variable, {node, contextAttribute}}).first;
    // Indexed by the variable number itself; numbers skipped over by the resize hold null, which
    // getContext passes on.
    if (contexts.size() <= size_t(variable))
        contexts.resize(size_t(variable) + 1, nullptr);
    contexts[size_t(variable)] = &placed->second.context;
    return variable;
}

// Makes the variable on first use, so a rule may mention a node before that node's own equations
// are added. The stack rules rely on this, as they run before buildTree goes down to the children.
ZBConstraintLayout::Variable ZBConstraintLayout::getVariable(ZBDrawNode* node, int32_t attribute)
{
    if (attribute <= ZBLayoutAttributeNone || attribute >= ZBLayoutAttributeCount)
        return ZBConstraintSolver::kNoVariable;
    return variableOf(node, attribute, true);
}

ZBConstraintLayout::Variable ZBConstraintLayout::getIntrinsicVariable(ZBDrawNode* node, int32_t axis)
{
    // Axis 0 is the width; any other value selects the height.
    return variableOf(node, kIntrinsicWidthSlot + (axis == 0 ? 0 : 1), true);
}

const ZBConstraintDataContext* ZBConstraintLayout::getContext(Variable variable) const
{
    return variable >= 0 && size_t(variable) < contexts.size() ? contexts[size_t(variable)] : nullptr;
}

// Reads the value the solver holds at present. An attribute that is no real one gives 0.
double ZBConstraintLayout::getValue(ZBDrawNode* node, int32_t attribute)
{
    if (attribute <= ZBLayoutAttributeNone || attribute >= ZBLayoutAttributeCount)
        return 0.0;
    return solver.getValue(variableOf(node, attribute, false));
}

// --- Constraints ------------------------------------------------------------------------------------

void ZBConstraintLayout::addRule(Expression expression, Relation relation, double strength, ZBDrawNode* first,
                                 ZBDrawNode* second, const char* what)
{
    // The solver's answer decides: a rule it does not accept is logged with its kind, its nodes
    // and the reason, and the build goes on without it. The caller gets no result, so the log is
    // the only sign.
    const ZBConstraintSolver::Result result =
        solver.addConstraint(solver.makeConstraint(std::move(expression), relation, strength));
    if (result == ZBConstraintSolver::Result::Ok)
        return;
    std::string nodes = describeNode(first);
    // A rule within one node names that node once.
    if (second && second != first)
        nodes += " and " + describeNode(second);
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "constraint layout: %s of %s left out: %s", what,
                                  nodes.c_str(), ZBConstraintSolver::describe(result));
}

// Adds first = multiplier x second + constant, or the same with <= or >=. The solver wants
// everything on one side, so the terms become first - multiplier x second - constant, compared
// with zero. With multiplier 0.5, constant 10 and a second value of 200, the first comes to 110.
// An invalid first attribute adds nothing.
void ZBConstraintLayout::addConstraint(ZBDrawNode* first, int32_t firstAttribute, int32_t relation,
                                       ZBDrawNode* second, int32_t secondAttribute, float multiplier,
                                       float constant, int32_t priority)
{
    const Variable firstVariable = getVariable(first, firstAttribute);
    if (firstVariable == ZBConstraintSolver::kNoVariable)
        return;
    Expression expression;
    expression.terms.push_back({firstVariable, 1.0});
    const Variable secondVariable = second ? getVariable(second, secondAttribute) : ZBConstraintSolver::kNoVariable;
    // Without a second node, or with no valid attribute on it, the rule compares the first
    // attribute with the constant alone and the multiplier is ignored. Clearing second also keeps
    // that node out of the log text.
    if (secondVariable != ZBConstraintSolver::kNoVariable)
        expression.terms.push_back({secondVariable, -double(multiplier)});
    else
        second = nullptr;
    expression.constant = -double(constant);
    // Any relation other than the two inequalities counts as equality.
    const Relation solverRelation = relation == ZBLayoutRelationLessOrEqual      ? Relation::LessOrEqual
                                    : relation == ZBLayoutRelationGreaterOrEqual ? Relation::GreaterOrEqual
                                                                                 : Relation::Equal;
    char what[160];
    if (second)
        std::snprintf(what, sizeof what, "constraint %s %s %g x %s + %g", attributeName(firstAttribute),
                      relationText(solverRelation), double(multiplier), attributeName(secondAttribute),
                      double(constant));
    else
        std::snprintf(what, sizeof what, "constraint %s %s %g", attributeName(firstAttribute),
                      relationText(solverRelation), double(constant));
    addRule(std::move(expression), solverRelation, ZBConstraintSolver::strengthForPriority(priority), first, second, what);
}

// Makes a variable one that layout() can steer by suggesting values. If the solver refuses, the
// rest of the build continues.
void ZBConstraintLayout::addEdit(Variable variable, double strength, ZBDrawNode* node)
{
    const ZBConstraintSolver::Result result = solver.addEditVariable(variable, strength);
    if (result == ZBConstraintSolver::Result::Ok)
        return;
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "constraint layout: edit variable %s of %s left out: %s",
                                  solver.getName(variable).c_str(), describeNode(node).c_str(),
                                  ZBConstraintSolver::describe(result));
}

// Adds equations for this node and, recursively, its visible children. A hidden child is left out
// with its whole subtree, so showing it later takes a new build before it can be placed. The root
// is remembered for the layout() call without arguments.
void ZBConstraintLayout::buildTree(ZBDrawNode* root, bool isRoot)
{
    if (!root)
        return;
    if (isRoot)
        rootNode = root;
    builtNodes.insert(root);
    addNodeEquations(root, isRoot);
    addStackConstraints(root);
    for (ZBDrawNode* child : root->children)
        if (child->visible)
            buildTree(child, false);
}

// Ties the ten attributes of one node together, so that fixing any two independent ones along an
// axis fixes the others. Then links its size to the intrinsic size and registers the variables
// that layout() will suggest values for.
void ZBConstraintLayout::addNodeEquations(ZBDrawNode* node, bool isRoot)
{
    const Variable leading = getVariable(node, ZBLayoutAttributeLeading);
    const Variable trailing = getVariable(node, ZBLayoutAttributeTrailing);
    const Variable top = getVariable(node, ZBLayoutAttributeTop);
    const Variable bottom = getVariable(node, ZBLayoutAttributeBottom);
    const Variable width = getVariable(node, ZBLayoutAttributeWidth);
    const Variable height = getVariable(node, ZBLayoutAttributeHeight);
    const Variable centerX = getVariable(node, ZBLayoutAttributeCenterX);
    const Variable centerY = getVariable(node, ZBLayoutAttributeCenterY);
    const Variable firstBaseline = getVariable(node, ZBLayoutAttributeFirstBaseline);
    const Variable lastBaseline = getVariable(node, ZBLayoutAttributeLastBaseline);
    const Variable intrinsicWidth = getIntrinsicVariable(node, 0);
    const Variable intrinsicHeight = getIntrinsicVariable(node, 1);

    // Each row reads as: sum of the terms plus constant, compared with zero.
    auto rule = [&](std::initializer_list<ZBConstraintSolver::Term> terms, double constant, Relation relation,
                    double strength) {
        Expression expression;
        expression.terms.assign(terms);
        expression.constant = constant;
        addRule(std::move(expression), relation, strength, node, nullptr, "node equation");
    };
    // With leading 10 and width 30, these two give trailing 40 and centre 25. The next two do the
    // same from top to bottom.
    rule({{trailing, 1.0}, {leading, -1.0}, {width, -1.0}}, 0.0, Relation::Equal, kRequired);
    rule({{centerX, 1.0}, {leading, -1.0}, {width, -0.5}}, 0.0, Relation::Equal, kRequired);
    rule({{bottom, 1.0}, {top, -1.0}, {height, -1.0}}, 0.0, Relation::Equal, kRequired);
    rule({{centerY, 1.0}, {top, -1.0}, {height, -0.5}}, 0.0, Relation::Equal, kRequired);
    // The constant -1 makes this width >= 1, so no solved node collapses to nothing or turns
    // inside out.
    rule({{width, 1.0}}, -1.0, Relation::GreaterOrEqual, kRequired);
    rule({{height, 1.0}}, -1.0, Relation::GreaterOrEqual, kRequired);
    // Both baselines equal the vertical centre, so aligning by baseline gives the same place as
    // aligning by centre.
    rule({{firstBaseline, 1.0}, {centerY, -1.0}}, 0.0, Relation::Equal, kRequired);
    rule({{lastBaseline, 1.0}, {centerY, -1.0}}, 0.0, Relation::Equal, kRequired);
    const auto strength = ZBConstraintSolver::strengthForPriority;
    // Two opposing rules hold the width at the intrinsic width: this one resists shrinking below
    // it, the next resists growing beyond it. Each has its own priority, which lets a node be easy
    // to stretch yet hard to squeeze, or the reverse. The height works alike.
    rule({{width, 1.0}, {intrinsicWidth, -1.0}}, 0.0, Relation::GreaterOrEqual, strength(node->compressionPriorityH));
    rule({{width, 1.0}, {intrinsicWidth, -1.0}}, 0.0, Relation::LessOrEqual, strength(node->huggingPriorityH));
    rule({{height, 1.0}, {intrinsicHeight, -1.0}}, 0.0, Relation::GreaterOrEqual,
         strength(node->compressionPriorityV));
    rule({{height, 1.0}, {intrinsicHeight, -1.0}}, 0.0, Relation::LessOrEqual, strength(node->huggingPriorityV));

    // Only the root gets its rectangle from outside. The other nodes are placed by the rules that
    // connect them to it, and contribute just their intrinsic sizes.
    if (isRoot) {
        addEdit(width, kRootSizeEdit, node);
        addEdit(height, kRootSizeEdit, node);
        addEdit(leading, kStrongEdit, node);
        addEdit(top, kStrongEdit, node);
    }
    addEdit(intrinsicWidth, kStrongEdit, node);
    addEdit(intrinsicHeight, kStrongEdit, node);
}

// The gap between q and p equals the gap between p and c (first: the lead, second: the trail).
void ZBConstraintLayout::addEqualGap(ZBDrawNode* q, ZBDrawNode* p, ZBDrawNode* c, int32_t firstAttribute,
                                     int32_t secondAttribute)
{
    // p.lead − q.trail = c.lead − p.trail
    Expression expression;
    // All terms moved to the left side. With q ending at 10 and p from 20 to 40, c must start at
    // 20 - 10 + 40 = 50, which leaves a gap of 10 on both sides of p.
    expression.terms = {{getVariable(p, firstAttribute), 1.0},
                        {getVariable(q, secondAttribute), -1.0},
                        {getVariable(c, firstAttribute), -1.0},
                        {getVariable(p, secondAttribute), 1.0}};
    addRule(std::move(expression), Relation::Equal, kRequired, p, c, "stack gap");
}

// Adds the rules by which a stack arranges its visible children: order and size along the axis,
// then alignment across it. A node without a stack axis gets none, and its children depend on
// explicit constraints. The rules are fixed when built, so a change of axis, spacing, distribution
// or alignment shows only after another build.
void ZBConstraintLayout::addStackConstraints(ZBDrawNode* stack)
{
    const int32_t axis = stack->stackAxis;
    if (axis != ZBStackAxisHorizontal && axis != ZBStackAxisVertical)
        return;
    const AxisAttributes attributes = axisAttributes(axis);
    // A spacing that is not finite counts as 0, as it does in computeIntrinsicSizes; the two must
    // agree, or the room asked for would differ from the room used.
    const double spacing = std::isfinite(stack->stackSpacing) ? double(stack->stackSpacing) : 0.0;

    // Two-node rule a.first = b.second × multiplier + constant (or ≥).
    auto tie = [&](ZBDrawNode* a, int32_t first, ZBDrawNode* b, int32_t second, double multiplier, double constant,
                   Relation relation, const char* what) {
        // For a leading edge tied to the previous trailing edge with multiplier 1 and constant 8,
        // a trail at 50 puts the lead at 58.
        Expression expression;
        expression.terms = {{getVariable(a, first), 1.0}, {getVariable(b, second), -multiplier}};
        expression.constant = -constant;
        addRule(std::move(expression), relation, kRequired, a, b, what);
    };

    // The first and last visible children take the lead and trail rules: hidden children have no
    // variables to hold on to.
    ZBDrawNode* lastVisible = nullptr;
    for (ZBDrawNode* child : stack->children)
        if (child->visible)
            lastVisible = child;
    ZBDrawNode* first = nullptr;      // F
    ZBDrawNode* previous = nullptr;   // P
    ZBDrawNode* beforePrevious = nullptr;   // Q
    // previous and beforePrevious form a window over the last two visible children; hidden ones
    // are skipped before the window moves, so they leave no gap behind.
    for (ZBDrawNode* child : stack->children) {
        if (!child->visible)
            continue;
        if (previous) {
            switch (stack->stackDistribution) {
            case ZBStackDistributionFillEqually:
                // Each size is tied to the first child's, and the edge rules do the rest: three
                // children in 230 with spacing 10 get (230 - 20) / 3 = 70 each.
                tie(child, attributes.size, first, attributes.size, 1.0, 0.0, Relation::Equal, "stack size");
                tie(child, attributes.lead, previous, attributes.trail, 1.0, spacing, Relation::Equal, "stack order");
                break;
            case ZBStackDistributionFillProportionally: {
                const bool horizontal = axis == ZBStackAxisHorizontal;
                // The ratio is taken from the intrinsic sizes at the time of building and becomes
                // a fixed factor in the rule: 40 for the first child and 100 for this one give
                // 2.5. Later changes to those sizes do not alter it.
                const double firstSize = horizontal ? first->intrinsicWidth : first->intrinsicHeight;
                const double childSize = horizontal ? child->intrinsicWidth : child->intrinsicHeight;
                // A first child of no size gives no proportion to follow.
                double ratio = firstSize != 0.0 ? childSize / firstSize : 1.0;
                // Covers intrinsic sizes that are infinite or not a number; the child is then as
                // large as the first.
                if (!std::isfinite(ratio))
                    ratio = 1.0;
                tie(child, attributes.size, first, attributes.size, ratio, 0.0, Relation::Equal, "stack size");
                tie(child, attributes.lead, previous, attributes.trail, 1.0, spacing, Relation::Equal, "stack order");
                break;
            }
            case ZBStackDistributionEqualSpacing:
                // The first equal gap needs three children; with two, the lead and trail rules
                // alone decide it.
                if (beforePrevious)
                    addEqualGap(beforePrevious, previous, child, attributes.lead, attributes.trail);
                // The stack's own spacing plays no part here, since the gap follows from the room
                // left over. This rule only keeps a child from starting before the previous one
                // ends.
                tie(child, attributes.lead, previous, attributes.trail, 1.0, 0.0, Relation::GreaterOrEqual,
                    "stack order");
                break;
            case ZBStackDistributionEqualCentering:
                if (beforePrevious) {
                    Expression expression;   // P.centre − Q.centre = C.centre − P.centre
                    // The equation rearranged to 2 x P - Q - C = 0: centres at 10 and 50 put the
                    // next one at 90.
                    expression.terms = {{getVariable(previous, attributes.centre), 2.0},
                                        {getVariable(beforePrevious, attributes.centre), -1.0},
                                        {getVariable(child, attributes.centre), -1.0}};
                    addRule(std::move(expression), Relation::Equal, kRequired, previous, child, "stack centring");
                }
                tie(child, attributes.lead, previous, attributes.trail, 1.0, 0.0, Relation::GreaterOrEqual,
                    "stack order");
                break;
            // An unknown distribution is treated as Fill: children follow each other at the given
            // spacing, and their priorities settle who stretches or shrinks.
            case ZBStackDistributionFill:
            default:
                tie(child, attributes.lead, previous, attributes.trail, 1.0, spacing, Relation::Equal, "stack order");
                break;
            }
        } else {
            first = child;
            // Needed so that the chain of children hangs on the stack; the later ones only refer
            // to their predecessor.
            tie(child, attributes.lead, stack, attributes.lead, 1.0, 0.0, Relation::Equal, "stack lead");
        }
        // Kept apart from the test for the first child because a lone visible child is both, and
        // then has to fill the stack from edge to edge.
        if (child == lastVisible)
            tie(child, attributes.trail, stack, attributes.trail, 1.0, 0.0, Relation::Equal, "stack trail");

        const bool horizontal = axis == ZBStackAxisHorizontal;
        auto align = [&](int32_t attribute) {
            tie(child, attribute, stack, attribute, 1.0, 0.0, Relation::Equal, "stack alignment");
        };
        // Alignment works across the axis. Top, Bottom and the baselines act only in a horizontal
        // stack, Leading and Trailing only in a vertical one; in the other direction they add no
        // rule.
        switch (stack->stackAlignment) {
        case ZBStackAlignmentFill:
            // Start and size suffice; the far edge follows from the node's own equations.
            align(horizontal ? ZBLayoutAttributeTop : ZBLayoutAttributeLeading);
            align(horizontal ? ZBLayoutAttributeHeight : ZBLayoutAttributeWidth);
            break;
        case ZBStackAlignmentCenter:
            align(horizontal ? ZBLayoutAttributeCenterY : ZBLayoutAttributeCenterX);
            break;
        case ZBStackAlignmentTop:
            if (horizontal)
                align(ZBLayoutAttributeTop);
            break;
        case ZBStackAlignmentBottom:
            if (horizontal)
                align(ZBLayoutAttributeBottom);
            break;
        case ZBStackAlignmentFirstBaseline:
            if (horizontal)
                align(ZBLayoutAttributeFirstBaseline);
            break;
        case ZBStackAlignmentLastBaseline:
            if (horizontal)
                align(ZBLayoutAttributeLastBaseline);
            break;
        case ZBStackAlignmentLeading:
            if (!horizontal)
                align(ZBLayoutAttributeLeading);
            break;
        case ZBStackAlignmentTrailing:
            if (!horizontal)
                align(ZBLayoutAttributeTrailing);
            break;
        default:
            break;
        }
        beforePrevious = previous;
        previous = child;
    }
}

// --- Laying out -------------------------------------------------------------------------------------

void ZBConstraintLayout::layout()
{
    if (rootNode)
        layout(rootNode, false, false);
}

// The order is fixed: intrinsic sizes must be known before they are suggested, and the solver must
// take in the suggestions before applyLayout reads values. No rule is added here, so running it
// again after sizes change costs no rebuild.
void ZBConstraintLayout::layout(ZBDrawNode* root, bool dump, bool dumpSolver)
{
    if (!root)
        return;
    computeIntrinsicSizes(root);
    suggestSizes(root, true);
    solver.updateVariables();
    applyLayout(root);
    if (dump) {
        if (dumpSolver)
            std::printf("----------------------\n%s", solver.dump().c_str());
        std::printf("----------------------\n");
        dumpNode(root);
    }
}

// Children first: a node with children asks for the room its visible children ask for, side by
// side along a horizontal stack, one above the other otherwise, with the spacing between them.
void ZBConstraintLayout::computeIntrinsicSizes(ZBDrawNode* node)
{
    // A leaf keeps the intrinsic size it already has; this is where the recursion gets its input.
    if (node->children.empty())
        return;
    const bool horizontal = node->stackAxis == ZBStackAxisHorizontal;
    const double spacing = std::isfinite(node->stackSpacing) ? double(node->stackSpacing) : 0.0;
    double along = 0.0, across = 0.0;
    int32_t visibleCount = 0;
    // Sizes add up along the axis and the largest counts across it. Children of 40 x 20 and 60 x
    // 30 in a horizontal stack with spacing 5 ask for 105 x 30.
    for (ZBDrawNode* child : node->children) {
        if (!child->visible)
            continue;
        computeIntrinsicSizes(child);
        const double childAlong = horizontal ? child->intrinsicWidth : child->intrinsicHeight;
        const double childAcross = horizontal ? child->intrinsicHeight : child->intrinsicWidth;
        // Spacing only between visible children, as the stack rules place them.
        along += (visibleCount > 0 ? spacing : 0.0) + childAlong;
        across = std::max(across, childAcross);
        ++visibleCount;
    }
    // Overwrites whatever the node held before. If all its children are hidden, it asks for 0 x 0.
    node->intrinsicWidth = float(horizontal ? along : across);
    node->intrinsicHeight = float(horizontal ? across : along);
}

void ZBConstraintLayout::suggest(Variable variable, double value, ZBDrawNode* node)
{
    if (!solver.hasEditVariable(variable))
        return;   // a node shared by its identifier whose edit variable another took: nothing to say
    if (!std::isfinite(value)) {
        logOnce(node, ProblemBadSuggestion, "constraint layout: %s has a size or place that is not a number: "
                "not suggested", describeNode(node).c_str());
        // The variable gets no new value in this pass, which keeps infinities and NaN out of the
        // solver.
        return;
    }
    solver.suggestValue(variable, value);
}

// Hands the solver this pass's input, walking the visible nodes. A node hidden since the build is
// skipped here and in applyLayout, though its equations remain in the solver.
void ZBConstraintLayout::suggestSizes(ZBDrawNode* node, bool isRoot)
{
    if (!isLaidOut(node)) {
        // Shown after the layout was built: it has no equations and keeps its place.
        logOnce(node, ProblemNotLaidOut, "constraint layout: %s was hidden when the layout was built: it keeps "
                "its place", describeNode(node).c_str());
        // Its subtree is skipped too, as buildTree did not enter it either.
        return;
    }
    if (isRoot) {
        // These are wishes rather than demands: the solved size can differ from the suggested one,
        // and applyLayout writes the solved values to the root as well.
        suggest(getVariable(node, ZBLayoutAttributeWidth), node->width, node);
        suggest(getVariable(node, ZBLayoutAttributeHeight), node->height, node);
        suggest(getVariable(node, ZBLayoutAttributeLeading), node->x, node);
        suggest(getVariable(node, ZBLayoutAttributeTop), node->y, node);
    }
    suggest(getIntrinsicVariable(node, 0), node->intrinsicWidth, node);
    suggest(getIntrinsicVariable(node, 1), node->intrinsicHeight, node);
    for (ZBDrawNode* child : node->children)
        if (child->visible)
            suggestSizes(child, false);
}

// Copies the solved rectangles into the nodes, parent before children, for the same nodes that
// suggestSizes reached.
void ZBConstraintLayout::applyLayout(ZBDrawNode* node)
{
    if (!isLaidOut(node))
        return;
    const double leading = getValue(node, ZBLayoutAttributeLeading);
    const double top = getValue(node, ZBLayoutAttributeTop);
    const double width = getValue(node, ZBLayoutAttributeWidth);
    const double height = getValue(node, ZBLayoutAttributeHeight);
    // All four values or none: a partly applied rectangle would mix the new place with the old
    // size. The children are still visited, since their own values may be usable.
    if (isFinite(leading) && isFinite(top) && isFinite(width) && isFinite(height)) {
        // Written as solved, without subtracting the parent's position: the rules link edges of
        // different nodes directly, so the whole tree shares the root's coordinates.
        node->setX(float(leading));
        node->setY(float(top));
        node->setMinimumSize(float(width), float(height));
    } else {
        logOnce(node, ProblemNotFinite, "constraint layout: %s came out at a place that is not a finite number: it "
                "keeps its place", describeNode(node).c_str());
    }
    for (ZBDrawNode* child : node->children)
        if (child->visible)
            applyLayout(child);
}

void ZBConstraintLayout::logOnce(ZBDrawNode* node, int32_t kind, const char* format, ...)
{
    // The shift frees the two lowest bits for the kind, which is why kinds run from 1 to 3; a kind
    // of 4 or more would spill into the address part.
    const uint64_t key = (uint64_t(reinterpret_cast<uintptr_t>(node)) << 2) ^ uint64_t(kind);
    // insert reports whether the key was new, so a problem that recurs in each layout pass is
    // written once until reset().
    if (!loggedProblems.insert(key).second)
        return;
    va_list arguments;
    va_start(arguments, format);
    ZBLogging::getInstance()->logV(nullptr, 0, nullptr, format, arguments);
    va_end(arguments);
}

// --- Node dump --------------------------------------------------------------------------------------

std::string ZBConstraintLayout::formatNodeDump(ZBDrawNode* root)
{
    std::string text = "uniqueName H(leading..trailing); V(top..bottom); S(width x height); IS(iwidth x iheight) | "
                       "C(centerX, Y); B(baselineFirst, Last); pContentHugging, pCompressionResistance; \n";
    // Without a root the result is just the heading and a line break.
    if (root)
        appendNodeLines(text, root, 0);
    return text + "\n";
}

// One line per visible node, indented four spaces per level, with children below their parent.
// Solved values are read through getValue, so dumping makes no variables, while intrinsic sizes
// and priorities come straight from the node.
void ZBConstraintLayout::appendNodeLines(std::string& text, ZBDrawNode* node, int32_t depth)
{
    const std::string indent(size_t(depth) * 4, ' ');
    auto value = [&](int32_t attribute) { return getValue(node, attribute); };
    char line[512];
    // snprintf cuts an overlong line at the buffer's end, so deep indentation costs the tail of
    // the line and possibly its line break.
    std::snprintf(line, sizeof line,
                  "%s %s H(%.1f..%.1f); V(%.1f..%.1f); S(%.1f x %.1f); IS(%.1f x %.1f) | C(%.1f, %.1f); "
                  "B(%.1f, %.1f); pCH_H/V=%d/%d, pCR_H/V=%d/%d; \n",
                  indent.c_str(), node->scriptId, value(ZBLayoutAttributeLeading), value(ZBLayoutAttributeTrailing),
                  value(ZBLayoutAttributeTop), value(ZBLayoutAttributeBottom), value(ZBLayoutAttributeWidth),
                  value(ZBLayoutAttributeHeight), double(node->intrinsicWidth), double(node->intrinsicHeight),
                  value(ZBLayoutAttributeCenterX), value(ZBLayoutAttributeCenterY),
                  value(ZBLayoutAttributeFirstBaseline), value(ZBLayoutAttributeLastBaseline),
                  node->huggingPriorityH, node->huggingPriorityV, node->compressionPriorityH,
                  node->compressionPriorityV);
    text += line;
    for (ZBDrawNode* child : node->children)
        if (child->visible)
            appendNodeLines(text, child, depth + 1);
}

void ZBConstraintLayout::dumpNode(ZBDrawNode* root)
{
    const std::string text = formatNodeDump(root);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once so that the dump appears in step with other output and survives a crash soon
    // after.
    std::fflush(stdout);
}
