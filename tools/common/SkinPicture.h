#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/ZBString.h"
#include "gui/ZBSkinCatalog.h"

// The first picture of a skin's image set for the skin's own design size, found the way the
// program finds it (the catalogue of the skin's folder); empty when there is none. The tools
// open a skin at its design size.
inline std::string findSkinPicture(const std::string& skinFile, int32_t& width, int32_t& height)
{
    const std::filesystem::path path(skinFile);
    ZBSkinCatalog catalog;
    catalog.scanFolder(ZBString(path.parent_path().string()), nullptr);
    for (const std::string& key : catalog.getListedKeys()) {
        std::string xmlPath, skinName;
        int32_t designWidth = 0, designHeight = 0;
        if (!catalog.getSkinInfo(key, xmlPath, skinName, designWidth, designHeight) ||
            std::filesystem::path(xmlPath) != path)
            continue;
        std::string imagePath;
        int32_t count = 0;
        if (catalog.findBestSkin(key.c_str(), designWidth, designHeight, xmlPath, imagePath, width, height, count))
            return imagePath;
    }
    return {};
}
