#pragma once

// The web module's log lines go to the program's log through the function the program hands
// over with each page; before the first page they go nowhere.
void setWebModuleLog(void (*log)(const char* line));

// One printf-style line. Any thread.
void webModuleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
