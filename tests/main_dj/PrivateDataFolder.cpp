// Every test of this program runs the engine, and its shutdown saves the settings and the
// library: HOME and the XDG folders point into a temporary folder for the whole test program,
// so no test writes into the data folder of the user who runs it. Tests that need a folder of
// their own set it over this one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tests/common/TempFolder.h"

namespace {

class PrivateDataFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder = std::make_unique<TempFolder>();
        ASSERT_FALSE(folder->path().empty());
        std::filesystem::create_directories(*folder / "home/.config");
        setenv("HOME", (*folder / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (*folder / "home/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (*folder / "data").c_str(), 1);
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<TempFolder> folder;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateDataFolder());

}  // namespace
