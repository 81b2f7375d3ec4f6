#pragma once

// A generated constraint skin of 300 named nodes for tests and benchmarks of the constraint
// layout: a 1280 × 720 window stacking 12 rows vertically, each row a horizontal stack of 24
// images. The rows cycle through the five distributions and the horizontal alignments, and a
// dozen "constraint" elements set lower bounds. Every row has one child that hugs its width more
// loosely than the others (pCHh 1), and the second row (centred, so its children keep their
// height) hugs its height loosely (pCHv 1): the extra room of a larger window goes to known nodes
// and the optimum is unique.

#include <string>

struct ConstraintSkinFiles {
    std::string folder;   // removed by the destructor
    std::string xml;
    std::string picture;
    int width = 1280;
    int height = 720;

    ConstraintSkinFiles() = default;
    ConstraintSkinFiles(const ConstraintSkinFiles&) = delete;
    ConstraintSkinFiles& operator=(const ConstraintSkinFiles&) = delete;
    ~ConstraintSkinFiles();
};

namespace constraint_skin {
constexpr int kRows = 12;
constexpr int kColumns = 24;
constexpr float kRowSpacing = 4.0f;
constexpr float kColumnSpacing = 6.0f;
// The child of each row that hugs its width loosely.
inline int looseColumn(int row) { return (row * 5 + 3) % kColumns; }
// Names of the generated nodes.
inline std::string rowName(int row) { return "_row" + std::to_string(row); }
inline std::string cellName(int row, int column)
{
    return "_cell" + std::to_string(row) + "_" + std::to_string(column);
}
// The distribution keyword of a row.
const char* rowDistribution(int row);
}  // namespace constraint_skin

// The skin XML alone.
std::string makeConstraintSkinXml();
// Writes the skin (a whole skin file, which the skin catalogue, the skin viewer and the skin
// dump find) and its picture into a new temporary folder. False when it cannot.
bool writeConstraintSkin(ConstraintSkinFiles& files);
