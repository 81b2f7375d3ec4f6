#pragma once

#include <cstdint>

// A musical key as the key detector sees it: a tonic in semitones above A, one of seven modes, and
// the nearest pitch class with the deviation from it. Keys are immutable and shared: every key comes
// from a process-wide cache, so equal keys are the same object and are held by plain references.
class MusicalKey {
public:
    enum Mode : uint8_t {
        ionian = 0,
        aeolian = 1,
        lydian = 2,
        mixolydian = 3,
        dorian = 4,
        phrygian = 5,
        locrian = 6,
        noMode = 255,
    };

    // The tonic value that marks the none key.
    static constexpr float noTonic = -1000000.0f;

    // Any thread. The cached key for tonic and mode, created on first request; never released.
    static const MusicalKey& get(float tonic, uint8_t mode);
    // Any thread. The none key (no tonic, no mode).
    static const MusicalKey& none();
    // Any thread. Parses a note name ("A", "Bbm", "F# dorian"), a numbered code ("8A", "1d") or a
    // mode word, with an optional "+n" / "-n" offset in semitones; the none key for null or "".
    static const MusicalKey& fromText(const char* text);

    // Writes the key's short text ("A", "C#m", "B +25"); empty for a key without a tonic.
    // out must hold at least 16 bytes.
    void toText(char* out) const;

    float getTonic() const { return tonic; }
    uint8_t getMode() const { return mode; }
    // Pitch class 0 = A … 11 = G# nearest to the tonic, and the deviation from it in semitones.
    uint8_t getPitchClass() const { return pitchClass; }
    float getDeviation() const { return deviation; }
    bool isMinor() const;
    bool isNone() const { return tonic == noTonic; }

    MusicalKey(const MusicalKey&) = delete;
    MusicalKey& operator=(const MusicalKey&) = delete;

private:
    friend struct MusicalKeyCache;
    MusicalKey(float tonic, uint8_t mode);

    float tonic;
    uint8_t mode;
    uint8_t pitchClass = 0;
    float deviation = 0.0f;
};

// Any thread. The key of a pitch class (0 = A … 11 = G#) in major or minor; the none key outside 0..11.
const MusicalKey& musicalKeyFromPitchClass(int pitchClass, bool major);

// Whether text contains needle, letter case ignored (ASCII); false when either is null.
bool containsIgnoringCase(const char* needle, const char* text);
