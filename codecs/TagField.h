#pragma once

// The track fields, numbered as the library, the playlist columns and the list files name them.
// The four-letter codes are the attribute names of the library file.
enum TagField : int {
    TAG_NUMBER = 0,   // "numb"
    TAG_ARTIST = 1,   // "arti"
    TAG_TITLE = 2,    // "titl"
    TAG_BPM = 3,      // "bpmt"
    TAG_TIME = 4,     // "time"
    TAG_GENRE = 5,    // "genr"
    TAG_KEY = 6,      // "pkey"
    TAG_COMMENT = 7,  // "comm"
    TAG_ALBUM = 8,    // "albm"
    TAG_TRACK = 9,    // "trck"
    TAG_YEAR = 10,    // "year"
    TAG_FILENAME = 11 // "fnam"
};

inline constexpr int kTagFieldCount = 12;

// Any thread. The four-letter code of a field; the caller passes 0..11 (anything else gives "").
const char* tagFieldCode(TagField field);

// Any thread. The field whose code equals the text exactly (case-sensitive); -1 when none does.
int findTagField(const char* code);

// Any thread. Copies the code with its terminator into destination (5 bytes).
void copyTagFieldCode(TagField field, char* destination);
