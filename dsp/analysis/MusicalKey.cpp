/*
 * Parses, prints and hands out musical keys as shared objects that live until the process ends.
 * Text is reduced to a mode and a tonic folded into one octave, and that pair goes through get()
 * into a locked map that builds the key on first request. Folding comes before the lookup because
 * the map is keyed by the tonic as passed: A raised by 12 has to arrive as 0 to find the entry for
 * A.
 */
#include "dsp/analysis/MusicalKey.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/ZBTextUtils.h"

namespace {

const char* const kNoteNames[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
const char* const kMinorNames[12] = {"Am", "A#m", "Bm", "Cm", "C#m", "Dm", "D#m", "Em", "Fm", "F#m", "Gm", "G#m"};

// Base tonic of the numbered wheel codes 1..12 (semitones above A).
const int kWheelTonic[12] = {11, 6, 1, 8, 3, 10, 5, 0, 7, 2, 9, 4};

// Brings a tonic into [-0.5, 11.5), the stretch around the twelve pitch classes: -4 becomes 8, and
// 11.7 becomes about -0.3, just below class 0.
float foldTonic(float x)
{
    while (x < -0.5f)
        x += 12.0f;
    while (x >= 11.5f)
        x -= 12.0f;
    return x;
}

// Reads a run of decimal digits; runs too long for an int saturate instead of overflowing.
int readDigits(const std::string& text, size_t& pos)
{
    long long value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        // The last digit accepted turns at most 99999999 into 999999999, which fits an int. Later
        // digits are still stepped over, so pos ends behind the whole run.
        if (value < 100000000)
            value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return static_cast<int>(value);
}

} // namespace

// Keys are looked up by "tonic × 100, mode" so that keys equal to the hundredth of a semitone are
// one object. Two analysis threads can ask at once, hence the lock.
struct MusicalKeyCache {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<MusicalKey>> keys;

    static MusicalKeyCache& instance()
    {
        static MusicalKeyCache* cache = new MusicalKeyCache(); // lives until the process ends
        return *cache;
    }

    const MusicalKey& get(float tonic, uint8_t mode)
    {
        char name[48];
        // The hundredths are truncated, so 0.251 and 0.254 both give 25 and share the key built
        // for whichever came first. The signed cast writes noMode as -1.
        snprintf(name, sizeof name, "%d,%d", static_cast<int>(tonic * 100.0f), static_cast<int>(static_cast<int8_t>(mode)));
        std::lock_guard<std::mutex> guard(lock);
        // A new name yields a null slot, the sign to build the key. No entry is erased, so the
        // returned reference stays good after the lock is released.
        auto& slot = keys[name];
        if (!slot)
            slot.reset(new MusicalKey(tonic, mode));
        return *slot;
    }

    static const MusicalKey& none()
    {
        static const MusicalKey* key = new MusicalKey(MusicalKey::noTonic, MusicalKey::noMode);
        return *key;
    }
};

MusicalKey::MusicalKey(float x, uint8_t keyMode) : tonic(x), mode(keyMode)
{
    // The marker must not be folded: -1000000 would come out as 8, and isNone() would take the key
    // for a real one.
    if (x == noTonic)
        return;
    tonic = foldTonic(x);
    // The nearest pitch class is found from the tonic as given; on a tie the higher class wins.
    for (int i = 0; i < 12; ++i) {
        float d = x - static_cast<float>(i);
        // Distances are measured round the octave. For x = 11.7, class 0 is 11.7 away, which
        // becomes -0.3, so the key gets class 0 and a deviation of -0.3.
        if (d >= 11.0f)
            d -= 12.0f;
        if (d <= -11.0f)
            d += 12.0f;
        if (d >= -0.5f && d <= 0.5f) {
            pitchClass = static_cast<uint8_t>(i);
            deviation = d;
        }
    }
}

const MusicalKey& MusicalKey::get(float tonic, uint8_t mode)
{
    return MusicalKeyCache::instance().get(tonic, mode);
}

const MusicalKey& MusicalKey::none()
{
    return MusicalKeyCache::none();
}

bool MusicalKey::isMinor() const
{
    return mode == aeolian || mode == dorian || mode == phrygian || mode == locrian;
}

void MusicalKey::toText(char* out) const
{
    out[0] = '\0';
    if (tonic == noTonic)
        return;
    const char* name = isMinor() ? kMinorNames[pitchClass] : kNoteNames[pitchClass];
    const int hundredths = static_cast<int>(deviation * 100.0f);
    if (hundredths > 0)
        snprintf(out, 16, "%s +%d", name, hundredths);
    else if (hundredths < 0)
        snprintf(out, 16, "%s %d", name, hundredths);
    else
        snprintf(out, 16, "%s", name);
}

const MusicalKey& MusicalKey::fromText(const char* source)
{
    if (!source || !*source)
        return none();
    std::string text(source);

    // An offset in semitones after the first "+" (or, failing that, the first "-").
    int offset = 0;
    size_t sign = text.find('+');
    if (sign == std::string::npos)
        sign = text.find('-');
    if (sign != std::string::npos) {
        size_t pos = sign + 1;
        while (pos < text.size() && !std::isdigit(static_cast<unsigned char>(text[pos])))
            ++pos;
        const int value = readDigits(text, pos);
        offset = text[sign] == '+' ? value : -value;
        text.resize(sign + 1);
    }

    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    trimInPlace(text.data());
    text.resize(strlen(text.c_str()));

    float tonic = noTonic;
    uint8_t mode = noMode;
    if (!text.empty()) {
        // Numbered code: "8a", "12b", "1d" …
        size_t pos = 0;
        const int number = readDigits(text, pos);
        // A code needs a character behind its number. A bare "8" goes to the note branch instead,
        // matches no letter there and stays without a tonic.
        const bool numbered = pos > 0 && pos < text.size() && number >= 1 && number <= 12;
        if (numbered) {
            const float base = static_cast<float>(kWheelTonic[number - 1]);
            tonic = base;
            // The letter shifts the table's tonic: "8a" stays at 0 (A minor), "8b" gives 0 + 3 = 3
            // (C major), and "8l" gives -4, folded below to 8 (F lydian).
            switch (text[pos]) {
            case 'a': mode = aeolian; break;
            case 'b':
            case 'i': mode = ionian; tonic = base + 3; break;
            case 'd': mode = dorian; tonic = base + 5; break;
            case 'l': mode = lydian; tonic = base - 4; break;
            case 'm': mode = mixolydian; tonic = base - 2; break;
            case 'p': mode = phrygian; tonic = base - 5; break;
            case 'c': mode = locrian; tonic = base + 2; break;
            default: mode = noMode; break;
            }
        } else {
            int note = -1;
            switch (text[0]) {
            case 'a': note = 0; break;
            case 'b': note = 2; break;
            case 'c': note = 3; break;
            case 'd': note = 5; break;
            case 'e': note = 7; break;
            case 'f': note = 8; break;
            case 'g': note = 10; break;
            default: break;
            }
            if (note >= 0) {
                for (size_t i = 1; i < text.size(); ++i) {
                    if (text[i] == '#')
                        ++note;
                    else if (text[i] == 'b')
                        --note;
                }
                if (note < 0)
                    note += 12;
                tonic = static_cast<float>(note);
                // "major" and "mix" contain an m of their own, which must not make the key minor.
                const bool minor = containsIgnoringCase("m", text.c_str()) && !containsIgnoringCase("major", text.c_str())
                                   && !containsIgnoringCase("mix", text.c_str());
                mode = minor ? aeolian : ionian;
            }
        }
        // An offset may cross the octave: "A -1" gives -1, folded to 11 (G#). noTonic is kept out,
        // since folding would turn it into a tonic.
        if (tonic != noTonic)
            tonic = foldTonic(tonic + static_cast<float>(offset));

        // A mode word overrides the mode found so far, for numbered codes too. "mix" has to be
        // tested before "lyd", because "mixolydian" contains both.
        if (containsIgnoringCase("dor", text.c_str()))
            mode = dorian;
        else if (containsIgnoringCase("phr", text.c_str()))
            mode = phrygian;
        else if (containsIgnoringCase("mix", text.c_str()))
            mode = mixolydian;
        else if (containsIgnoringCase("lyd", text.c_str()))
            mode = lydian;
        else if (containsIgnoringCase("loc", text.c_str()))
            mode = locrian;
    }
    return get(tonic, mode);
}

const MusicalKey& musicalKeyFromPitchClass(int pitchClass, bool major)
{
    if (pitchClass < 0 || pitchClass > 11)
        return MusicalKey::none();
    // The detector asks for these 24 keys many times per segment: look them up once.
    static const MusicalKey* const* keys = [] {
        // Major keys take slots 0 to 11 and minor keys 12 to 23, so C minor is at 12 + 3 = 15.
        auto* table = new const MusicalKey*[24];
        for (int i = 0; i < 12; ++i) {
            table[i] = &MusicalKey::fromText(kNoteNames[i]);
            table[12 + i] = &MusicalKey::fromText(kMinorNames[i]);
        }
        return table;
    }();
    return *keys[(major ? 0 : 12) + pitchClass];
}

bool containsIgnoringCase(const char* needle, const char* text)
{
    if (!needle || !text)
        return false;
    const size_t needleLength = strlen(needle);
    // The terminator counts as a starting position too, so an empty needle is found even in an
    // empty text.
    for (const char* start = text;; ++start) {
        size_t i = 0;
        while (i < needleLength && start[i]
               && std::tolower(static_cast<unsigned char>(start[i])) == std::tolower(static_cast<unsigned char>(needle[i])))
            ++i;
        if (i == needleLength)
            return true;
        if (!*start)
            return false;
    }
}
