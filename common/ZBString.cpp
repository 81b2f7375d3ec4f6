#include "common/ZBString.h"
// Implementation in progress.
