#pragma once

#include <functional>
#include <string>
#include <vector>

// The test program's private X server with the toolkit started on it, fonts pinned by the tests'
// fontconfig file. Started before the first test and stopped after the last (a gtest environment).

// Empty when the display and the toolkit run, else why not.
const std::string& viewerDisplayError();

// Runs the toolkit's events until done answers true or the seconds pass; false on time-out.
bool pumpUntil(const std::function<bool()>& done, double seconds = 10.0);

// Runs a program with an argument vector (no shell) while the toolkit's events keep running.
// Standard output goes to *output when given. The exit status, -1 when it did not end normally
// or took longer than the seconds (it is then killed).
int runPumping(const std::vector<std::string>& arguments, std::string* output = nullptr, double seconds = 60.0);
