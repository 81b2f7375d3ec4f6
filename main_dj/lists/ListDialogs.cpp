/*
 * Opens the modal windows behind the list commands and carries their results into ZBList, the
 * track's file and the database. A callback reports to the observer and hands a lambda to
 * runOutsideEvents, which runs it at once or after the event. The work then reads a list pointer
 * under the skin lock, lets go of the lock and shows its window. Because the list may disappear
 * meanwhile, the result reaches it only through withListIfRegistered. The tag editor differs: it
 * edits a copy of the record, which goes to the file and the database and not back through the
 * list.
 */
#include "main_dj/lists/ListDialogs.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <ctime>
#include <functional>
#include <vector>

#include "codecs/ZBTagFile.h"
#include "common/ZBFileSystem.h"
#include "common/ZBLanguage.h"
#include "common/ZBLogging.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBITunesLibrary.h"
#include "database/ZBList.h"
#include "database/trackKeyText.h"
#include "database/KeyNotation.h"
#include "gui/AddFilesDialogLayout.h"
#include "gui/CCatchEventsDialog.h"
#include "gui/CEventsAddDialog.h"
#include "gui/ColumnOrderLayout.h"
#include "gui/TagEditorLayout.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/shell/MainSkinLock.h"

namespace {

// The type the browser gives its "Search results" list.
constexpr int kSearchResultsListType = 215;
// Reaches FListImport as its value argument; kEmptyLibraryTag is the same number but travels as
// the tag of FAddDialog, so the two are independent.
constexpr int kAppendingImport = 100;
constexpr int kEmptyLibraryTag = 100;
// Counted in UTF-16 units; limitTagText keeps 4093 instead when the cut would split a surrogate
// pair.
constexpr int kLongestTagText = 4094;
// The latest day start dateFilterRange accepts, one below the largest signed 32-bit number.
constexpr int64_t kLastDayStart = 2147483646;

// Starts with "|" because addFilesWithDialog puts the translated description in front; a wildcard
// alternates description and patterns, separated by "|".
const char* const kAddFilesWildcard =
    "|*.mp3;*.wav;*.wma;*.ogg;*.m4a;*.mp4;*.aif;*.aiff;*.flac;*.cda;*.mpg;*.mpe;*.m4v;*.avi;*.asf;*.wmv;*.m2v;"
    "*.mkv;*.flv;*.mpeg;*.mov;*.zip;*.aac;*.divx|MPEG Layer 3 (*.mp3)|*.mp3";
const char* const kImportWildcard = "List (*.ndl, *.m3u)|*.ndl;*.m3u";
const char* const kM3uWildcard = "List (*.m3u)|*.m3u";
const char* const kCsvWildcard = "List (*.csv)|*.csv";

// Goes through UTF-8 and a C string, so the text ends at the first null character, and bytes that
// are not valid UTF-8 give an empty wxString.
wxString toWx(const ZBString& text)
{
    return wxString::FromUTF8(text.toStdString().c_str());
}

ZBString fromWx(const wxString& text)
{
    return ZBString(std::string(text.utf8_str()));
}

// Null while there is no main window; wxWidgets accepts a dialog without a parent.
wxWindow* dialogParent()
{
    return mainWindow ? mainWindow->getToolkitWindow() : nullptr;
}

// The list a list node shows, read under the skin lock (the render thread may swap it).
ZBList* listOf(ZBDrawNode* node)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin || !node)
        return nullptr;
    // Held for the read alone. The pointer outlives the lock, so code that waits on a window must
    // go back through withListIfRegistered before using the list.
    ZBSkin::LockGuard guard(*skin);
    return listOfListNode(node);
}

ZBList* playlistList()
{
    return listOf(mainSkinControl("playlist"));
}

// A null active node, or one that shows no list, falls through to the playlist. Each lookup takes
// and releases the skin lock by itself, so no lock is held on return.
ZBList* currentOrPlaylistList()
{
    ZBList* current = listOf(activeListNode);
    return current ? current : playlistList();
}

// Modal dialogs never open inside a control callback or under the skin lock: the drawing would
// wait for the lock as long as the dialog stays open.
void runOutsideEvents(std::function<void()> action)
{
    // A deferred action outlives the caller's stack frame, so the lambdas passed in must capture
    // by value.
    if (ZBNodeCallbackScope::isActive() || ZBSkin::anyLockHeldByThisThread())
        runAfterEvent(std::move(action));
    else
        action();
}

// Windows need the toolkit; a program without it (a test without a display) has no dialogs.
bool toolkitRunning(const char* what)
{
    if (wxTheApp)
        return true;
    ZBLOG("%s: no window toolkit, nothing shown", what);
    return false;
}

// A list chosen before a chooser opened is used only while it still exists. Nothing modal may run
// inside use: the list cannot go away until it returns.
void withListIfRegistered(ZBList* list, const std::function<void(ZBList*)>& use)
{
    // A null list is skipped without a log line. When use does not run, the caller's result
    // variable keeps its starting value, so callers choose that value to mean "nothing to report"
    // or "nothing found".
    if (list && !ZBList::visitIfRegistered(list, nullptr, use))
        ZBLOG("list: the list went away while its dialog was open");
}

// Shows the message with the path on a line below it, under an empty caption. It is modal, so call
// it after withListIfRegistered has returned, not inside use.
void reportListFileFailure(const char* what, const ZBString& path, const ZBString& message)
{
    ZBLOG("error: list %s failed: %s", what, path.toStdString().c_str());
    showMessageBox(message + ZBString("\n") + path, ZBString(), dialogParent());
}

void exportList(bool csv)
{
    // The playlist view must exist even when the list to export belongs to the sidelist.
    if (!mainSkinControl("playlist"))
        return;
    ZBList* list = currentOrPlaylistList();
    if (!list)
        return;
    ZBString chosen;
    if (!chooseFile(languageTextOrName("txt_saveas_list_title"), ZBString(), ZBString(),
                    ZBString(csv ? kCsvWildcard : kM3uWildcard), true, &chosen, dialogParent()) ||
        chosen.isEmpty())
        return;
    // Starts as true so that a list that went away during the chooser is only logged and not also
    // reported as a failed save.
    bool written = true;
    withListIfRegistered(list, [&](ZBList* target) {
        written = csv ? target->exportCsv(chosen) : target->exportM3u(chosen);
    });
    if (!written)
        reportListFileFailure("export", chosen, ZBString("The list could not be saved."));
}

void importITunesLibrary()
{
    if (ZBList* list = playlistList())
        showITunesImportDialog(list);
}

// Null when the id is absent or belongs to another kind of control; callers skip such a field.
wxTextCtrl* textField(wxWindow& dialog, int id)
{
    return dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id));
}

void setLabel(wxWindow& dialog, int id, const char* textName)
{
    if (wxWindow* control = dialog.FindWindow(id))
        control->SetLabel(toWx(languageTextOrName(textName)));
}

// What the tag editor showed and where: the record's text of a field and the control that holds it.
struct TagRow {
    TagField field;
    int controlId;
};
// Drives both directions: runTagEditor fills the controls from these rows and applyTagEdits reads
// them back, so a row added here is shown and saved. The musical key is handled apart because its
// control is a wxChoice.
const TagRow kTagRows[] = {
    {TAG_FILENAME, tageditor::kFileName}, {TAG_TITLE, tageditor::kTitle},   {TAG_ARTIST, tageditor::kArtist},
    {TAG_ALBUM, tageditor::kAlbum},       {TAG_TRACK, tageditor::kTrack},   {TAG_YEAR, tageditor::kYear},
    {TAG_GENRE, tageditor::kGenre},       {TAG_COMMENT, tageditor::kComment},
};

// Copies the edited fields into the record; true when anything changed.
bool applyTagEdits(wxDialog& dialog, TZBDatabaseTrack& rec, int initialKeySelection)
{
    bool changed = false;
    for (const TagRow& row : kTagRows) {
        // The path is shown but not taken back: saveTagEdits uses the record's own path to find
        // the file.
        if (row.field == TAG_FILENAME)
            continue;
        wxTextCtrl* field = textField(dialog, row.controlId);
        if (!field)
            continue;
        // Cut before the comparison, so the text compared is exactly the text that would be
        // stored.
        const ZBString text = limitTagText(fromWx(field->GetValue()));
        if (text == rec.tag(row.field))
            continue;
        // A bad number drops this field alone and the other edits still apply. "12a" or a lone "+"
        // leaves the old value, while "-5" and an empty text are stored.
        if ((row.field == TAG_TRACK || row.field == TAG_YEAR) && !isAcceptedTagNumber(text))
            continue;
        rec.tag(row.field) = text;
        // The record holds the genre as text and as an index; both must change together.
        if (row.field == TAG_GENRE)
            rec.gnr1 = genreIndexOf(text);
        changed = true;
    }
    auto* key = dynamic_cast<wxChoice*>(dialog.FindWindow(tageditor::kKey));
    // Compared with the selection the dialog opened with and not with the record's key, so a key
    // that had no entry in the list survives unless the user picks one.
    if (key && key->GetSelection() != initialKeySelection) {
        const int selection = key->GetSelection();
        // No selection means key 0; otherwise the entry's text is turned back into an index, so
        // the entries must be texts getKeyFromText can read.
        const int newKey =
            selection == wxNOT_FOUND ? 0 : getKeyFromText(key->GetString(unsigned(selection)).utf8_str().data());
        // A different entry can still stand for the same key, which is not a change.
        if (newKey != rec.pitch_key) {
            rec.pitch_key = newKey;
            // The key column shows the text kept beside the index.
            rec.tag(TAG_KEY) = trackKeyText(newKey);
            changed = true;
        }
    }
    return changed;
}

// Writes the record's tags to its file and stores the record. A missing file keeps the record
// as it was; a file that cannot be written still gets its record updated.
void saveTagEdits(TZBDatabaseTrack& rec)
{
    const ZBString caption;
    // The word-search text follows the tags; it is rebuilt from them.
    rec.searchText = ZBString();
    const ZBString& path = rec.tag(TAG_FILENAME);
    // Returns before addTrack, so the edits stay in the caller's copy and neither the database nor
    // the lists see them.
    if (!fileExists(path)) {
        ZBLOG("tag editor: '%s' is missing, nothing saved", path.toStdString().c_str());
        showMessageBox(languageTextOrName("txt_tag_saving_error"), caption, dialogParent());
        return;
    }
    bool written = false;
    {
        // The inner block destroys the tag file before the record is stored and the lists are
        // told.
        ZBTagFile file;
        if (file.open(path)) {
            // Walks the enum, so it relies on the order of the TagField values from TAG_ARTIST to
            // TAG_FILENAME. Fields the editor does not show are written too, with what the record
            // holds.
            for (int field = TAG_ARTIST; field <= TAG_FILENAME; ++field)
                file.setField(TagField(field), rec.tag(TagField(field)));
            written = file.save();
            file.close();
        }
    }
    ZBDatabase::getInstance()->addTrack(&rec);
    // Comes after addTrack, so a list that reads the track again in response finds the new record.
    ZBList::notifyTrackChanged(rec.id);
    // Shown last: the message box waits for the user, and by then the record is already stored.
    if (!written)
        showMessageBox(languageTextOrName("txt_tag_saving_error"), caption, dialogParent());
}

// Copies the cursor row's item and record inside the visit and works on the copies from there on.
// The list may therefore go away while the editor is open without affecting the edit.
void runTagEditor(ZBList* list)
{
    ZBListItem item;
    TZBDatabaseTrack rec;
    bool found = false;
    withListIfRegistered(list, [&](ZBList* current) {
        // The cursor is -1 without a row and may lie past the end of a list that shrank; found
        // then stays false and no dialog opens.
        const int cursor = current->getCursor();
        found = cursor >= 0 && cursor < current->getCount() && current->getTrackAt(cursor, &item, &rec);
    });
    if (!found || !toolkitRunning("tag editor"))
        return;

    CCatchEventsDialog dialog(dialogParent(), wxID_ANY, toWx(languageTextOrName("txt_taginfo")), wxDefaultPosition,
                              wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    // Must run before the labels and values are set, since it creates the controls that the
    // lookups below find by id.
    TagEditorLayout(&dialog, true, true);
    setLabel(dialog, tageditor::kTitleLabel, "txt_tag_title");
    setLabel(dialog, tageditor::kArtistLabel, "txt_tag_artist");
    setLabel(dialog, tageditor::kAlbumLabel, "txt_tag_album");
    setLabel(dialog, tageditor::kTrackLabel, "txt_tag_track");
    setLabel(dialog, tageditor::kYearLabel, "txt_tag_year");
    setLabel(dialog, tageditor::kGenreLabel, "txt_tag_genre");
    setLabel(dialog, tageditor::kCommentLabel, "txt_tag_comment");
    setLabel(dialog, tageditor::kKeyLabel, "txt_tag_key");
    setLabel(dialog, wxID_OK, "txt_update");
    setLabel(dialog, wxID_CANCEL, "txt_cancel");
    if (tagEditorFilenameBoxSizer)
        tagEditorFilenameBoxSizer->GetStaticBox()->SetLabel(toWx(languageTextOrName("txt_tag_filename")));
    if (tagEditorTagInfoBoxSizer)
        tagEditorTagInfoBoxSizer->GetStaticBox()->SetLabel(toWx(languageTextOrName("txt_taginfo")));

    // ChangeValue, unlike SetValue, sends no text event, so filling the fields does not look like
    // typing.
    for (const TagRow& row : kTagRows)
        if (wxTextCtrl* field = textField(dialog, row.controlId))
            field->ChangeValue(toWx(rec.tag(row.field)));

    // The key list in the user's notation; an entry's index stays its key index.
    int initialKeySelection = wxNOT_FOUND;
    if (auto* key = dynamic_cast<wxChoice*>(dialog.FindWindow(tageditor::kKey))) {
        key->Clear();
        key->Append("--");
        // Keys 1 to 24 follow the "--" entry at index 0, so key 5 sits at index 5.
        for (int index = 1; index <= 24; ++index)
            key->Append(wxString::FromUTF8(getKeyText(index)));
        const wxString current = wxString::FromUTF8(getKeyText(rec.pitch_key));
        // An empty key text selects nothing. The search is case-sensitive, so entries that differ
        // only in case are kept apart.
        initialKeySelection = current.empty() ? wxNOT_FOUND : key->FindString(current, true);
        key->SetSelection(initialKeySelection);
    }
    // The language's labels may be longer than the layout's.
    dialog.GetSizer()->SetSizeHints(&dialog);
    dialog.CentreOnParent(wxBOTH);

    const int code = runModal(dialog);
    // Every other code counts as confirmation and goes on to read the fields.
    if (code == kDialogCodeCancel || code == kDialogCodeNo)
        return;
    // With nothing changed, neither the file nor the database is touched.
    if (!applyTagEdits(dialog, rec, initialKeySelection))
        return;
    saveTagEdits(rec);
}

// Gives both move buttons one handler; the event's id tells up from down. The handler captures
// nothing and finds its view through dialog.listNode, which runColumnOrderDialog sets.
void installColumnOrderRows()
{
    for (const int id : {kColumnOrderMoveUpId, kColumnOrderMoveDownId})
        CCatchEventsDialog::addRow(CCatchEventsDialog::EventKind::Button, id,
                                   [](CCatchEventsDialog& dialog, wxCommandEvent& event) {
                                       auto* columns = dynamic_cast<wxListBox*>(dialog.FindWindow(kColumnOrderListId));
                                       ZBNodePlaylist* node = dialog.listNode;
                                       if (!columns || !node || !node->skin)
                                           return false;
                                       // Taken per click, only around the move, so the view's
                                       // columns do not change while another thread works under
                                       // the lock.
                                       ZBSkin::LockGuard guard(*node->skin);
                                       node->moveColumnInList(columns->GetSelection(),
                                                              event.GetId() == kColumnOrderMoveUpId, columns);
                                       return false;
                                   });
}

// listNode may be stale when a deferred request runs, so it is only compared with the two current
// views and not dereferenced until one of them matches.
void runColumnOrderDialog(ZBNodePlaylist* listNode)
{
    // The view may have gone with a skin change since the request.
    if (listNode != mainSkinControl("playlist") && listNode != mainSkinControl("sidelist"))
        return;
    if (!toolkitRunning("column order"))
        return;
    installColumnOrderRows();
    CCatchEventsDialog dialog(dialogParent(), wxID_ANY, "Reorder columns", wxDefaultPosition, wxDefaultSize,
                              wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "-");
    // Set before the dialog runs, because the button handler gives up when it finds no node.
    dialog.listNode = listNode;
    ColumnOrderLayout(&dialog, true, true);
    {
        // The block releases the lock before runModal; holding it longer would stop the drawing
        // for as long as the dialog is open.
        ZBSkin::LockGuard guard(*listNode->skin);
        listNode->fillColumnList(dynamic_cast<wxListBox*>(dialog.FindWindow(kColumnOrderListId)));
    }
    dialog.CentreOnParent(wxBOTH);
    runModal(dialog);
}

void runDateFilterDialog()
{
    auto* browser = dynamic_cast<ZBNodeBrowser*>(mainSkinControl("browser"));
    // Without a browser or its history list there is nothing to filter, and no calendar opens.
    ZBList* history = browser ? browser->getSpecialList(ZBNodeBrowser::History) : nullptr;
    if (!history || !toolkitRunning("date filter"))
        return;
    wxDialog dialog(dialogParent(), wxID_ANY, "Select date", wxDefaultPosition, wxDefaultSize,
                    wxDEFAULT_DIALOG_STYLE, "dialog");
    // The sizers and controls made with new are not deleted here: SetSizer hands the sizers to the
    // dialog, and child windows are destroyed with their parent.
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* calendar = new wxCalendarCtrl(&dialog, wxID_ANY, wxDateTime::Today(), wxDefaultPosition, wxDefaultSize,
                                        wxCAL_SHOW_HOLIDAYS, "CalendarCtrl");
    top->Add(calendar, 0, wxALL | wxALIGN_CENTER, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(&dialog, wxID_OK, _("OK")), 0, wxALL, 5);
    // Labelled "None" but carrying the cancel id, so it ends in the branch that clears the filter
    // and not in one that leaves it alone.
    buttons->Add(new wxButton(&dialog, wxID_CANCEL, _("None")), 0, wxALL, 5);
    top->Add(buttons, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, 5);
    dialog.SetSizer(top);
    top->SetSizeHints(&dialog);
    dialog.CentreOnParent(wxBOTH);

    const int code = runModal(dialog);
    if (code == kDialogCodeOK || code == kDialogCodeYes) {
        const auto [from, to] = dateFilterRange(calendar->GetDate());
        const time_t start = time_t(from);
        char text[128] = "";
        // The formatted time is for the log line only; text stays empty if the conversion fails,
        // and the filter is set all the same.
        if (const std::tm* local = std::localtime(&start))
            std::strftime(text, sizeof text, "%c", local);
        ZBLOG("selected %s (%d .. %d)", text, int(from), int(to));
        // The range is copied through init captures because lambdas could not capture structured
        // bindings by name before C++20.
        withListIfRegistered(history, [from = from, to = to](ZBList* list) {
            // Only the two times carry a chosen value; the other criteria get null, -1, empty
            // texts or false.
            list->setFilter(nullptr, -1, -1, -1, -1, -1, ZBString(), ZBString(), false, from, to, true);
        });
    } else if (code == kDialogCodeCancel || code == kDialogCodeNo) {
        ZBLOG("selected NONE");
        withListIfRegistered(history, [](ZBList* list) { list->clearFilter(true); });
    }
}

// Checks the main window and the playlist again, since either may have gone between FAddDialog's
// request and a deferred run.
void runAddDialog(int32_t tag)
{
    if (!mainWindow || !mainSkinControl("playlist") || !toolkitRunning("add dialog"))
        return;
    // The actions are set before the dialog is created. Two of them call the ordinary callbacks
    // with -1 and a null node, so these run the same path as a skin button, observer included.
    CEventsAddDialog::setAction(CEventsAddDialog::kAddFilesId, [] { addFilesWithDialog(); });
    CEventsAddDialog::setAction(CEventsAddDialog::kAddFolderId, [] { FAddDir(0, -1, -1, nullptr); });
    CEventsAddDialog::setAction(CEventsAddDialog::kImportITunesId, [] { importITunesLibrary(); });
    CEventsAddDialog::setAction(CEventsAddDialog::kImportListId, [] { FListImport(kAppendingImport, -1, -1, nullptr); });

    CEventsAddDialog dialog(dialogParent(), wxID_ANY, toWx(languageTextOrName("txt_addsongs_title")),
                            wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "-");
    AddFilesDialogLayout(&dialog, true, true);
    setLabel(dialog, CEventsAddDialog::kAddFilesId, "txt_add_files");
    setLabel(dialog, CEventsAddDialog::kAddFolderId, "txt_add_folder");
    setLabel(dialog, CEventsAddDialog::kImportITunesId, "txt_import_itunes");
    setLabel(dialog, CEventsAddDialog::kImportListId, "txt_import_list");
    // The tag selects just the opening sentence; the third text follows in both cases.
    const ZBString first = languageTextOrName(tag == kEmptyLibraryTag ? "txt_add_dialog_msg1" : "txt_add_dialog_msg2");
    const ZBString message = first + languageTextOrName("txt_add_dialog_msg3");
    if (wxWindow* text = dialog.FindWindow(kAddFilesMessageId))
        text->SetLabel(toWx(message));
    // Fits the window after the labels and the message are in place, because their translated
    // lengths decide its size.
    dialog.GetSizer()->SetSizeHints(&dialog);
    dialog.CentreOnParent(wxBOTH);
    runModal(dialog);
}

} // namespace

// Checks the form and not the size: "1999" and "-12" pass, "+" fails because nothing follows the
// sign, and "19 99" fails at the space. Only the digits 0 to 9 count, and a run of any length is
// accepted.
bool isAcceptedTagNumber(const ZBString& text)
{
    const std::u16string units = text.toU16String();
    // Index of the first unit that must be a digit: 1 after a sign, else 0. The empty test comes
    // first so that units[0] is not read from an empty text.
    size_t start = !units.empty() && (units[0] == u'+' || units[0] == u'-') ? 1 : 0;
    if (units.empty())
        return true;
    if (start == units.size())
        return false;
    for (size_t n = start; n < units.size(); ++n)
        if (units[n] < u'0' || units[n] > u'9')
            return false;
    return true;
}

ZBString limitTagText(const ZBString& text)
{
    if (text.length() <= kLongestTagText)
        return text;
    int end = kLongestTagText;
    // Never keep the first half of a surrogate pair alone.
    const char16_t last = text.c_str()[end - 1];
    // This range holds the first halves of pairs. In a text of 5000 units, a first half at index
    // 4093 lowers end from 4094 to 4093; a second half there has its partner at index 4092, so the
    // pair stays whole.
    if (last >= 0xD800 && last <= 0xDBFF)
        --end;
    return text.left(end);
}

std::pair<int64_t, int64_t> dateFilterRange(const wxDateTime& day)
{
    // The calendar's day as seconds since 1970. A start of 86400 gives 86400 .. 172799; an invalid
    // day becomes -1 and gives -1 .. 86398.
    int64_t start = day.IsValid() ? int64_t(day.GetTicks()) : -1;
    if (start < 0 || start > kLastDayStart)
        start = -1;
    return {start, start + 86399};
}

void FAddDialog(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FAddDialog", value, tag, deck, node);
    ZBLOG("FAddDialog param=%d, tag=%d, deck=%d", value, tag, deck);
    if (!mainWindow || !mainSkinControl("playlist"))
        return;
    // Only the tag is captured; the node may no longer exist when a deferred action runs.
    runOutsideEvents([tag] { runAddDialog(tag); });
}

// Opens its chooser directly, without runOutsideEvents, so call it neither inside a control
// callback nor with the skin lock held.
void addFilesWithDialog()
{
    ZBList* list = playlistList();
    if (!list)
        return;
    std::vector<ZBString> chosen;
    const ZBString wildcard = languageTextOrName("txt_all_supported_files") + ZBString(kAddFilesWildcard);
    if (!chooseFiles(languageTextOrName("txt_addfile_title"), ZBString(), wildcard, &chosen, dialogParent()))
        return;
    // The whole selection is added in a single visit, so the list cannot go away between two
    // files.
    withListIfRegistered(list, [&chosen](ZBList* target) {
        for (const ZBString& path : chosen)
            target->addFile(path);
    });
}

// The arguments go to the observer alone. The playlist's list is looked up inside the action, so a
// deferred call uses the list shown at that time.
void FAddDir(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FAddDir", value, tag, deck, node);
    runOutsideEvents([] {
        ZBList* list = playlistList();
        if (!list)
            return;
        ZBString folder;
        if (!chooseFolder(languageTextOrName("txt_addfolder_title"), ZBString(), &folder, dialogParent()) ||
            folder.isEmpty())
            return;
        withListIfRegistered(list, [&folder](ZBList* target) { target->addFolder(folder, true); });
    });
}

void FListImport(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FListImport", value, tag, deck, node);
    runOutsideEvents([value] {
        if (!mainSkinControl("playlist"))
            return;
        ZBList* list = currentOrPlaylistList();
        if (!list)
            return;
        // A list imported into the search results would vanish with the next search.
        if (list->getType() == kSearchResultsListType)
            clearSearchField(0, -1, -1, nullptr);
        ZBString chosen;
        if (!chooseFile(languageTextOrName("txt_load_list_title"), ZBString(), ZBString(), ZBString(kImportWildcard),
                        false, &chosen, dialogParent()) ||
            chosen.isEmpty())
            return;
        // True from the start, as in exportList: a list that vanished during the chooser is logged
        // but not reported as a bad file.
        bool imported = true;
        // The second argument asks for replacement: value 100 makes it false and keeps the present
        // entries, value 0 makes it true.
        withListIfRegistered(list, [&](ZBList* target) { imported = target->importList(chosen, value != kAppendingImport); });
        if (!imported)
            reportListFileFailure("import", chosen, languageTextOrName("txt_file_not_loaded"));
    });
}

void FListExport(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FListExport", value, tag, deck, node);
    runOutsideEvents([] { exportList(false); });
}

void FListExportCsv(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FListExportCsv", value, tag, deck, node);
    runOutsideEvents([] { exportList(true); });
}

// Picks the list at the time of the call, so a focus change before the editor opens does not
// switch lists; the cursor row is read later, by runTagEditor. There is no fallback to the
// playlist: without an active list nothing opens.
void FListTagEdit(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("FListTagEdit", value, tag, deck, node);
    ZBList* list = listOf(activeListNode);
    if (!list)
        return;
    runOutsideEvents([list] { runTagEditor(list); });
}

void showDateFilterDialog()
{
    runOutsideEvents([] { runDateFilterDialog(); });
}

// The pointer may wait in a deferred action; runColumnOrderDialog checks that it is still a
// current view before using it.
void showColumnOrderDialog(ZBNodePlaylist* listNode)
{
    if (!listNode)
        return;
    runOutsideEvents([listNode] { runColumnOrderDialog(listNode); });
}

// A node that is not a list view turns into null in the cast, and the request is dropped.
void columnOrderCallback(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    notifyControlCallbackObserver("columnOrderCallback", value, tag, deck, node);
    showColumnOrderDialog(dynamic_cast<ZBNodePlaylist*>(node));
}
