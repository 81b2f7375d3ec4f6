#pragma once

#include <array>

// The program's key vocabulary. A key index is 1..24: 1..12 the major keys A, A#, B, C, C#, D, D#,
// E, F, F#, G, G#, 13..24 the minor keys in the same order; 0 or a negative value means no key.
// Notations: 1 standard ("Am", or "Bbm" with flats), 2 Open Key ("1m"), 3 Open Key + standard
// ("1m/Am"), 4 Alt Key ("8A"), 5 Alt Key + standard ("8A/Am").
//
// The current notation is process-wide. setKeyNotation may run while other threads read texts:
// a reader always sees the whole text of either the old or the new notation, never a torn one.

using ZBKeyColour = std::array<float, 4>; // red, green, blue, alpha, each 0..1

// Any thread (the preference handler). Makes a notation and the flats flag current.
void setKeyNotation(int notation, bool useFlats);

// Any thread. "Standard Notation" … "Alt Key + Standard"; "unknown notation" for other ids.
const char* getKeyNotationName(int notation);

// Any thread. The text of a key in the current notation; "" for no key or an index above 24.
// The text stays valid for the life of the process.
const char* getKeyText(int index);

// Any thread. Writes the text of a key in any notation (at least 16 bytes at out); "" for an
// index outside 1..24 or a notation outside 1..5.
void formatKeyText(int index, char* out, int notation, bool useFlats);

// Any thread. The key index of a text in any notation (letter case ignored), 0 when none matches.
int getKeyFromText(const char* text);

// Any thread. The colour of a key; negative or too large indices get the colour of "no key".
// Before the first setKeyNotation every colour is four zeros.
ZBKeyColour getKeyColor(int index);

// Any thread. The key that key should move to so that it matches referenceKey, and the shift in
// semitones (-6..6) that gets it there; -1 when either index is outside 1..24 or they are equal.
int getHarmonicRelation(int referenceKey, int key, int* shift);
