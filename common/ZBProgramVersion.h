#pragma once

// The program's version text. Files derived from the program's own resources are tagged with it,
// so each release rebuilds them once.
inline constexpr const char* kZBProgramVersion = "3.20.7.0";
