#pragma once

#include <cstddef>
#include <cstdint>

class ZBMainWindow;
class ZBSkin;

// What controller and skin scripts reach of the decks, the mixer, the lists and the skin: names
// turned into control identifiers, about 150 named values read back, the native functions, the
// generic press/light/move of an action-table entry, and commands sent to a skin node. Every
// function runs on the thread that runs the scripts (the per-frame update, GUI thread) and takes
// the skin lock of the skin it touches (a thread already holding it passes through).

// The main window, null before start-up made it and after shutdown.
ZBMainWindow* getMainWindow();

// (deck + 1) × 759 + the action's index; a name starting with "_", or any name with a deck below
// -1, is looked up among the skin's named nodes and answers that node's identifier. -1 for a null
// skin, an empty name, an unknown action or a named node the skin lacks.
int32_t getControlIdByName(ZBSkin* skin, const char* name, int32_t deck);

// --- Values -----------------------------------------------------------------------------------

enum ZBScriptValueType : int32_t {
    ZBScriptValueNone = 0,
    ZBScriptValueInteger = 1,
    ZBScriptValueDouble = 2,
    ZBScriptValueText = 3,
};

// The text buffer the script functions hand to getValue.
inline constexpr size_t kScriptValueTextBytes = 1024;
// Artist and title are each cut to this many bytes before they are joined.
inline constexpr size_t kScriptTagBytes = 4095;
// The copy of a scrolling text kept per deck and entry, terminator included.
inline constexpr size_t kScrollCacheBytes = 512;

// Fills the value named name for deck (-1 global, 0 or 1) and answers its type; only the output
// of that type is meaningful. text (capacity bytes, at least 1) always ends zero-terminated and
// is cut at a character boundary when the value is longer. scrollWindow above 0 makes the text
// values "artist-title", "artist" and "title" scroll through scriptTextChanged. A numeric value
// allocates nothing.
ZBScriptValueType getValue(const char* name, int32_t deck, int32_t* integerOut, double* doubleOut, char* text,
                           size_t capacity, int32_t scrollWindow);

// The scrolling window of a text value: entry 0 "artist-title", 1 "artist", 2 "title" of deck 0
// or 1. Each call hands out at most window bytes of the cached text (zero-terminated in out,
// never half a character) and moves the window one byte, running back and forth between the
// start and the end; a new text starts again at its beginning. Texts longer than the cache are
// cut at a character boundary.
void scriptTextChanged(int32_t deck, int32_t entry, int32_t window, const char* text, char* out, size_t capacity);
// Empties the scrolling cache (tests).
void resetScriptTextCache();

// --- Native functions ---------------------------------------------------------------------------

using ZBScriptHandler = void (*)(int32_t value1, int32_t value2, int32_t deck, ZBSkin* skin);

// One native script function. perDeck functions are called with deck 0 or 1, global ones with
// -1; minimumValues counts what the script must give after the name (the deck counting as one);
// a value the script left out takes defaultValue.
struct ZBScriptFunction {
    const char* name;
    bool perDeck;
    int32_t minimumValues;
    int32_t defaultValue;
    ZBScriptHandler handler;
};
// Null for a name without a native handler.
const ZBScriptFunction* findScriptFunction(const char* name);
// Runs the named handler; false when there is none.
bool callScriptFunction(const char* name, int32_t value1, int32_t value2, int32_t deck, ZBSkin* skin);

// The longest a script may make its thread sleep: the frame and the skin wait meanwhile.
inline constexpr int32_t kMaxScriptSleepMs = 100;

// --- Pressing, lighting and moving controls -----------------------------------------------------

// The generic executor of an action-table entry without a handler, by the entry's kind: 1 a
// button event with the value, 2 a full press and release, 3 the button's switch state, 4 a
// slider event, 5 not built yet (logged); other kinds nothing. data is not used.
void controllerCallFunctionCallback(int32_t kind, int32_t action, int32_t deck, int32_t value, const void* data);

// Presses or releases the button of an action on a deck (-1 global) as a MIDI note would: value
// -2 sets the switch state to lit with its callbacks; -1 a press (127) then a release (0); any
// other value one note-on event with it (0 releases). Nothing when the skin has no such control.
void sendControllerButtonEvent(int32_t action, int32_t deck, int32_t value, int32_t lit);

// A script's command to a skin node. The node name "skinChange" asks for the skin named in
// command (an installed one only; the next frame changes it). Otherwise the node is the named
// node (a name starting with "_", or a deck below -1) or the control of that action name and
// deck, and the command is "buttonSetOver", "buttonSetSwitch", "gridCellClick" or
// "gridCellSelect". text is passed on unused. Always -1.
int32_t callNodeCommand(const char* nodeName, int32_t deck, const char* command, int32_t param1, int32_t param2,
                        int32_t param3, const char* text, ZBSkin* skin);
