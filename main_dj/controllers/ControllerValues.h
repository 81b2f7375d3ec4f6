#pragma once

#include <cstdint>
#include <string>

#include "controllers/ZBControllerValue.h"

// Read-back helpers over the controller value table (setControllerValue lives with the table).

// The entry's current state; -1 when the name and deck are not in the table.
int32_t getControllerState(const char* name, int32_t deck);
// The entry's current text; empty when the name and deck are not in the table.
std::string getControllerText(const char* name, int32_t deck);
// Forgets every stored value (start-up and tests).
void resetControllerValues();
