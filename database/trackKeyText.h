#pragma once

#include "common/ZBString.h"

// Any thread. The text of a key index (1..24) in the current key notation; empty for no key.
ZBString trackKeyText(int keyIndex);
// Any thread. The key index (1..24) a key text names in any notation; 0 when it names none.
int trackKeyFromText(const ZBString& text);
