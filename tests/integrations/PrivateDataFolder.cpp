// The login dialog's web engine keeps its cookies and cache under the user's folders, and the
// settings store under the data folder: the whole test program gets a home and data folder of
// its own.
#include "tests/support/PrivateDataFolder.h"

namespace {

const auto* const registered = ::testing::AddGlobalTestEnvironment(new PrivateDataFolder(true));

}  // namespace
