/*
 * Collects skins from the XML files of folders and picks the skin and image set that suit a
 * screen. A scan reads the root attributes and image sets of each file and stores an accepted skin
 * in the shared skins table under a key made from its name and the scan's tag. The lookups read
 * that table without changing it, so a folder has to be scanned before its skins can be found.
 * They hand back keys, paths and sizes; loading the skin itself is left to the caller.
 */
#include "gui/ZBSkinCatalog.h"

#include <cmath>
#include <filesystem>
#include <sys/stat.h>

#include <wx/choice.h>

#include "common/ZBFileSystem.h"
#include "common/ZBLogging.h"
#include "common/ZBXMLHelpers.h"
#include "gui/ZBSkin.h"

namespace {

namespace fs = std::filesystem;

// Child lists of libxml also hold text and comment nodes, such as the line breaks between
// elements, so the type is tested before the name. A null node gives false.
bool isElement(const xmlNode* node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// An image set's file name comes from the skin file: only a plain name whose file stays inside
// the skin's folder (links followed) is accepted.
bool isSafeImageName(const std::string& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        return false;
    // The error_code overloads report a failed path lookup through error instead of throwing, and
    // such a failure refuses the name.
    std::error_code error;
    const fs::path base = fs::weakly_canonical(fs::path(folder), error);
    if (error)
        return false;
    // Links are resolved before the parents are compared: a.png linking to ../other/b.png resolves
    // to another parent and is refused, and so is a link into a subfolder. A file that does not
    // exist still passes, since weakly_canonical accepts missing tail components.
    const fs::path resolved = fs::weakly_canonical(fs::path(folder) / name, error);
    return !error && resolved.parent_path() == base;
}

// Folds A to Z only, without the locale: 'K' (75) becomes 'k' (107). Bytes above 127 are compared
// as they are, so accented letters in UTF-8 must match exactly.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : char(c); };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

}  // namespace

// Fills info and key from one file and returns whether the skin is usable. Both are reset first,
// but a file refused late, for having no usable image set, leaves them filled, so callers must go
// by the return value. Without withAspectRatios the root attributes are enough and the image sets
// are not read.
bool ZBSkinCatalog::readSkinInfo(const std::string& path, const char* tag, ZBSkinInfo& info, std::string& key,
                                 bool withAspectRatios)
{
    ZBLogging* log = ZBLogging::getInstance();
    info = ZBSkinInfo{};
    key.clear();
    // A skin file is untrusted input: the size limit of skin loading holds for its head too, and
    // a named pipe or device in a skin folder is refused (with its own line) without being read.
    struct stat status {};
    xmlDocPtr document = nullptr;
    xmlNodePtr root = nullptr;
    const bool exists = stat(path.c_str(), &status) == 0;
    if (exists && !isRegularFile(path.c_str(), "skin file"))
        return false;
    // The order matters: the size is tested before openXMLFile, so a file above the limit is never
    // parsed. A file of exactly the limit is still accepted.
    if (!exists || size_t(status.st_size) > ZBSkin::kMaxSkinFileBytes ||
        !openXMLFile(path.c_str(), "skin", &document, &root, false, false)) {
        log->log(nullptr, 0, nullptr, "error: cannot read skin xml file '%s'", path.c_str());
        return false;
    }
    bool found = false;
    // The attribute must be present and equal to 3. From here on the document is open, so each way
    // out has to free it.
    if (getXMLPropInt(root, "targetversion", &found) != 3 || !found) {
        freeXMLDoc(document);
        return false;
    }
    info.xmlPath = path;
    info.screenWidth = getXMLPropInt(root, "screenwidth");
    info.screenHeight = getXMLPropInt(root, "screenheight");
    info.controllerSkin = getXMLPropBool(root, "controllerskin") ? 1 : 0;
    info.skinName = getXMLPropString(root, "skinname").toStdString();
    // The tag keeps skins of the same name from different scans apart: name "Blue" with tag "wide"
    // gives the key "Blue wide", without a tag just "Blue".
    key = tag ? info.skinName + " " + tag : info.skinName;
    log->log(nullptr, 0, nullptr, "found xml skin name='%s', w=%d, h=%d, filename='%s', key='%s'",
             info.skinName.c_str(), info.screenWidth, info.screenHeight, path.c_str(), key.c_str());
    if (!withAspectRatios) {
        freeXMLDoc(document);
        return true;
    }
    const std::string folder = folderOf(path);
    for (xmlNode* list = root->children; list; list = list->next) {
        if (!isElement(list, "aspectratios_supported"))
            continue;
        for (xmlNode* entry = list->children; entry; entry = entry->next) {
            if (!isElement(entry, "aspectratio_supported"))
                continue;
            ZBSkinAspectRatio ratio;
            ratio.name = getXMLPropString(entry, "name");
            const double value = getXMLPropFloat(entry, "aspectratio");
            // A ratio below 1, such as 0.75, is replaced by 1.6, so stored ratios are at least 1.
            ratio.aspectRatio = value < 1.0 ? 1.6f : float(value);
            log->log(nullptr, 0, nullptr, "  aspectratio name='%s' aspectratio='%.3f'", ratio.name.toStdString().c_str(),
                     double(ratio.aspectRatio));
            for (xmlNode* element = entry->children; element; element = element->next) {
                if (!isElement(element, "image"))
                    continue;
                ZBSkinImage image;
                image.name = getXMLPropString(element, "name");
                image.resolutionX = getXMLPropInt(element, "resolutionx");
                image.resolutionY = getXMLPropInt(element, "resolutiony");
                // Any count below 1 is raised to 1, as an image set has at least one picture.
                image.imageCount = std::max(getXMLPropInt(element, "images"), 1);
                const std::string name = image.name.toStdString();
                if (!isSafeImageName(folder, name)) {
                    log->log(nullptr, 0, nullptr,
                             "error: skin '%s' names image '%s' outside its folder: image set left out", path.c_str(),
                             name.c_str());
                    // Only this image set is dropped; the others of the same ratio are still read.
                    continue;
                }
                log->log(nullptr, 0, nullptr, "    image name='%s' resolutionx='%d' resolutiony='%d' images=%d",
                         name.c_str(), image.resolutionX, image.resolutionY, image.imageCount);
                ratio.images.push_back(std::move(image));
            }
            log->log(nullptr, 0, nullptr, "    found %d images", int(ratio.images.size()));
            // A ratio without images is left out, so the ratio findBestSkin settles on has at
            // least one set to choose from. The count is logged before this line because the move
            // empties ratio.
            if (!ratio.images.empty())
                info.aspectRatios.push_back(std::move(ratio));
        }
    }
    freeXMLDoc(document);
    log->log(nullptr, 0, nullptr, "  found %d aspectratios", int(info.aspectRatios.size()));
    return !info.aspectRatios.empty();
}

// Adds the usable skins of one folder to the table. A later file with the same key replaces the
// earlier entry, so the order of scans decides which one stays.
void ZBSkinCatalog::scanFolder(const ZBString& folder, const char* tag)
{
    ZBFileList* list = nullptr;
    ZBString name;
    bool isFolder = false;
    if (!findFirstFile(folder, ZBString("*.xml"), &list, &name, &isFolder))
        return;
    const std::string base = folder.toStdString();
    do {
        const std::string path = base + "/" + name.toStdString();
        // The length test keeps size() - 4 from wrapping around. The ending is compared by case,
        // so "A.XML" is passed over. In this do-while loop, continue still runs findNextFile and
        // so moves on to the next entry.
        if (isFolder || path.size() < 4 || path.compare(path.size() - 4, 4, ".xml") != 0)
            continue;
        ZBSkinInfo info;
        std::string key;
        if (readSkinInfo(path, tag, info, key, true))
            skins[key] = std::move(info);
    } while (findNextFile(list, &name, &isFolder));
    freeFileList(list);
}

// Controller skins are left out of this list only; the lookups by key, name, size and pattern
// still find them.
std::vector<std::string> ZBSkinCatalog::getListedKeys() const
{
    std::vector<std::string> keys;
    for (const auto& [key, info] : skins)
        if (!info.controllerSkin)
            keys.push_back(key);
    return keys;
}

void ZBSkinCatalog::fillSkinList(wxChoice* choice, bool clearFirst) const
{
    if (!choice)
        return;
    if (clearFirst)
        choice->Clear();
    for (const std::string& key : getListedKeys())
        choice->Append(wxString::FromUTF8(key.c_str()));
}

// Chooses in two stages: first the ratio nearest to the screen's, then an image set within that
// ratio alone, so a set of exactly the screen's size under another ratio is not considered. An
// unknown key returns false with all outputs cleared.
bool ZBSkinCatalog::findBestSkin(const std::string& key, int32_t screenWidth, int32_t screenHeight,
                                 std::string& xmlPath, std::string& imagePath, int32_t& resolutionX,
                                 int32_t& resolutionY, int32_t& imageCount) const
{
    xmlPath.clear();
    imagePath.clear();
    resolutionX = resolutionY = imageCount = 0;
    const auto found = skins.find(key);
    if (found == skins.end())
        return false;
    ZBLogging* log = ZBLogging::getInstance();
    const ZBSkinInfo& info = found->second;
    // A height of 0 gives the ratio 0 instead of a division by zero.
    const float ratio = screenHeight != 0 ? float(screenWidth) / float(screenHeight) : 0.0f;
    const ZBSkinAspectRatio* best = nullptr;
    float bestDifference = 10.0f;
    for (const ZBSkinAspectRatio& candidate : info.aspectRatios) {
        log->log(nullptr, 0, nullptr, "    aspectratio=%.3f", double(candidate.aspectRatio));
        const float difference = std::fabs(ratio - candidate.aspectRatio);
        // 1920 x 1080 is about 1.778: a candidate of 1.6 differs by 0.178 and loses to one of
        // 1.78. The strict comparison keeps the first on a tie, and a candidate 10 or more away is
        // never taken.
        if (difference < bestDifference) {
            bestDifference = difference;
            best = &candidate;
        }
    }
    const ZBSkinImage* chosen = nullptr;
    if (best) {
        for (const ZBSkinImage& image : best->images) {
            log->log(nullptr, 0, nullptr, "    image w=%d h=%d (looking for exact match)", image.resolutionX,
                     image.resolutionY);
            // An exact match wins at once, without the frame allowance that the next search adds
            // to the height.
            if (image.resolutionX == screenWidth && image.resolutionY == screenHeight) {
                chosen = &image;
                break;
            }
        }
        if (!chosen) {
            // The widest set whose window fits with its frame, the first on a tie.
            for (const ZBSkinImage& image : best->images) {
                log->log(nullptr, 0, nullptr, "    image w=%d h=%d (looking for smaller)", image.resolutionX,
                         image.resolutionY);
                if (image.resolutionX <= screenWidth && image.resolutionY + kWindowFrameAllowance <= screenHeight &&
                    (!chosen || image.resolutionX > chosen->resolutionX))
                    chosen = &image;
            }
        }
        if (!chosen) {
            // A screen below every set still gets a skin: the smallest, scaled down by the caller.
            for (const ZBSkinImage& image : best->images)
                if (!chosen || image.resolutionX < chosen->resolutionX)
                    chosen = &image;
            if (chosen)
                log->log(nullptr, 0, nullptr,
                         "warning: no image set of skin '%s' fits the screen %d x %d: the smallest, %d x %d, is "
                         "scaled down",
                         key.c_str(), screenWidth, screenHeight, chosen->resolutionX, chosen->resolutionY);
        }
    }
    const std::string imageName = chosen ? chosen->name.toStdString() : std::string();
    if (chosen) {
        resolutionX = chosen->resolutionX;
        resolutionY = chosen->resolutionY;
        imageCount = chosen->imageCount;
    }
    log->log(nullptr, 0, nullptr,
             "best skin/aspect-ratio/resolution we found: '%s' / %.3f / %d x %d (images:%d, image:'%s')", key.c_str(),
             best ? double(best->aspectRatio) : 0.0, resolutionX, resolutionY, imageCount, imageName.c_str());
    xmlPath = info.xmlPath;
    imagePath = folderOf(info.xmlPath) + "/" + imageName;
    log->log(nullptr, 0, nullptr, "xml='%s', img='%s'", xmlPath.c_str(), imagePath.c_str());
    return true;
}

// Looks for the skin's own name first, without the tag that may be part of its key. With no name,
// or one that matches nothing, it falls back to the largest skin that fits the screen.
bool ZBSkinCatalog::findSkinFile(const char* name, int32_t screenWidth, int32_t screenHeight, std::string& key) const
{
    key.clear();
    if (name) {
        for (const auto& [candidate, info] : skins)
            if (equalsIgnoringAsciiCase(info.skinName, name)) {
                key = candidate;
                return true;
            }
    }
    int64_t bestArea = 0;
    for (const auto& [candidate, info] : skins) {
        // Widening before the multiplication keeps large sizes from overflowing 32 bits. On a 1920
        // x 1080 screen, 1280 x 800 (1,024,000) beats 1024 x 768 (786,432), while 2560 x 1440 does
        // not fit. The sign tests below are needed because two negative sizes would give a
        // positive area.
        const int64_t area = int64_t(info.screenWidth) * info.screenHeight;
        if (info.screenWidth > 0 && info.screenHeight > 0 && info.screenWidth <= screenWidth &&
            info.screenHeight <= screenHeight && area > bestArea) {
            bestArea = area;
            key = candidate;
        }
    }
    return bestArea > 0;
}

// The size returned is the one declared on the skin file's root element, not that of an image set
// chosen by findBestSkin.
bool ZBSkinCatalog::getSkinInfo(const std::string& key, std::string& xmlPath, std::string& skinName, int32_t& width,
                                int32_t& height) const
{
    xmlPath.clear();
    skinName.clear();
    width = height = 0;
    const auto found = skins.find(key);
    if (found == skins.end())
        return false;
    xmlPath = found->second.xmlPath;
    skinName = found->second.skinName;
    width = found->second.screenWidth;
    height = found->second.screenHeight;
    return true;
}

// Runs two passes so that an exact file name beats a partial match wherever it stands in the
// table: "blue" finds blue.xml even if dark_blue.xml comes first.
bool ZBSkinCatalog::findSkinByPattern(const std::string& pattern, std::string& key) const
{
    key.clear();
    for (const auto& [candidate, info] : skins) {
        // Without a slash, find_last_of gives npos and the + 1 wraps to 0, which keeps the whole
        // path. Only the last extension is cut next: "a.b.xml" becomes "a.b".
        std::string stem = info.xmlPath.substr(info.xmlPath.find_last_of('/') + 1);
        stem = stem.substr(0, stem.find_last_of('.'));
        if (stem == pattern) {
            key = candidate;
            return true;
        }
    }
    // This pass searches the whole path, so a folder name can match too.
    for (const auto& [candidate, info] : skins)
        if (info.xmlPath.find(pattern) != std::string::npos) {
            key = candidate;
            return true;
        }
    return false;
}
