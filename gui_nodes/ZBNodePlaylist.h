#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "common/ZBSafeFile.h"
#include "common/ZBString.h"
#include "database/ZBNotifyListRefresh.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBTableViewDelegate.h"
#include "gui_nodes/ZBArtworkCache.h"
#include "gui_nodes/ZBControlCallback.h"
#include "gui_nodes/ZBPlaylistRowPen.h"

class ZBDragDropTrack;
class ZBDrawContext;
class ZBList;
class ZBMenu;
class ZBTexture;
class wxListBox;
class ZBNodeBrowser;
class ZBTableView;
struct TZBDatabaseTrack;
struct ZBListItem;

// The track list node (skin element "list": the controls playlist, kv_playlist and sidelist). It
// shows one ZBList at a time in a scrolling table, never owning it: lists belong to the browser
// and the library, and the browser decides which one a node shows. The node is its table view's
// delegate and an observer of the list it shows.
//
// Threads: everything but notify runs under the skin lock (input and setters on the GUI thread,
// draw on the render thread). notify comes from whatever thread changed the list and only sets
// flags that the next draw acts on, so a burst of changes costs one reload per frame.
//
// Rows are drawn in the artwork view (two lines of text per row) or the column view (a header bar
// and one cell per visible column); a karaoke singer list always draws singer rows of its own.
// The code is split by concern: ZBNodePlaylist.cpp (binding, frame, drops),
// ZBNodePlaylistColumns.cpp (columns, column files, header bar, header and sort menus),
// ZBNodePlaylistMenus.cpp (row menu, view modes, list questions, singer rows),
// ZBNodePlaylistRows.cpp (artwork and column rows) and ZBNodePlaylistInput.cpp (events, keys,
// cursor and selection).
//
// One column of the column view: a track field with its caption, width limits and alignment.
struct ZBPlaylistColumn {
    ZBString name;
    int32_t actualColumn = 0;   // track field 0..11
    uint8_t visible = 1;
    uint8_t allowhide = 1;
    int32_t width = 100;
    int32_t minwidth = 30;
    int32_t maxwidth = 300;
    int32_t align = 7;
};

class ZBNodePlaylist : public ZBDrawNode, public ZBTableViewDelegate, public ZBNotifyListRefresh {
public:
    // Shown as the artwork view (0) or the column view (1); any other value draws as 0.
    enum ZBPlaylistViewMode : int32_t { ArtworkView = 0, ColumnView = 1 };

    ZBNodePlaylist(ZBSkin* skin, ZBDrawNode* parent, float scale, int32_t controlId, int32_t deck);
    ~ZBNodePlaylist() override;

    // --- ZBDrawNode ---------------------------------------------------------------------------------
    void readAttributes(const ZBAttributeMap* attributes) override;
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override;
    void releaseTexture() override;
    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode,
                 int32_t modifiers, int32_t midiChannel, int32_t midiNumber, int32_t midiValue, int16_t tag,
                 int32_t eventDeck) override;
    bool acceptsFocus() override { return true; }
    // Track rows dragged inside the list move; from other nodes (with the track-drop mode on) they
    // are added. A query answers as the drop would and changes nothing.
    bool dropCallback(ZBDropPayload payload, float px, float py, bool query) override;
    void setMinimumSize(float minWidth, float minHeight) override;
    void copyFromMaster() override;

    // --- ZBTableViewDelegate -------------------------------------------------------------------------
    int32_t rowCount(ZBTableView* view) override;
    bool hasUniformRowHeight(ZBTableView* view) override;
    int32_t rowHeight(int32_t row, ZBTableView* view) override;
    void drawRow(ZBRenderContext* renderContext, ZBTableViewCell* cell, ZBTableView* view) override;
    void rowClicked(int32_t row, float x, float yInRow, int32_t button, ZBTableView* view) override;
    void rowSwiped(int32_t row, ZBTableView* view) override;
    void requestRowImages(ZBRenderContext* renderContext, ZBTableView* view) override;
    void cellRecycled(ZBTableViewCell* cell, ZBTableView* view) override;

    // --- ZBNotifyListRefresh -------------------------------------------------------------------------
    // Any thread: 0 or 1 reload the rows, 2 brings the cursor into view, at the next draw.
    void notify(int code) override;

    // --- List binding (the browser and the shell) ----------------------------------------------------
    // Shows the list at once (null: an empty view) and observes it alone, under the skin lock, so
    // no draw is reading the previous list, which is never read again and may be deleted as soon
    // as this returns. Mirrors on other windows take the same list at once, under their own lock.
    void setList(ZBList* list);
    // Takes over a list handed over for the next draw (a mirror's); the shell's frame calls it too.
    void applyPendingList();
    ZBList* getList() const { return shownList; }
    ZBList* getPendingList() const { return pendingList.load(std::memory_order_acquire); }
    // The browser's mode for the list it hands over; a change reloads the rows.
    void setListMode(int32_t value);
    int32_t getListMode() const { return listMode; }
    void setTrackDropMode(bool on) { trackDropMode = on ? 1 : 0; }
    bool getTrackDropMode() const { return trackDropMode != 0; }
    void reloadRows();
    // The browser whose lists this node shows; each tells the other when it goes, whichever the
    // skin destroys first.
    void setListOwner(ZBNodeBrowser* owner) { listOwner = owner; }

    // --- Display (the shell, from the preferences) ---------------------------------------------------
    // step -5..5, or added to the current step with relative; 0 resets in both ways.
    void setFontAdjust(int32_t step, bool relative);
    int32_t getFontAdjust() const { return fontAdjust; }
    // Applied at the next draw.
    void setViewMode(int32_t mode) { requestedViewMode = mode; }
    int32_t getViewMode() const { return viewMode; }
    int32_t getRequestedViewMode() const { return requestedViewMode; }
    // Shows the musical key as coloured text.
    void setDisplayOption(bool keyColoursOn);
    bool getDisplayOption() const { return keyColours != 0; }
    // Fits the table view to the node and the view mode and reloads the rows.
    void relayoutTable();

    // --- Cursor ----------------------------------------------------------------------------------------
    // Moves the shown list's cursor by delta rows, clamped; 100 and -100 go to the last and the
    // first row; other deltas of 100 or more only place a missing cursor on row 0.
    void moveCursor(int32_t delta);
    // The shown list's cursor; -1 without a list or cursor.
    int32_t getCursorRow() const;

    // --- Rows ------------------------------------------------------------------------------------------
    // Paints a row of a plain track list as the artwork view shows it (drawing thread). The track
    // read for it goes to shownTrack when given; false when the row has no track.
    bool drawArtworkRow(ZBPlaylistRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeight,
                        TZBDatabaseTrack* shownTrack = nullptr);
    // Paints a row of a plain track list as the column view shows it: one cell per visible column.
    void drawColumnRow(ZBPlaylistRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeight);
    // Paints a karaoke singer line, collapsed or with its songs listed.
    void drawSingerRow(ZBPlaylistRowPen& pen, int32_t row, int32_t rowWidth, int32_t rowHeight);
    // The height of a singer line: collapsed, or one text line per song.
    int32_t singerRowHeight(int32_t row);

    // --- Columns and the header bar -------------------------------------------------------------------
    // Reads a column file; false (columns unchanged) when it is missing or not a column layout.
    // A file that exists but cannot be read is moved aside so that no save overwrites it, and its
    // backup ".bak" read instead.
    bool loadColumns(const ZBString& path);
    // Writes the column file through the safe-write routine; nothing is written when the file
    // already holds this layout (so a file that failed to load is replaced only after a change).
    bool saveColumns(const ZBString& path);
    // The column file's text for the current layout.
    std::string columnFileText();
    // Whether loadColumns ran (found a file or not): only then may a save replace the file.
    bool columnFileWasRead() const { return columnFileState.outcome() != ZBSavedFileState::Outcome::NotLoaded; }
    void fillColumnList(wxListBox* listBox);
    void moveColumnInList(int32_t index, bool up, wxListBox* listBox);
    bool moveColumn(int32_t index, bool up);
    // A snapshot of the columns (taken under the shared lock).
    std::vector<ZBPlaylistColumn> getColumns() const;
    int32_t getHeaderWidth() const;
    bool isSortBlocked() const { return sortBlocked != 0; }
    bool isResizeBlocked() const { return resizeBlocked != 0; }
    void drawHeader(ZBRenderContext* renderContext, float originX, float originY);
    void showSortMenu(float menuAtX, float menuAtY);
    // The three context menus (null until first shown; the header menu is made afresh each time).
    ZBMenu* getRowMenu() const { return rowMenu.get(); }
    ZBMenu* getSortMenu() const { return sortMenu.get(); }
    ZBMenu* getColumnMenu() const { return columnMenu.get(); }
    // Lets go of the three menus, which hold command numbers of the skin's window: for an owner
    // that keeps the node beyond its skin.
    void dropMenus();
    void onColumnMenu(int32_t index, int64_t value);
    void onSortMenu(int32_t index, int64_t value);

    // --- Row menu and list questions ------------------------------------------------------------------
    void buildRowMenu();
    // Builds the row menu on first use and pops it up where the pointer was let go.
    void showRowMenu();
    void onRowMenu(int32_t index, int64_t value);
    // Removes the cursor entry, or the selected ones, after an OK/Cancel question.
    void removeWithQuestion();
    // Removes from the library the tracks whose files are gone, after a question; the number removed.
    int32_t removeDeadFiles();

    // --- State for the shell and tests ---------------------------------------------------------------
    ZBTableView* getTableView() const { return tableView.get(); }
    int32_t getRowHeightPx() const { return rowHeightPx; }
    int32_t getBaseRowHeight() const { return baseRowHeight; }
    int32_t getCompactRowHeight() const { return compactRowHeight; }
    float getFontSizePx() const { return fontSizePx; }
    const ZBString& getFontName() const { return fontName; }
    bool isFocused() const { return focused != 0; }
    const ZBRowColour& getTagColour(int32_t index) const { return tagColours[size_t(index)]; }
    // Reloads the draws have made since construction (each frame makes at most one).
    int64_t getReloadCount() const { return reloadCount; }
    // The cache the rows take their pictures from: the program's unless one is given (tests), under
    // the skin lock before the first draw.
    void setArtworkCache(ZBArtworkCache* cache) { artworkCache = cache; }
    // The side of the square pictures the rows ask for, in pixels.
    int32_t pictureSide() const { return int32_t(64.0f * scale); }

    // Callbacks, installed by the shell; unset ones are skipped.
    ZBNodeRowCallback rowClickCallback = nullptr;        // (row, x, y, node): a tap nothing else took
    ZBControlCallback doubleClickCallback = nullptr;     // (cursor row, callbackParam, deck, node)
    ZBControlCallback focusCallback = nullptr;           // (1 gained / 0 lost, callbackParam, deck, node)
    ZBControlCallback columnOrderCallback = nullptr;     // (-1, -1, -1, node)
    ZBNodeKeyCallback keyCallback = nullptr;             // keys the node does not use; its answer is ours
    ZBNodeMenuCallback menuCallback = nullptr;           // row-menu commands the node does not handle

private:
    // Makes this node the observer of list alone.
    void observe(ZBList* list);
    void makeTableViewIfMissing();
    // Rows are laid out in columns under a header bar (the column view of a plain list).
    bool showsColumns() const;
    // The table's y of a node-local y.
    float tableY(float nodeY) const;
    void applyFlags();

    bool onPointerDown(float px, float py, int32_t pointer);
    bool onPointerUp(float px, float py, int32_t pointer, int32_t modifiers);
    void onPointerMove(float px, float py);
    bool onKey(int32_t keyCode, int32_t modifiers);
    // Selects the cursor item when nothing is, then moves down one row and selects that one too.
    void extendSelectionDown();
    void removeAfterQuestion(bool removeWhenConfirmed);

    // Header bar.
    void makeDefaultColumns();
    bool onHeaderPress(float px, int32_t pointer);
    void onHeaderMove(float px, float py);
    void showHeaderMenu();
    // The visible column whose right edge is within 4 units of x, or -1 (with its width).
    int32_t columnEdgeAt(float px, int32_t* edgeWidth, int32_t* columnUnder) const;
    void showResizeCursor(bool on);
    void sortBy(int32_t column);

    // Singer rows.
    bool singerTap(int32_t row, float x, float y, bool wasCursor);
    void measureSingerTexts(ZBPlaylistRowPen& pen, bool approval);
    ZBString singerSongText(int32_t trackId, float keyAdjust) const;
    void startTrackDrag(float px, float py);
    // The row under a node-local y and whether y lies in its lower half; -1 is taken as row 0.
    int32_t dropRow(float py, bool& lowerHalf, int32_t& rawRow) const;
    bool dropFromOtherNode(const ZBDragDropTrack& track, ZBList* list, float py, bool query);

    // Asks for the picture of an artwork row: shown at once when cached, else queued.
    void requestRowPicture(ZBRenderContext* renderContext, ZBTableViewCell& cell, const TZBDatabaseTrack& track);
    ZBArtworkCache* pictureCache();
    const ZBRowColour& colourOfHid(int32_t hid) const;
    ZBString loadedOnText(const ZBListItem& item) const;

    int32_t fontAdjust = 0;
    int32_t rowHeightPx = 42;
    int32_t baseRowHeight = 42;
    ZBString fontName;
    float fontSizePx = 12.0f;
    float baseFontSize = 12.0f;
    ZBRowColour fontcolor{0, 0, 0, 0};
    ZBRowColour fontcolorsort{0, 0, 0, 0};
    ZBRowColour fontcolorloaded{0, 0, 0, 0};
    ZBRowColour cursorcolor{0, 0, 0, 0};
    ZBRowColour cursorcoloractive{0, 0, 0, 0};
    ZBRowColour linecolor1{0, 0, 0, 0};
    ZBRowColour linecolor2{0, 0, 0, 0};
    std::array<ZBRowColour, 11> tagColours{};
    uint8_t keyColours = 1;
    // Set on any thread (setList, notify), cleared by the draw that acts on them.
    std::atomic<bool> listChanged{false};
    std::atomic<bool> rowsChanged{false};
    std::atomic<bool> scrollToCursor{false};
    uint8_t focused = 0;
    int32_t listMode = -1;
    int32_t viewMode = ArtworkView;
    int32_t requestedViewMode = ArtworkView;
    std::unique_ptr<ZBTableView> tableView;
    ZBList* shownList = nullptr;                 // under the skin lock
    std::atomic<ZBList*> pendingList{nullptr};   // handed over by a master on another window
    std::atomic<ZBList*> observedList{nullptr};  // the one list this node observes
    float menuX = 0.0f;
    float menuY = 0.0f;
    uint8_t trackDropMode = 0;
    uint8_t resizeCursorShown = 0;
    uint8_t headerPressed = 0;
    int32_t headerWidth = 0;   // sum of the visible column widths; under columnLock
    int32_t compactRowHeight = 19;
    std::unique_ptr<ZBMenu> rowMenu;
    std::unique_ptr<ZBMenu> sortMenu;
    std::unique_ptr<ZBMenu> columnMenu;
    // Changed exclusively on the GUI thread, read shared by the drawing thread.
    mutable std::shared_mutex columnLock;
    std::vector<ZBPlaylistColumn> columns;
    uint8_t sortBlocked = 0;
    uint8_t resizeBlocked = 0;
    std::unique_ptr<ZBDrawContext> headerCanvas;
    std::unique_ptr<ZBTexture> headerTexture;
    std::atomic<bool> headerDirty{true};
    // loadColumns' reading of one file: takes its layout when it parses, changes nothing otherwise.
    ZBSavedFileState::Outcome readColumnFile(const std::string& file);
    ZBSavedFileState columnFileState;   // what the column file held, so a save writes only changes
    int32_t resizingColumn = -1;
    int32_t resizeStartWidth = 0;
    // Singer-row text sizes, measured once per skin read (0: not yet).
    float approveDenyWidth = 0;
    float denyWidth = 0;
    float songCountWidth = 0;
    float approveDenyHeight = 0;
    int64_t reloadCount = 0;
    ZBNodeBrowser* listOwner = nullptr;
    ZBArtworkCache* artworkCache = nullptr;   // made on the first picture request
    // Pictures the cache finished for this node's rows; shared with the loads under way, so one
    // that ends after the node is gone lands in a queue nobody reads and is freed with it.
    ZBArtworkReplyQueueRef imageQueue = std::make_shared<ZBArtworkReplyQueue>();
};
