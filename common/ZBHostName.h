#pragma once

#include "common/ZBString.h"

// The computer's host name; empty when the system gives none. Any thread.
ZBString getHostName();
