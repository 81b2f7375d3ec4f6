#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/common/TempFolder.h"

// A test program's own data folder for its whole run: XDG_DATA_HOME (and, when asked, HOME and
// XDG_CONFIG_HOME) point into a temporary folder, so no test writes into the folders of the user
// who runs it. Tests that need a folder of their own set it over this one.
class PrivateDataFolder : public ::testing::Environment {
public:
    explicit PrivateDataFolder(bool withHome) : withHome(withHome) {}

    void SetUp() override
    {
        folder = std::make_unique<TempFolder>();
        ASSERT_FALSE(folder->path().empty());
        if (withHome) {
            std::filesystem::create_directories(*folder / "home/.config");
            setenv("HOME", (*folder / "home").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (*folder / "home/.config").c_str(), 1);
        }
        setenv("XDG_DATA_HOME", (*folder / "data").c_str(), 1);
    }
    void TearDown() override { folder.reset(); }

private:
    bool withHome;
    std::unique_ptr<TempFolder> folder;
};
