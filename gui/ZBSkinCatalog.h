#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/ZBString.h"

class wxChoice;

// One image set of a skin: the file name (relative to the skin's folder), how many stacked files
// it has and the screen size it is drawn for (-1 when not given).
struct ZBSkinImage {
    ZBString name;
    int32_t imageCount = 1;
    int32_t resolutionX = -1;
    int32_t resolutionY = -1;
};

struct ZBSkinAspectRatio {
    ZBString name;              // informative only
    float aspectRatio = 1.6f;   // width / height
    std::vector<ZBSkinImage> images;
};

// The head of one skin file.
struct ZBSkinInfo {
    std::string skinName;       // UTF-8, whole whatever its length
    std::string xmlPath;
    int32_t screenWidth = -1;   // the screen size the skin is designed for
    int32_t screenHeight = -1;
    int32_t controllerSkin = 0; // belongs to a hardware controller: not offered in the skin choice
    std::vector<ZBSkinAspectRatio> aspectRatios;
};

// The installed skins, one entry per key ("name" or "name tag"), ordered by the key's bytes. The
// application shell makes one and scans its skin folders once; everything runs on the GUI thread.
class ZBSkinCatalog {
public:
    ZBSkinCatalog() = default;

    // Adds every readable "*.xml" skin of the folder; a key already known takes the newer file.
    // tag may be null.
    void scanFolder(const ZBString& folder, const char* tag);
    // Reads one skin file's head; false for an unreadable file (logged), another target version
    // or, when asked for aspect ratios, a skin without a usable one.
    static bool readSkinInfo(const std::string& path, const char* tag, ZBSkinInfo& info, std::string& key,
                             bool withAspectRatios);
    // The keys offered in the skin choice, in order: all but controller skins.
    std::vector<std::string> getListedKeys() const;
    void fillSkinList(wxChoice* choice, bool clearFirst) const;
    // The room a window's title bar and the desktop's panel take: an image set fits a screen when
    // it is no wider and at least this much less tall (or exactly the screen's size: full screen).
    static constexpr int32_t kWindowFrameAllowance = 64;
    // The XML file of the skin and its image set that best fits the screen: of the aspect ratio
    // nearest the screen's, the set of exactly the screen's size, else the widest that fits, else
    // (logged as a warning) the smallest, which the caller scales down. False for an unknown key.
    // A skin without images of that ratio leaves the image path the folder alone, resolution and
    // count 0.
    bool findBestSkin(const std::string& key, int32_t screenWidth, int32_t screenHeight, std::string& xmlPath,
                      std::string& imagePath, int32_t& resolutionX, int32_t& resolutionY, int32_t& imageCount) const;
    // By skin name (ASCII case ignored), else the largest design that fits the screen.
    bool findSkinFile(const char* name, int32_t screenWidth, int32_t screenHeight, std::string& key) const;
    bool getSkinInfo(const std::string& key, std::string& xmlPath, std::string& skinName, int32_t& width,
                     int32_t& height) const;
    // A file name (without folder and extension) equal to the pattern first, else a path that
    // contains it.
    bool findSkinByPattern(const std::string& pattern, std::string& key) const;
    int32_t getSkinCount() const { return int32_t(skins.size()); }

private:
    std::map<std::string, ZBSkinInfo> skins;
};
