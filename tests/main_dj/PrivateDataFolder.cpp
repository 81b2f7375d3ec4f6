// Every test of this program runs the engine, and its shutdown saves the settings and the
// library: the whole test program gets a home and data folder of its own.
#include "tests/support/PrivateDataFolder.h"

namespace {

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateDataFolder(true));

}  // namespace
