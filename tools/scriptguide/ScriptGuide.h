#pragma once

#include <string>

// The parts of docs/controller-scripting.md that are made rather than written: the list of
// action names (from the controller action table), the list of value names (from the controller
// value table) and the copies of the example scripts. Each sits between two marker lines,
//   <!-- actions:begin -->             ...  <!-- actions:end -->
//   <!-- values:begin -->              ...  <!-- values:end -->
//   <!-- example:<file>:begin -->      ...  <!-- example:<file>:end -->
// where <file> names a script in the examples folder. Text outside the markers is left alone.

// The action names as markdown: one table for the global actions, one for the per-deck ones.
std::string scriptActionList();
// The value names as markdown: the per-deck names, then the global ones.
std::string scriptValueList();

// Makes every marked block of guide again into refreshed. False, with error naming the block or
// file at fault, for an unknown or unclosed marker or an example that cannot be read.
bool refreshScriptingGuide(const std::string& guide, const std::string& examplesFolder, std::string& refreshed,
                           std::string& error);
