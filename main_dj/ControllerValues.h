#pragma once

#include <cstdint>
#include <string>

// The values the program publishes for controller scripts to read back: a fixed table of named
// values, per deck (0..3) or global (deck -1). A name or deck outside the table is ignored.
// GUI thread.

void setControllerValue(const char* name, int32_t deck, int32_t state, double value, const char* text);
// The state last stored; -1 when the name and deck are not in the table or nothing was stored.
int32_t getControllerState(const char* name, int32_t deck);
// The text last stored; empty when none.
std::string getControllerText(const char* name, int32_t deck);
// Forgets every stored value (start-up and tests).
void resetControllerValues();
