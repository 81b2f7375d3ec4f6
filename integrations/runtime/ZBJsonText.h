#pragma once

#include <string>

struct cJSON;

// A string member's text, "" when it is missing or not a string. Any thread.
std::string jsonTextMember(const cJSON* object, const char* name);
