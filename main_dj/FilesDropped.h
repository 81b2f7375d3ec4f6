#pragma once

#include <cstdint>
#include <vector>

#include "common/ZBString.h"

// Files dropped on the main window from another program, at window pixels, in the order given.
// GUI thread.
void onFilesDropped(int32_t x, int32_t y, const std::vector<ZBString>& names);
