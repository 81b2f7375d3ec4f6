/*
 * Generates a skin of stacked rows and cells as XML, with a matching picture, in a temporary
 * folder of its own. Every value is computed from the row and column numbers, so each run produces
 * the same layout. writeConstraintSkin() fills in the paths as it goes, and the
 * ConstraintSkinFiles destructor removes the folder, so that object must outlive any use of the
 * files.
 */
#include "tests/support/ConstraintSkin.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/Screenshot.h"

namespace constraint_skin {

const char* rowDistribution(int row)
{
    static const char* const kDistributions[] = {"Fill", "FillEqually", "FillProportionally", "EqualSpacing",
                                                 "EqualCentering"};
    // Five distributions here against six alignments in the XML: any 30 consecutive rows cover
    // each pairing once.
    return kDistributions[row % 5];
}

}  // namespace constraint_skin

ConstraintSkinFiles::~ConstraintSkinFiles()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ignored);
}

std::string makeConstraintSkinXml()
{
    using namespace constraint_skin;
    static const char* const kAlignments[] = {"Fill", "Center", "Top", "Bottom", "FirstBaseline", "LastBaseline"};
    std::string xml = "<skin targetversion=\"3\" skinname=\"Constraints300\" screenwidth=\"1280\""
                      " screenheight=\"720\" useconstraints=\"yes\">\n"
                      "<aspectratios_supported><aspectratio_supported name=\"16:9\" aspectratio=\"1.777\">"
                      "<image name=\"Constraints300_1280x720.png\" resolutionx=\"1280\" resolutiony=\"720\""
                      " images=\"1\"/></aspectratio_supported></aspectratios_supported>\n"
                      "<window action=\"w\" stack_axis=\"vertical\" stack_distribution=\"fill\""
                      " stack_alignment=\"fill\" stack_spacing=\"" +
                      std::to_string(int(kRowSpacing)) + "\">\n";
    for (int row = 0; row < kRows; ++row) {
        xml += "<group action=\"" + rowName(row) + "\" width=\"1280\" height=\"50\" stack_axis=\"horizontal\"" +
               " stack_distribution=\"" + rowDistribution(row) + "\" stack_alignment=\"" + kAlignments[row % 6] +
               "\" stack_spacing=\"" + std::to_string(int(kColumnSpacing)) + "\"" +
               (row == 1 ? " pCHv=\"1\"" : "") + ">\n";
        for (int column = 0; column < kColumns; ++column) {
            // Widths run from 24 to 43 and heights from 26 to 47, so a cell fits its 50-high row.
            // Row 2, column 3 gives 24 + 53 % 20 = 37 by 26 + 21 % 22 = 47.
            const int width = 24 + (row * 7 + column * 13) % 20;
            const int height = 26 + (row * 3 + column * 5) % 22;
            // upx and upy stay below 200; added to the largest cell size, they remain within the
            // 256-pixel side of the picture.
            xml += "  <image action=\"" + cellName(row, column) + "\" width=\"" + std::to_string(width) +
                   "\" height=\"" + std::to_string(height) + "\" upx=\"" + std::to_string((column * 9) % 200) +
                   "\" upy=\"" + std::to_string((row * 17) % 200) + "\"" +
                   (column == looseColumn(row) ? " pCHh=\"1\"" : "") + "/>\n";
        }
        xml += "</group>\n";
    }
    // Lower bounds that the stack rules leave room for.
    for (int row = 0; row < kRows; ++row) {
        // The narrowest cell is 24 wide, so a minimum of 10 adds a constraint per row without
        // contradicting the cell's own width.
        xml += "<constraint action1=\"" + cellName(row, 0) + "\" deck1=\"-2\" attr1=\"Width\" relation=\"ge\"" +
               " constant=\"10\"/>\n";
    }
    xml += "</window>\n</skin>\n";
    return xml;
}

bool writeConstraintSkin(ConstraintSkinFiles& files)
{
    // mkdtemp replaces the six X characters in place, hence the writable string. The folder is
    // recorded only after it succeeds, so the destructor also cleans up when a later step fails.
    std::string pattern = (std::filesystem::temp_directory_path() / "norvik-constraint-skin-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        return false;
    files.folder = pattern;
    files.xml = files.folder + "/Constraints300.xml";
    files.picture = files.folder + "/Constraints300_1280x720.png";
    RgbaPicture picture;
    picture.width = picture.height = 256;
    picture.rgba.resize(size_t(256 * 256 * 4));
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* pixel = &picture.rgba[size_t(y * 256 + x) * 4];
            pixel[0] = uint8_t(x);
            pixel[1] = uint8_t(y);
            // Blue alternates between 128 and 192 in 16-pixel squares: x = 16, y = 0 gives 192.
            pixel[2] = uint8_t(128 + ((x / 16 + y / 16) % 2) * 64);
            pixel[3] = 255;
        }
    if (!savePng(files.picture, picture))
        return false;
    // The temporary stream closes at the end of this statement, so the size below counts the whole
    // text.
    std::ofstream(files.xml) << makeConstraintSkinXml();
    return std::filesystem::file_size(files.xml) > 0;
}
