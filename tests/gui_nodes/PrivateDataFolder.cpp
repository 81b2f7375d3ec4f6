// Dropping a karaoke track remembers its singer in the data folder's singers list, which the
// process writes when it ends: the whole test program gets a data folder of its own.
#include "tests/support/PrivateDataFolder.h"

namespace {

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateDataFolder(false));

}  // namespace
