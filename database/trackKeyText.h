#pragma once

#include "common/ZBString.h"

// Any thread. The text of a key index (1..24) in the current key notation; empty for no key.
ZBString trackKeyText(int keyIndex);
