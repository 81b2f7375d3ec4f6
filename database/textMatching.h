#pragma once

#include <string>
#include <string_view>

// Text matching for the library's searches, which run over every record while the user types:
// the same answers as ZBString's case-insensitive search (simple Unicode case folding), without
// allocating per record.

// The simple case folding of a text, as ZBString::containsNoCase applies it.
void foldTextInto(std::u16string_view text, std::u16string& out);
std::u16string foldText(std::u16string_view text);

// Whether text contains the already folded needle, ignoring case. scratch is reused between
// calls to hold the folded text.
bool containsFolded(std::u16string_view text, std::u16string_view foldedNeedle, std::u16string& scratch);

// Exact containment; faster than a plain find for needles that start with a common character
// (the word search puts a space before every word).
bool containsExact(std::u16string_view text, std::u16string_view needle);
