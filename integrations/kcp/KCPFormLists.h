#pragma once

#include <string_view>

// The Country and State lists of the Karaoke Cloud Pro subscribe window: each row pairs the code
// the window keeps and sends with the name the choice shows, and a row's index is its index in
// the choice. Countries: "United States" first as the default, then the countries by name (so
// "United States" comes again further down). States: "-Non-US/Canada-" ("NA") first for an
// address elsewhere, then the US states, the District of Columbia and the Canadian provinces and
// territories by name. Constant data, any thread.
//
// A find walks the rows from the first and compares the text with the name, then the code, byte
// for byte (case-sensitive, no trimming); the first row that matches gives the index, none -1.
// Indices passed to the getters run from 0 to the count minus one.

int getKCPCountryCount();
const char* getKCPCountryCode(int index);
const char* getKCPCountryName(int index);
int findKCPCountryIndex(std::string_view text);

int getKCPStateCount();
const char* getKCPStateCode(int index);
const char* getKCPStateName(int index);
int findKCPStateIndex(std::string_view text);
