// Dropping a karaoke track remembers its singer in the data folder's singers list, which the
// process writes when it ends: XDG_DATA_HOME points into a temporary folder for the whole test
// program, so no test writes into the data folder of the user who runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/common/TempFolder.h"

namespace {

class PrivateDataFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        folder = std::make_unique<TempFolder>();
        ASSERT_FALSE(folder->path().empty());
        setenv("XDG_DATA_HOME", (*folder / "data").c_str(), 1);
    }
    void TearDown() override { folder.reset(); }

private:
    std::unique_ptr<TempFolder> folder;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateDataFolder());

}  // namespace
