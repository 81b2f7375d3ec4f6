#include "database/trackKeyText.h"

// TODO(lib7): forward to the key notations (getKeyText) once they are on main; until then the
// standard sharp notation stands in.
namespace {
const char* const kStandardKeyTexts[25] = {
    "",   "A",  "A#",  "B",  "C",  "C#",  "D",  "D#",  "E",  "F",  "F#",  "G",  "G#",
    "Am", "A#m", "Bm", "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m",
};
}  // namespace

ZBString trackKeyText(int keyIndex)
{
    if (keyIndex < 1 || keyIndex > 24) return ZBString();
    return ZBString(kStandardKeyTexts[keyIndex]);
}
