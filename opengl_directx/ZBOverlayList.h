#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBString.h"

class ZBOverlayItemTarget;

// One overlay of the user's list: a text or a picture/video file with its font, colour, anchor,
// size, rotation and opacity, switched on or off.
struct ZBOverlayListEntry {
    bool enabled = false;
    int32_t type = 0;                      // 0 text, 1 image or video; anything else is unknown
    ZBString nametext = ZBString("New Item");   // the label, and the text of a text entry
    ZBString file;                         // full path of the picture or video
    ZBString font = ZBString("Arial");
    int32_t fontstyle = -1;                // -1 normal, 0 bold, 1 italic, 2 bold italic, 3 underlined
    int32_t align = 0;                     // -1 none (posx, posy are used), 0..8 anchor codes
    int32_t fontsize = 48;
    float cr = 1, cg = 1, cb = 1;
    float opacity = 1;
    float posx = 0.5f, posy = 0.5f;        // centre, posy 1 at the top
    float width = 0.25f, height = 0.25f;
    float rotation = 0;
};

// Where fillListBox puts its rows: the editor's check list box, or a test's recorder.
class ZBOverlayListRows {
public:
    virtual ~ZBOverlayListRows() = default;
    virtual void appendRow(const ZBString& text, bool checked) = 0;
};

// The user's list of video overlays and its file (root element "overlays"). Main thread only; no
// lock. Entries are addressed by their position from 0.
class ZBOverlayList {
public:
    // Longest text written to the file or handed to a layer, in UTF-8 bytes.
    static constexpr size_t kMaxTextBytes = 4095;
    // A file is read up to this many overlays and this many bytes: a screen shows a few dozen,
    // and a larger file would cost the GUI thread seconds and memory for nothing.
    static constexpr size_t kMaxEntries = 1000;
    static constexpr int64_t kMaxFileBytes = int64_t(32) << 20;

    // A new entry with the defaults, inserted before position when that is a valid index, else
    // appended. Answers its index.
    int addNewItem(bool enabled, int position);
    ZBOverlayListEntry* getItem(int n);
    int getCount() const { return int(entries.size()); }
    bool moveItemUp(int n);
    bool moveItemDown(int n);
    bool removeItem(int n);
    // False when already empty.
    bool clear();

    // One row per entry: its name and " (text)", " (image/video)" or " (unknown type)", checked
    // when enabled. The caller empties the control first.
    void fillListBox(ZBOverlayListRows* rows) const;
    // Adds the enabled entries in order; the caller commits the layer afterwards.
    void applyToLayer(ZBOverlayItemTarget* layer) const;
    // Copies of the enabled entries in order, for a thread that shows them.
    std::vector<ZBOverlayListEntry> enabledEntries() const;
    // Any thread that is the layer's caller: adds one entry (enabled or not) to the layer. False
    // when the layer added nothing.
    static bool applyEntry(const ZBOverlayListEntry& entry, ZBOverlayItemTarget* layer);

    // Replaces the entries with the file's. baseFolder (empty, or a folder ending in "/") is
    // where relative file names are tried first. False, the entries unchanged, when the file is
    // missing or is not an overlay list (then, with keepBadFileAside, it is moved aside, so no
    // save overwrites it, and the backup ".bak" the last save kept is read instead, true when it
    // parses; a file the user picked by hand is left where it is). A file beyond the caps (logged)
    // gives its first overlays, and with keepBadFileAside is kept aside whole.
    bool loadFromXml(const ZBString& path, const ZBString& baseFolder, bool keepBadFileAside = true);
    // How many files were read into the list so far: a shown list tells a new page from an edit.
    uint64_t getLoadCount() const { return loadCount; }
    // Writes the list through the safe-write path (the previous file kept as ".bak"). False when
    // it could not be written; the previous file is then untouched.
    bool saveToXml(const ZBString& path) const;
    // The file's bytes as saveToXml writes them.
    std::string toXml() const;

private:
    std::vector<std::unique_ptr<ZBOverlayListEntry>> entries;
    uint64_t loadCount = 0;
};
