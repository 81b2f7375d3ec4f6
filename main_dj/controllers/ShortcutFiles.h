#pragma once

#include <cstdint>
#include <string>

#include "common/ZBString.h"

class ZBShortcuts;
class ZBSkin;

// The two files that keep learned shortcuts between runs, "shortcuts_kb.xml" and
// "shortcuts_midi.xml" in the Settings folder. Each holds one element per bound control (its
// action name, its deck for a per-deck control, its slot or mapping count) with one child per key
// or MIDI message. The files are written line by line in a fixed form; the readers take any XML
// with the same elements.
//
// GUI thread only; the readers and the text builders take the skin lock.

enum class ZBShortcutFileRead { Missing, Damaged, Loaded };

// Reads a file into the skin's control nodes and the tables. A missing file changes nothing; an
// unparsable one, or one whose root is not "settings", logs its "XML not ok" line and loads
// nothing. Elements with an unknown action, a deck outside -1..1 or no node are skipped, and so
// are keys, MIDI numbers and channels out of range.
ZBShortcutFileRead readKeyboardShortcutFile(const std::string& path, ZBSkin& skin, ZBShortcuts& tables);
ZBShortcutFileRead readMidiShortcutFile(const std::string& path, ZBSkin& skin, ZBShortcuts& tables);

// The files' bytes for what the skin's control nodes hold now.
std::string keyboardShortcutFileText(ZBSkin& skin);
std::string midiShortcutFileText(ZBSkin& skin);

// The same on the main window's skin and the program's tables (nothing without a main window).
// The savers write through writeFileSafely and log the reason when the file cannot be written.
ZBShortcutFileRead FLoadShortcuts_KB(const ZBString& path);
ZBShortcutFileRead FLoadShortcuts_MIDI(const ZBString& path);
bool FSaveShortcuts_KB(const ZBString& path);
bool FSaveShortcuts_MIDI(const ZBString& path);

// The program's files in the Settings folder.
enum class ZBShortcutFile { Keyboard, Midi };
std::string shortcutFilePath(ZBShortcutFile file);
// The keyboard map shipped with the program, "shortcuts/shortcuts_kb.xml" in the program folder,
// in the same form; empty when no program folder is known.
std::string defaultKeyboardShortcutFilePath();
// Start-up: reads the file and remembers what it held. A damaged file is moved aside as
// "<name>.bad-<time>", and is not replaced until a binding of its kind changes. When neither the
// keyboard file nor its backup exists, the shipped keyboard map is read instead, and the user's
// file is written only once the bindings differ from that map.
void loadShortcutFile(ZBShortcutFile file);
// Writes each file whose bindings differ from what it holds (learn mode switched off, shutdown).
// Nothing for a file start-up did not read.
void saveShortcutFiles();
// Shutdown: saves, then forgets the files, so nothing writes them after.
void finishShortcutFiles();
