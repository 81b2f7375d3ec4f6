#pragma once

#include <cstdint>

#include "common/ZBString.h"

// The translated words of the interface, loaded from one XML language file: captions ("label")
// and tooltips ("hint") of the skin's controls by action name, and the texts of dialogs, menus
// and messages ("string") by text-id name. A language file looks like
//
//   <languagestrings language="english" locale="English" targetversion="100">
//     <string action="txt_ok" value="OK"/>
//     <label action="deck_play_pause" value="Play"/>
//     <hint action="deck_play_pause" value="Start or pause the deck"/>
//   </languagestrings>
//
// In a value, a backslash followed by "n" stands for a line break (carriage return, line feed).

// The oldest language-file version this program understands.
inline constexpr int32_t kZBOldestLanguageVersion = 100;
// The most language files a folder scan records.
inline constexpr int kZBMaxLanguageFiles = 32;
// The longest value kept, in UTF-8 bytes; longer values are cut on a character boundary.
inline constexpr int kZBMaxLanguageValueBytes = 5007;
// The user's chosen language file, kept in the data folder.
inline constexpr const char* kZBUserLanguageFileName = "language.xml";

// A list control the folder scan fills (the language chooser's list); the GUI provides it.
class ZBLanguageListControl {
public:
    virtual ~ZBLanguageListControl() = default;
    virtual void clear() = 0;
    virtual void append(const ZBString& item) = 0;
    virtual void select(int index) = 0;
};

// One language file found by the folder scan.
struct ZBLanguageFileInfo {
    ZBString language;             // English name of the language
    ZBString locale;               // the language's own name (the English name when absent)
    ZBString path;                 // full path of the file
    int32_t targetVersion = -1;    // -1 when the file does not say
};

// True when the file exists, is well-formed XML, its root is "languagestrings" and its
// targetversion is at least 100. Otherwise false, with the reason logged, after deleting the
// file when deleteIfBad is set (a missing file gives false quietly). GUI thread.
bool validateLanguageFile(const ZBString& path, bool deleteIfBad);

// Rebuilds the list of language files from the folder's "*.xml" files (at most 32, in name
// order; files below version 100 are left out) and, when a list control is given, fills it with
// "locale (language)" items and selects the English file (or the first). Returns the count.
// GUI thread.
int findLanguageFiles(const ZBString& folder, ZBLanguageListControl* listControl = nullptr);
int getLanguageFileCount();
// The record's path; empty when n is outside 0 to count - 1.
ZBString getLanguageFilePath(int n);
// A copy of record n; false when n is out of range.
bool getLanguageFileInfo(int n, ZBLanguageFileInfo& info);
// The record the chooser selects first: the file whose language is "english", else 0.
int getDefaultLanguageFileIndex();

// The user's language file: "language.xml" in the data folder.
ZBString getUserLanguageFilePath();

// Copies a language file into the data folder (the user's data folder when dataFolder is empty)
// as "language.xml", replacing the one there, and gives the copy's path. False when the copy
// failed. GUI thread.
bool installLanguageFile(const ZBString& source, const ZBString& dataFolder = ZBString(),
                         ZBString* installedPath = nullptr);

// Fills the label, hint and text tables from the file; entries the file does not name keep
// what they held. False (nothing logged, nothing changed) when the file is missing, malformed
// or its root is not "languagestrings". GUI thread.
bool loadLanguageFile(const ZBString& path);

// Copies of the translated strings; empty when no file has filled the entry. The ids come from
// the vocabulary tables; an id outside its table gives an empty string. Any thread.
ZBString getActionLabel(int32_t actionId);
ZBString getActionHint(int32_t actionId);
ZBString getLanguageText(int32_t textId);

// The translated text of a text-id name ("txt_ok"); empty when the name is unknown or no file
// has filled it. Any thread.
ZBString languageText(const char* name);
// As languageText, but an unknown name shows itself, so a caption missing from the vocabulary
// still reads as something. Any thread.
ZBString languageTextOrName(const char* name);
