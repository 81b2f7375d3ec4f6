#pragma once

#include <string>
#include <string_view>

// The fixed code/name tables of the Party Tyme Karaoke account form: the service takes codes
// ("country_code", "state_or_province_code"), the form shows names. Positions count from 0 in
// the service's order; callers pass positions from 0 to the count minus one.
//
// A find walks its table from the first entry and compares the text with the code, then the name,
// byte for byte (case-sensitive, no trimming); the first match gives the position, none gives -1.
// Every table is searched alone. Any thread: the tables never change.

std::string getCountryCode(int position);
std::string getCountryName(int position);
int getCountryCount();
int findCountryIndex(std::string_view text);

// The United States, their territories and the armed-forces regions.
std::string getUSStateCode(int position);
std::string getUSStateName(int position);
int getUSStateCount();
int findUSStateIndex(std::string_view text);

// Canada's provinces and territories.
std::string getCanadianProvinceCode(int position);
std::string getCanadianProvinceName(int position);
int getCanadianProvinceCount();
int findCanadianProvinceIndex(std::string_view text);

// The account languages (code: the service's number as text).
std::string getLanguageCode(int position);
std::string getLanguageName(int position);
int getLanguageCount();
int findLanguageIndex(std::string_view text);
