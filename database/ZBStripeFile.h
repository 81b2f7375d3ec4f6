#pragma once

#include "common/ZBString.h"
#include "database/TZBDatabaseTrack.h"

// Stripe files: the overview waveform of a track, one byte per level value, stored once per
// track under the stripes folder as XX/YYYYYYYY for the record's stripe name "XX-YYYYYYYY".
// Names come from library files and imported lists, so only that exact upper-case hex form is
// ever turned into a path, and the files are opened inside the stripes folder without following
// links; a named pipe or device in a stripe file's place is refused with a log line.

// true for an 11-character name "XX-YYYYYYYY" of upper-case hexadecimal digits.
bool isValidStripeName(const ZBString& name);

// Whether a valid name's stripe file exists as a regular file inside the stripes folder; false
// for any other name, which is never turned into a path, and for a link in the file's place.
bool stripeFileExists(const ZBString& stripesFolder, const ZBString& name);

// Writes rec's stripe file: int32 version 2, int32 count, then count bytes (value × 255 rounded,
// low 8 bits). A record without a valid name gets a new one (written into rec). true when the
// whole file was written; a failed write leaves no file behind.
bool saveStripe(TZBDatabaseTrack* rec, const ZBString& stripesFolder, const float values[], int count);

// Reads rec's stripe file into values (expected entries). false when nothing was read; a missing
// file or an unusable name empties rec's stripe name, so the next analysis makes a new one.
bool readStripe(TZBDatabaseTrack& rec, const ZBString& stripesFolder, float values[], int expected);
