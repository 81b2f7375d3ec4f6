#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gui/ZBConstraintSolver.h"
#include "gui/ZBSkinLayout.h"

class ZBDrawNode;

// What a layout variable stands for: a node and its attribute code (0 for the two intrinsic
// size variables).
struct ZBConstraintDataContext {
    ZBDrawNode* node = nullptr;
    int32_t attribute = 0;
};

// The layout of skins that set "useconstraints": every visible node becomes solver variables (its
// edges, size, centre, baselines and the size its content asks for), tied by fixed equations, the
// stack rules of nodes that arrange their children in a row or a column and the skin's own
// "constraint" elements; the solved positions and sizes are written back into the nodes.
//
// The skin engine resets it before reading a skin, feeds it the skin's constraints, builds the
// node equations once the tree is complete and lays the tree out after loading and on every
// resize. A constraint the solver refuses (a contradiction in the skin, say) is logged with the
// nodes' names and left out; the rest is laid out. GUI thread, under the skin's lock; no lock of
// its own.
class ZBConstraintLayout : public ZBSkinLayout {
public:
    using Variable = ZBConstraintSolver::Variable;

    ZBConstraintLayout();
    ~ZBConstraintLayout() override;

    // ZBSkinLayout
    void reset() override;
    // node1.attribute1 (relation) multiplier × node2.attribute2 + constant at the priority's
    // strength; without node2 or attribute2: node1.attribute1 (relation) constant. Nothing for
    // attribute1 None.
    void addConstraint(ZBDrawNode* first, int32_t firstAttribute, int32_t relation, ZBDrawNode* second,
                       int32_t secondAttribute, float multiplier, float constant, int32_t priority) override;
    // The node's equations, its stack rules, then every visible child in order. The set of nodes
    // taking part is fixed here until the next reset.
    void buildTree(ZBDrawNode* root, bool isRoot) override;
    // Lays out the tree of the last buildTree (root, true); nothing before one.
    void layout() override;

    // Intrinsic sizes, suggestions, solving and write-back; with dump the node dump (and with
    // dumpSolver the solver's) goes to standard output.
    void layout(ZBDrawNode* root, bool dump, bool dumpSolver);
    // The node dump: a heading, then one line per laid-out node (root and visible descendants),
    // indented four spaces per level, ended by an empty line.
    std::string formatNodeDump(ZBDrawNode* root);
    void dumpNode(ZBDrawNode* root);

    // The node's variable for an attribute code (1..10), made on first request; kNoVariable for
    // None or an unknown code.
    Variable getVariable(ZBDrawNode* node, int32_t attribute);
    // Intrinsic width (axis 0) or height (axis 1).
    Variable getIntrinsicVariable(ZBDrawNode* node, int32_t axis);
    // What a variable stands for; null for one the table does not hold.
    const ZBConstraintDataContext* getContext(Variable variable) const;
    // The solved value of the node's attribute (0 when it has none yet).
    double getValue(ZBDrawNode* node, int32_t attribute);
    // True when buildTree took the node in.
    bool isLaidOut(const ZBDrawNode* node) const { return builtNodes.count(node) != 0; }
    ZBConstraintSolver& getSolver() { return solver; }
    const ZBConstraintSolver& getSolver() const { return solver; }
    // Variables in the table.
    size_t getVariableCount() const { return variableTable.size(); }

    static const char* attributeName(int32_t attribute);

private:
    struct TableEntry {
        Variable variable;
        ZBConstraintDataContext context;
    };

    // Slots 1..10 are the attributes, then intrinsic width and height.
    static constexpr int32_t kIntrinsicWidthSlot = 11;
    static constexpr int32_t kSlotCount = 13;
    using NodeVariables = std::array<Variable, kSlotCount>;

    Variable variableOf(ZBDrawNode* node, int32_t slot, bool create);
    Variable lookUp(ZBDrawNode* node, int32_t slot, bool create);
    void clearVariables();
    void addNodeEquations(ZBDrawNode* node, bool isRoot);
    void addStackConstraints(ZBDrawNode* stack);
    void addEqualGap(ZBDrawNode* q, ZBDrawNode* p, ZBDrawNode* c, int32_t firstAttribute, int32_t secondAttribute);
    // Adds a + Σ terms (relation) 0; a refusal is logged with the nodes involved.
    void addRule(ZBConstraintSolver::Expression expression, ZBConstraintSolver::Relation relation, double strength,
                 ZBDrawNode* first, ZBDrawNode* second, const char* what);
    void addEdit(Variable variable, double strength, ZBDrawNode* node);
    void computeIntrinsicSizes(ZBDrawNode* node);
    void suggestSizes(ZBDrawNode* node, bool isRoot);
    void suggest(Variable variable, double value, ZBDrawNode* node);
    void applyLayout(ZBDrawNode* node);
    void appendNodeLines(std::string& text, ZBDrawNode* node, int32_t depth);
    // Logs a problem of a node once until the next reset.
    void logOnce(ZBDrawNode* node, int32_t kind, const char* format, ...) __attribute__((format(printf, 4, 5)));

    ZBConstraintSolver solver;
    std::unordered_map<std::string, TableEntry> variableTable;
    std::vector<const ZBConstraintDataContext*> contexts;   // by variable
    // What each node found in the table, so that a layout pass formats no names.
    std::unordered_map<const ZBDrawNode*, NodeVariables> nodeVariables;
    std::string nameBuffer;   // reused, so a lookup allocates nothing
    ZBDrawNode* rootNode = nullptr;
    std::unordered_set<const ZBDrawNode*> builtNodes;
    std::unordered_set<uint64_t> loggedProblems;
};
