#pragma once

#include <string>

#include <unicode/coll.h>

// The calling thread's word-sort collator: the user's locale, or the root collation when the
// process runs under the C/POSIX locale (users expect a word sort, not code-point order). Letter
// case counts (tertiary strength) unless ignoreCase (secondary strength). Collators are not safe
// to share between threads, so each thread gets its own pair. Null when ICU cannot make one;
// callers then fall back to code-unit order. Any thread.
icu::Collator* threadCollator(bool ignoreCase);

// The sort key of text under threadCollator(ignoreCase): two keys compare (as byte strings) as
// the texts compare under that collator, so a long list is sorted with one collation per entry
// instead of one per comparison. Without a collator the key orders by code units, as the
// comparisons then do. Any thread.
std::string collationSortKey(const char16_t* text, int length, bool ignoreCase);
