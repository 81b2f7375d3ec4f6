#pragma once

#include "common/ZBLogging.h"

// The library's log lines carry no source location.
#define ZBLIBLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)
