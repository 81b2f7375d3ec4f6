/*
 * Drives the list dialogs of the running program and checks what they leave in the lists, the
 * database, exported files and tags. A test first queues its answers and then triggers a command;
 * a queued script receives the real dialog, presses buttons or fills fields, and returns the code
 * that ends it. The questions asked are recorded, so texts, order and number can be checked
 * afterwards. A command function called directly shows its dialog before it returns, while one
 * started by a control waits for answers.runPending(). Two plain tests cover the tag text rules
 * and the day range without starting the program.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/choice.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/ZBTagFile.h"
#include "common/ZBAppFolders.h"
#include "common/ZBVocabulary.h"
#include "database/ZBDatabase.h"
#include "database/ZBITunesLibrary.h"
#include "database/ZBList.h"
#include "database/KeyNotation.h"
#include "gui/CEventsAddDialog.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlCallbacks.h"
#include "main_dj/lists/ListControls.h"
#include "main_dj/lists/ListDialogs.h"
#include "tests/common/XvfbDisplay.h"
#include "tests/main_dj/HeadlessProgramTest.h"
#include "tests/main_dj/TestToolkit.h"
#include "tests/support/RunQuietly.h"

namespace {

namespace fs = std::filesystem;

// The running program on a headless main window with the windowing toolkit up on the test's own
// X server, so that the dialogs are built as on screen; the test's answers act on them.
class ListDialogsTest : public HeadlessProgramTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(toolkit.start());
        // Set before the application folders are created, so that they are made below the
        // temporary folder and not in the user's own data folder.
        setenv("XDG_DATA_HOME", (temp / "data").c_str(), 1);
        ASSERT_TRUE(createAppDataFolders(ZBString(NORVIK_SOURCE_DIR "/resources/norvikdecks")));
        // A fatal failure in a helper ends only the helper; this macro makes it end SetUp too, and
        // the test body is then skipped.
        ASSERT_NO_FATAL_FAILURE(startProgram());
        playlist = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
        ASSERT_NE(playlist, nullptr);
        collection = listOfListNode(playlist);
        ASSERT_NE(collection, nullptr);
    }
    void TearDown() override
    {
        // An observer may capture a test's local variables by reference, so it is removed before
        // the shutdown below can call it.
        setControlCallbackObserver(nullptr);
        // The application object is null if the toolkit did not come up. Idle work is run while
        // the program still stands; the program is then stopped before the toolkit its windows are
        // built on.
        if (wxTheApp)
            wxTheApp->ProcessIdle();
        stopProgram();
        resetAppDataFoldersForTesting();
        toolkit.stop();
    }

    // A short tone; ".flac" and ".wav" by sox, ".mp3" (any case) by ffmpeg.
    std::string tone(const std::string& name)
    {
        const std::string path = temp / name;
        fs::create_directories(fs::path(path).parent_path());
        const std::string extension = fs::path(name).extension().string();
        // The extension keeps the case of the name, so both spellings are compared; other names go
        // to sox, which picks the format from the extension.
        if (extension == ".MP3" || extension == ".mp3")
            EXPECT_TRUE(runQuietly({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3",
                                    "-y", path}))
                << "ffmpeg could not make " << name;
        else
            EXPECT_TRUE(runQuietly({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.3", "sine",
                                    "440", "gain", "-6"}))
                << "sox could not make " << name;
        return path;
    }
    // The entries' file names below the temporary folder.
    std::vector<std::string> names(ZBList* list)
    {
        std::vector<std::string> out;
        for (const ZBListItem& item : list->getItems()) {
            TZBDatabaseTrack rec;
            EXPECT_TRUE(ZBDatabase::getInstance()->getTrack(item.id, &rec));
            const std::string file = rec.tags[TAG_FILENAME].toStdString();
            // A name that does not start with the temporary folder is kept whole, so a stray entry
            // shows up in a failed comparison instead of being cut at a wrong place.
            out.push_back(file.rfind(temp.path(), 0) == 0 ? file.substr(temp.path().size() + 1) : file);
        }
        return out;
    }
    // A dialog answered by a script that acts on it as the user would.
    void answerDialog(std::function<int(wxDialog&)> script)
    {
        // A flow that goes on to a chooser needs an answer for that as well: the tests queue this
        // one first and the chooser's second, both before the command starts.
        ZBDialogAnswer answer;
        answer.script = std::move(script);
        answers.queueAnswer(answer);
    }
    // Serves file choosers for one file, folder choosers and save choosers alike. The chooser for
    // several files is answered through the files member instead.
    void answerFile(const std::string& path)
    {
        ZBDialogAnswer answer;
        answer.ok = true;
        answer.text = path;
        answers.queueAnswer(answer);
    }
    // Sends the button event straight to the dialog. The handler has run when ProcessWindowEvent
    // returns, so the return code read next is the one it set, and a script can pass it on to end
    // the dialog.
    static int clickButton(wxDialog& dialog, int id)
    {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(dialog.FindWindow(id));
        dialog.ProcessWindowEvent(click);
        return dialog.GetReturnCode();
    }
    std::vector<ZBDialogQuestion> asked(ZBDialogQuestion::Kind kind) const
    { return answers.questions(kind); }
    // Files are added in the background, so the count is polled for up to 30 seconds. A higher
    // count passes too; a test that needs the exact entries compares the names afterwards.
    bool countReaches(ZBList* list, int count)
    {
        return awaitCondition([&] { return list->getCount() >= count; }, std::chrono::seconds(30));
    }

    TestToolkit toolkit;
    ZBNodePlaylist* playlist = nullptr;
    ZBList* collection = nullptr;
};

// Reads in binary mode, so that line ends are compared as they were written. A file that cannot be
// opened gives an empty string, which then fails the caller's comparison.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A text of the loaded language file.
std::string text(const char* name)
{
    return getLanguageText(getTextId(name)).toStdString();
}

std::string label(wxDialog& dialog, int id)
{
    wxWindow* window = dialog.FindWindow(id);
    return window ? std::string(window->GetLabel().utf8_str()) : "<none>";
}

// Two filters, each a description and its patterns separated by a bar. The chooser's text is
// compared with it whole, so adding or reordering an extension there has to be repeated here.
const char* const kAddWildcard =
    "All supported files|*.mp3;*.wav;*.wma;*.ogg;*.m4a;*.mp4;*.aif;*.aiff;*.flac;*.cda;*.mpg;*.mpe;*.m4v;*.avi;"
    "*.asf;*.wmv;*.m2v;*.mkv;*.flv;*.mpeg;*.mov;*.zip;*.aac;*.divx|MPEG Layer 3 (*.mp3)|*.mp3";

TEST_F(ListDialogsTest, TheAddDialogGreetsAnEmptyLibraryAndOtherwiseAsksPlainly)
{
    // The dialog is handed to the script alone, so the script copies what it shows into this
    // struct for the checks that follow.
    struct Shown {
        std::string title, message, files, folder, itunes, list;
        bool folderIsDefault = false;
    } shown;
    const auto look = [&shown](wxDialog& dialog) {
        shown = {std::string(dialog.GetTitle().utf8_str()), label(dialog, 10103), label(dialog, 10104),
                 label(dialog, 10105), label(dialog, 10106), label(dialog, 10107),
                 dialog.GetDefaultItem() == dialog.FindWindow(10105)};
        return int(wxID_CANCEL);   // the close box
    };
    // Half a second after start-up the empty playlist asks for music.
    answerDialog(look);
    // This dialog opens by itself while frames run, which is why its answer had to be queued
    // beforehand.
    ASSERT_TRUE(framesUntil([&] { return !asked(ZBDialogQuestion::Modal).empty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(shown.title, "Add music");
    EXPECT_EQ(shown.message, text("txt_add_dialog_msg1") + text("txt_add_dialog_msg3"));
    EXPECT_NE(shown.message.find("Your library is empty."), std::string::npos);
    EXPECT_EQ(shown.files, "Add files");
    EXPECT_EQ(shown.folder, "Add folder");
    EXPECT_EQ(shown.itunes, "Import iTunes library");
    EXPECT_EQ(shown.list, "Import list");
    EXPECT_TRUE(shown.folderIsDefault);

    // From the list menu (tag -1), and from the skin's button, the plain text.
    answerDialog(look);
    // The library is still empty here, so it is the way of opening the dialog, not the number of
    // tracks, that selects the plain text.
    FAddDialog(0, -1, -1, nullptr);
    EXPECT_EQ(shown.message, text("txt_add_dialog_msg2") + text("txt_add_dialog_msg3"));
    EXPECT_NE(shown.message.find("Drop music files"), std::string::npos);
    answerDialog(look);
    ASSERT_TRUE(invoker().press("add", -1));
    invoker().release("add", -1);
    // The two are the start-up dialog and the direct call. Pressing the button has only scheduled
    // the third, which opens in runPending().
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 2u);   // not inside the click
    answers.runPending();
    EXPECT_EQ(asked(ZBDialogQuestion::Modal).size(), 3u);
    // Closing it did nothing and asked nothing more.
    EXPECT_TRUE(asked(ZBDialogQuestion::File).empty());
    EXPECT_TRUE(asked(ZBDialogQuestion::Folder).empty());
    EXPECT_EQ(collection->getCount(), 0);
}

TEST_F(ListDialogsTest, TheAddDialogsButtonsAddFilesAFolderAndAppendAList)
{
    const std::string a = tone("in/a.wav");
    const std::string loud = tone("in/LOUD.MP3");
    const std::string c = tone("in/c.flac");
    tone("folder/x.wav");
    tone("folder/sub/y.wav");
    const std::string extra = tone("extra.wav");
    // The unnamed stream is closed at the end of the statement, so the list file is complete on
    // disk before it is imported.
    std::ofstream(temp / "list.m3u") << extra << "\n";

    // Files, in the chooser's order.
    answerDialog([](wxDialog& dialog) { return clickButton(dialog, CEventsAddDialog::kAddFilesId); });
    ZBDialogAnswer files;
    files.ok = true;
    // Deliberately not in alphabetical order, so that a list sorted by name would fail the
    // comparison below.
    files.files = {c, loud, a};
    answers.queueAnswer(files);
    FAddDialog(0, -1, -1, nullptr);
    ASSERT_TRUE(countReaches(collection, 3));
    EXPECT_EQ(names(collection), (std::vector<std::string>{"in/c.flac", "in/LOUD.MP3", "in/a.wav"}));
    std::vector<ZBDialogQuestion> choosers = asked(ZBDialogQuestion::File);
    ASSERT_EQ(choosers.size(), 1u);
    EXPECT_EQ(choosers[0].caption, "open multiple");
    EXPECT_EQ(choosers[0].message, "Add files");
    EXPECT_EQ(choosers[0].windowName, "filedlg");
    EXPECT_EQ(choosers[0].choices, (std::vector<std::string>{kAddWildcard}));

    // A folder with its sub-folders.
    answerDialog([](wxDialog& dialog) { return clickButton(dialog, CEventsAddDialog::kAddFolderId); });
    answerFile(temp / "folder");
    FAddDialog(0, -1, -1, nullptr);
    // The three files from before plus x.wav and sub/y.wav make 5, which shows that sub-folders
    // are searched too.
    ASSERT_TRUE(countReaches(collection, 5));
    const std::vector<ZBDialogQuestion> folders = asked(ZBDialogQuestion::Folder);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].message, "Add a folder");
    EXPECT_EQ(folders[0].windowName, "wxDirCtrl");

    // A list file appends to what is there.
    answerDialog([](wxDialog& dialog) { return clickButton(dialog, CEventsAddDialog::kImportListId); });
    answerFile(temp / "list.m3u");
    FAddDialog(0, -1, -1, nullptr);
    ASSERT_TRUE(countReaches(collection, 6));
    EXPECT_EQ(names(collection).front(), "in/c.flac");
    EXPECT_EQ(names(collection).back(), "extra.wav");
    // The record covers the whole test, so this chooser comes second, after the one for adding
    // files; the folder chooser is kept under its own kind.
    choosers = asked(ZBDialogQuestion::File);
    ASSERT_EQ(choosers.size(), 2u);
    EXPECT_EQ(choosers[1].caption, "open");
    EXPECT_EQ(choosers[1].message, "Open a list");
    EXPECT_EQ(choosers[1].choices, (std::vector<std::string>{"List (*.ndl, *.m3u)|*.ndl;*.m3u"}));

    // The iTunes button asks for a playlist; without an iTunes library it says so. A cancelled
    // chooser adds nothing.
    getPreferences()->setString("ITunesLibraryXml", (temp / "no iTunes.xml").c_str(), false, ZBPreferences::Program);
    // The library is held in one instance. Forgetting it after the preference has changed makes
    // the next use look at the new path; it is forgotten again below so that the failed lookup
    // does not stay behind.
    ZBITunesLibrary::forgetInstanceForTesting();
    answerDialog([](wxDialog& dialog) { return clickButton(dialog, CEventsAddDialog::kImportITunesId); });
    FAddDialog(0, -1, -1, nullptr);
    const std::vector<ZBDialogQuestion> boxes = asked(ZBDialogQuestion::Box);
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().message, "No iTunes library was found on this computer.");
    ZBITunesLibrary::forgetInstanceForTesting();
    answerDialog([](wxDialog& dialog) { return clickButton(dialog, CEventsAddDialog::kAddFilesId); });
    // No file answer is queued this time, so the chooser counts as cancelled. It is still recorded
    // as the third one, and the count stays at 6.
    FAddDialog(0, -1, -1, nullptr);
    EXPECT_EQ(asked(ZBDialogQuestion::File).size(), 3u);
    EXPECT_EQ(collection->getCount(), 6);
}

TEST_F(ListDialogsTest, ImportReplacesLeavesASearchFirstAndExportsReadBack)
{
    const std::string a = tone("a.wav");
    const std::string b = tone("b.wav");
    const std::string c = tone("c.wav");
    ZBDatabase* library = ZBDatabase::getInstance();
    library->addFile(ZBString(a), collection);
    library->addFile(ZBString(b), collection);
    std::ofstream(temp / "one.m3u") << c << "\n";

    // The list_import control replaces the list's entries.
    answerFile(temp / "one.m3u");
    invoker().press("list_import", -1);
    invoker().release("list_import", -1);
    answers.runPending();
    // The list goes from two entries to one, so waiting for a count of at least 1 would succeed at
    // once, before the import is done. The poll therefore compares the names.
    ASSERT_TRUE(awaitCondition([&] { return names(collection) == std::vector<std::string>{"c.wav"}; },
                               std::chrono::seconds(30)));

    // Exports of the list, read back.
    answerFile(temp / "out.m3u");
    invoker().press("list_export", -1);
    invoker().release("list_export", -1);
    answers.runPending();
    // The exported list is one path per line with nothing before it, the same form the import
    // above has read.
    EXPECT_EQ(readFile(temp / "out.m3u"), c + "\n");
    answerFile(temp / "out.csv");
    FListExportCsv(0, -1, -1, nullptr);
    const std::string csv = readFile(temp / "out.csv");
    EXPECT_EQ(csv.rfind("Artist,Title,Album,TrackNo,Year,Genre,Duration,BPM,Key,Comment,Filename\n", 0), 0u) << csv;
    EXPECT_NE(csv.find(c), std::string::npos) << csv;
    const std::vector<ZBDialogQuestion> saves = asked(ZBDialogQuestion::File);
    // The import's chooser is the first of the three, so the two save choosers are at 1 and 2.
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[1].caption, "save");
    EXPECT_EQ(saves[1].message, "Save the list as");
    EXPECT_EQ(saves[1].choices, (std::vector<std::string>{"List (*.m3u)|*.m3u"}));
    EXPECT_EQ(saves[2].choices, (std::vector<std::string>{"List (*.csv)|*.csv"}));

    // Failures are told, and a failed import keeps the entries.
    EXPECT_TRUE(asked(ZBDialogQuestion::Box).empty());
    // The parent folder does not exist, so the file cannot be created and the export has to report
    // it.
    answerFile(temp / "no such folder/x.m3u");
    FListExport(0, -1, -1, nullptr);
    // This file exists and can be read, so it is the content that makes the import fail.
    std::ofstream(temp / "bad.ndl") << "<playlist/>";
    answerFile(temp / "bad.ndl");
    FListImport(0, -1, -1, nullptr);
    const std::vector<ZBDialogQuestion> boxes = asked(ZBDialogQuestion::Box);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].message.find("could not be saved"), std::string::npos) << boxes[0].message;
    EXPECT_NE(boxes[1].message.find("The file could not be loaded"), std::string::npos) << boxes[1].message;
    EXPECT_EQ(names(collection), std::vector<std::string>{"c.wav"});

    // With the search results as the current list, the search is left before the chooser opens.
    ZBList* results = ZBList::create(ZBString("Search results"), false, 215, -1);
    auto* sidelist = dynamic_cast<ZBNodePlaylist*>(invoker().node("sidelist", -1));
    ASSERT_NE(sidelist, nullptr);
    // The list shown now is remembered, because the sidelist must get it back before the search
    // results are deleted.
    ZBList* sideShown = listOfListNode(sidelist);
    {
        // The skin is locked just for the swap; the block ends the lock before the import below
        // opens its chooser.
        ZBSkin::LockGuard guard(*window->getSkin());
        sidelist->setList(results);
    }
    // The import is given no list and works on the active one, so the sidelist is made active by
    // hand.
    activeListNode = sidelist;
    std::vector<std::string> order;
    // Notes how many questions had been asked at the moment the search was cleared. If that number
    // equals the count taken just before the import, the search was left before the chooser
    // opened; one more would mean the chooser came first.
    setControlCallbackObserver([&](const char* name, int32_t, int32_t, int32_t, ZBDrawNode*) {
        if (std::string(name) == "clearSearchField")
            order.push_back("left the search after " + std::to_string(answers.questions().size()) + " questions");
    });
    const size_t before = answers.questions().size();
    FListImport(0, -1, -1, nullptr);   // cancelled
    EXPECT_EQ(order, std::vector<std::string>{"left the search after " + std::to_string(before) + " questions"});
    // Exactly one question more: the chooser, with no message box after the cancel.
    EXPECT_EQ(answers.questions().size(), before + 1);
    {
        ZBSkin::LockGuard guard(*window->getSkin());
        sidelist->setList(sideShown);
    }
    activeListNode = playlist;
    // The test owns this list. It is unregistered and deleted only now, when the sidelist shows
    // another one and no longer points to it.
    ZBList::unregister(results);
    delete results;
}

// One edit of the track under the cursor: change acts on the editor, code ends it.
struct TagEdit {
    // Names the row in failure messages and also selects the extra checks for it in the loop, so
    // the two texts must stay the same.
    const char* what;
    std::function<void(wxDialog&)> change;
    int code;
};

// The cast is not checked, so the id must belong to a text control of the dialog.
void setText(wxDialog& dialog, int id, const char* text)
{
    static_cast<wxTextCtrl*>(dialog.FindWindow(id))->SetValue(wxString::FromUTF8(text));
}

// Case matters in the match. A text that is not among the entries gives wxNOT_FOUND, which leaves
// the choice without a selection.
void selectKey(wxDialog& dialog, const char* text)
{
    auto* keys = static_cast<wxChoice*>(dialog.FindWindow(10094));
    keys->SetSelection(keys->FindString(wxString::FromUTF8(text), true));
}

TEST_F(ListDialogsTest, TheTagEditorWritesWhatChangedToTheFileAndTheLibrary)
{
    // The user's key notation: wheel numbers with the key names.
    setKeyNotation(3, false);
    const std::string path = tone("song.flac");
    ZBDatabase* library = ZBDatabase::getInstance();
    library->addFile(ZBString(path), collection);
    ASSERT_EQ(collection->getCount(), 1);
    collection->setCursor(0, false);
    ZBListItem entry;
    TZBDatabaseTrack rec;
    ASSERT_TRUE(collection->getTrackAt(0, &entry, &rec));
    const int id = rec.id;
    // Fetches the record from the database by its id on each call, so that a change kept only in
    // the dialog or the list would not pass for a stored one.
    const auto stored = [&] {
        TZBDatabaseTrack now;
        EXPECT_TRUE(library->getTrack(id, &now));
        return now;
    };
    // Seconds and nanoseconds are joined into one number, 5 s and 20 ns giving 5000000020, so that
    // a rewrite within the same second is noticed as well.
    const auto modified = [&] {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    };

    // What the editor shows first.
    std::string fileShown, titleLabel, keyEntry1, dialogTitle;
    unsigned keyCount = 0;
    answerDialog([&](wxDialog& dialog) {
        dialogTitle = dialog.GetTitle().utf8_str();
        fileShown = static_cast<wxTextCtrl*>(dialog.FindWindow(10086))->GetValue().utf8_str();
        titleLabel = label(dialog, 10087);
        auto* keys = static_cast<wxChoice*>(dialog.FindWindow(10094));
        keyCount = keys->GetCount();
        keyEntry1 = keys->GetString(1).utf8_str();
        return int(wxID_OK);
    });
    // Taken before the editor is opened; the script confirms without touching a field, and an
    // equal time afterwards proves that the file was not rewritten.
    const int64_t untouched = modified();
    invoker().press("list_tag_edit", -1);
    invoker().release("list_tag_edit", -1);
    answers.runPending();
    EXPECT_EQ(dialogTitle, "Track details");
    EXPECT_EQ(fileShown, path);
    EXPECT_EQ(titleLabel, "Title");
    // One entry stands for no key and the other 24 for the keys. Entry 1 showing the text of key 1
    // ties the position in the choice to the key number.
    EXPECT_EQ(keyCount, 25u);
    EXPECT_EQ(keyEntry1, getKeyText(1));
    EXPECT_EQ(modified(), untouched) << "confirmed unchanged: nothing written";

    // The text depends on the notation set at the start of the test, so it is asked for here and
    // not written out.
    const std::string keyFive = getKeyText(5);
    // The rows run in this order on one track, and each starts from the record the previous one
    // left. The title set first must survive the cancelled edit and all later ones.
    const TagEdit edits[] = {
        {"title", [](wxDialog& d) { setText(d, 10088, "Night Drive"); }, wxID_OK},
        {"cancelled", [](wxDialog& d) { setText(d, 10088, "Never"); }, wxID_CANCEL},
        {"year not a number", [](wxDialog& d) { setText(d, 10098, "20x1"); }, wxID_OK},
        {"year signed", [](wxDialog& d) { setText(d, 10098, "-12"); }, wxID_OK},
        {"track", [](wxDialog& d) { setText(d, 10096, "7"); }, wxID_OK},
        {"key by its text", [&keyFive](wxDialog& d) { selectKey(d, keyFive.c_str()); }, wxID_OK},
        {"genre", [](wxDialog& d) { setText(d, 10100, "Rock"); }, wxID_OK},
        {"no key", [](wxDialog& d) { selectKey(d, "--"); }, wxID_OK},
    };
    for (const TagEdit& edit : edits) {
        SCOPED_TRACE(edit.what);
        answerDialog([&edit](wxDialog& dialog) {
            edit.change(dialog);
            return edit.code;
        });
        FListTagEdit(0, -1, -1, nullptr);
        const TZBDatabaseTrack now = stored();
        // Opened anew in each round, so the tags compared are those on disk and not the ones the
        // library holds.
        TagLib::FileRef file(path.c_str());
        ASSERT_FALSE(file.isNull());
        // Checked after every row: a cancelled edit must not store "Never", and editing another
        // field must not disturb the title.
        EXPECT_EQ(now.tags[TAG_TITLE].toStdString(), "Night Drive");
        EXPECT_EQ(file.tag()->title().to8Bit(true), "Night Drive");
        // "20x1" is refused although the dialog was confirmed, so the year keeps its earlier
        // value, which is empty for a fresh tone.
        if (std::string(edit.what) == "year not a number") {
            EXPECT_TRUE(now.tags[TAG_YEAR].isEmpty());
        }
        // A signed number is accepted and stored as typed. Only the library is compared, since the
        // tag library's year is an unsigned number.
        if (std::string(edit.what) == "year signed") {
            EXPECT_EQ(now.tags[TAG_YEAR].toStdString(), "-12");
        }
        if (std::string(edit.what) == "track") {
            EXPECT_EQ(now.tags[TAG_TRACK].toStdString(), "7");
            EXPECT_EQ(file.tag()->track(), 7u);
        }
        // The chosen text is turned back into its key number, and both the number and the text are
        // stored.
        if (std::string(edit.what) == "key by its text") {
            EXPECT_EQ(now.pitch_key, 5);
            EXPECT_EQ(now.tags[TAG_KEY].toStdString(), keyFive);
        }
        // The genre is stored as text and as its index. The key set in the row before must still
        // be 5.
        if (std::string(edit.what) == "genre") {
            EXPECT_EQ(now.tags[TAG_GENRE].toStdString(), "Rock");
            EXPECT_EQ(now.gnr1, genreIndexOf(ZBString("Rock")));
            EXPECT_EQ(file.tag()->genre().to8Bit(true), "Rock");
            EXPECT_EQ(now.pitch_key, 5);
        }
        // The "--" entry is stored as key number 0.
        if (std::string(edit.what) == "no key") {
            EXPECT_EQ(now.pitch_key, 0);
        }
        // The list row reads the stored record.
        TZBDatabaseTrack row;
        ASSERT_TRUE(collection->getTrackAt(0, &entry, &row));
        EXPECT_EQ(row.tags[TAG_TITLE].toStdString(), "Night Drive");
    }
    // None of the edits brought up a message, not even the refused year.
    EXPECT_TRUE(asked(ZBDialogQuestion::Box).empty());

    // A track whose file is gone: the message, and the record as it was.
    const std::string gone = tone("gone.flac");
    library->addFile(ZBString(gone), collection);
    collection->setCursor(1, false);
    // The file is removed after it was added, so the library has a record whose file can no longer
    // be opened.
    ASSERT_TRUE(fs::remove(gone));
    answerDialog([](wxDialog& dialog) {
        setText(dialog, 10088, "Lost");
        return int(wxID_OK);
    });
    FListTagEdit(0, -1, -1, nullptr);
    std::vector<ZBDialogQuestion> boxes = asked(ZBDialogQuestion::Box);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].message,
              "The tags could not be written to the file. It may be read-only or in use by another program.");
    TZBDatabaseTrack lost;
    ASSERT_TRUE(collection->getTrackAt(1, &entry, &lost));
    EXPECT_NE(lost.tags[TAG_TITLE].toStdString(), "Lost");

    // A file whose tags cannot be written: the message, and the record updated all the same. A
    // read-only file is that for a user; the superuser writes anything, so there the file is one
    // the tag library cannot save.
    const std::string locked = tone("locked.flac");
    if (geteuid() == 0)
        std::ofstream(locked, std::ios::trunc) << "not a flac file";
    else
        ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    // Added after it was made unwritable, so this also shows that such a file still gets an entry,
    // the third.
    library->addFile(ZBString(locked), collection);
    ASSERT_EQ(collection->getCount(), 3);
    collection->setCursor(2, false);
    answerDialog([](wxDialog& dialog) {
        setText(dialog, 10088, "Kept anyway");
        return int(wxID_OK);
    });
    FListTagEdit(0, -1, -1, nullptr);
    boxes = asked(ZBDialogQuestion::Box);
    // The message for the missing file and now one for this file.
    EXPECT_EQ(boxes.size(), 2u);
    TZBDatabaseTrack kept;
    ASSERT_TRUE(collection->getTrackAt(2, &entry, &kept));
    EXPECT_EQ(kept.tags[TAG_TITLE].toStdString(), "Kept anyway");
}

TEST(TagEditorRules, NumbersAreTakenOnlyAsDigitsAndTextsStayWhole)
{
    // Accepted are an empty text and digits with at most one sign in front. A sign alone, a blank
    // on either side, a decimal point or a second sign makes the text unacceptable.
    const struct {
        const char* text;
        bool accepted;
    } numbers[] = {{"", true},     {"7", true},    {"2024", true}, {"-12", true}, {"+3", true},
                   {"20x1", false}, {"-", false},  {"+", false},   {" 7", false}, {"7 ", false},
                   {"1.5", false},  {"--1", false}};
    for (const auto& number : numbers)
        EXPECT_EQ(isAcceptedTagNumber(ZBString(number.text)), number.accepted) << '"' << number.text << '"';

    EXPECT_EQ(limitTagText(ZBString("short")).toStdString(), "short");
    // The limit is 4094 UTF-16 units, and a text of exactly that length is kept whole.
    const std::u16string exact(4094, u'a');
    EXPECT_EQ(limitTagText(ZBString(exact.c_str())).length(), 4094);
    // A character outside the basic plane straddling the limit goes whole.
    std::u16string straddling(4093, u'a');
    // The note takes two UTF-16 units, here the 4094th and the 4095th. A cut at 4094 would keep
    // half of the pair, so the text ends one unit earlier, at 4093, and the tail goes with it.
    straddling += u"\U0001F3B5tail";
    const ZBString cut = limitTagText(ZBString(straddling.c_str()));
    EXPECT_EQ(cut.length(), 4093);
    EXPECT_EQ(cut.toU16String(), std::u16string(4093, u'a'));
}

TEST(DateFilterRange, ADaySpansItsSecondsAndAnUnusableDayGivesTheFirstDayBefore1970)
{
    const wxDateTime day(14, wxDateTime::Dec, 2026, 0, 0, 0);
    const auto [start, end] = dateFilterRange(day);
    EXPECT_EQ(start, int64_t(day.GetTicks()));
    // A day has 86400 seconds and the end is inclusive, so it lies 86399 after the start.
    EXPECT_EQ(end, start + 86399);
    // An unset date, one in 1960 and one in 2050 all get the start -1. The end follows the same
    // rule as for a usable day: -1 + 86399 = 86398.
    const std::pair<int64_t, int64_t> unusable(-1, 86398);
    EXPECT_EQ(dateFilterRange(wxDateTime()), unusable);
    EXPECT_EQ(dateFilterRange(wxDateTime(1, wxDateTime::Jan, 1960)), unusable);
    EXPECT_EQ(dateFilterRange(wxDateTime(1, wxDateTime::Jan, 2050)), unusable);
}

TEST_F(ListDialogsTest, TheDateFilterShowsTheTracksPlayedThatDayAndNoneShowsAll)
{
    auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1));
    ASSERT_NE(browser, nullptr);
    ZBList* history = browser->getSpecialList(ZBNodeBrowser::History);
    ASSERT_NE(history, nullptr);
    ZBDatabase* library = ZBDatabase::getInstance();
    const wxDateTime chosenDay(10, wxDateTime::Mar, 2025);
    const int64_t dayStart = chosenDay.GetTicks();
    // Four times around the chosen day: an hour before it, an hour into it, its last second and
    // the first second of the next day. Only the middle two lie between dayStart and dayStart +
    // 86399, so the filter must leave 2.
    for (const int64_t played : {dayStart - 3600, dayStart + 3600, dayStart + 86399, dayStart + 86400}) {
        TZBDatabaseTrack rec;
        // The records go straight into the database with addTrack, so no files of these names are
        // needed.
        rec.tags[TAG_FILENAME] = ZBString("/music/" + std::to_string(played) + ".mp3");
        const int id = library->addTrack(&rec);
        ZBListItem item;
        item.id = id;
        // The time played is kept in the list entry and not in the track record, and it is what
        // the filter has to go by.
        item.added = played;
        history->insertItem(item, -1, true, true);
    }
    ASSERT_EQ(history->getCount(), 4);

    bool startsToday = false;
    std::string calendarName;
    answerDialog([&](wxDialog& dialog) {
        // If the calendar is not found, the script cancels and calendarName stays empty, so the
        // test fails on a comparison and not on a null pointer.
        auto* calendar = dynamic_cast<wxCalendarCtrl*>(dialog.FindWindowByName("CalendarCtrl"));
        if (!calendar)
            return int(wxID_CANCEL);
        calendarName = calendar->GetName().utf8_str();
        // Read before SetDate replaces the date the dialog opened with.
        startsToday = calendar->GetDate().IsSameDate(wxDateTime::Today());
        calendar->SetDate(chosenDay);
        return int(wxID_OK);
    });
    testing::internal::CaptureStderr();
    showDateFilterDialog();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(calendarName, "CalendarCtrl");
    EXPECT_TRUE(startsToday);
    const std::vector<ZBDialogQuestion> dialogs = asked(ZBDialogQuestion::Modal);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Select date");
    EXPECT_EQ(dialogs[0].windowName, "dialog");
    EXPECT_NE(log.find("(" + std::to_string(dayStart) + " .. " + std::to_string(dayStart + 86399) + ")"),
              std::string::npos)
        << log;
    EXPECT_EQ(history->getCount(), 2);

    answerDialog([](wxDialog&) { return int(wxID_CANCEL); });   // "None"
    testing::internal::CaptureStderr();
    showDateFilterDialog();
    log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("selected NONE"), std::string::npos) << log;
    // All four entries are back, so the filter had hidden the other two and not removed them.
    EXPECT_EQ(history->getCount(), 4);
}

TEST_F(ListDialogsTest, MoveUpAndMoveDownReorderTheViewsColumns)
{
    // Reads the order from the playlist itself and not from the dialog, so the final check shows
    // what the view really uses.
    const auto columnNames = [this] {
        std::vector<std::string> out;
        for (const ZBPlaylistColumn& column : playlist->getColumns())
            out.push_back(column.name.toStdString());
        return out;
    };
    const std::vector<std::string> before = columnNames();
    // The moves below carry a column as far as position 3, which takes at least four columns.
    ASSERT_GE(before.size(), 4u);
    std::vector<std::string> listed;
    // The list box reports -1 for no selection, so -2 left here would tell that the script did not
    // run.
    int selectedAfterUp = -2;
    answerDialog([&](wxDialog& dialog) {
        auto* columns = static_cast<wxListBox*>(dialog.FindWindow(10142));
        // The names are collected before the first move, so they can be compared with the view's
        // original order.
        for (unsigned n = 0; n < columns->GetCount(); ++n)
            listed.push_back(std::string(columns->GetString(n).utf8_str()));
        columns->SetSelection(1);
        // The column at 1 goes to 0 and the selection goes with it, which is why selectedAfterUp
        // is expected to be 0.
        clickButton(dialog, 10143);   // Move Up
        selectedAfterUp = columns->GetSelection();
        columns->SetSelection(1);
        // The selection follows the column here too, so the second click moves the same column on,
        // from 2 to 3.
        clickButton(dialog, 10144);   // Move Down
        clickButton(dialog, 10144);
        // The dialog ends with the cancel code and the new order still stands: a move takes effect
        // at once and closing does not undo it.
        return int(wxID_CANCEL);      // the close box
    });
    // The header menu's order item calls the callback with the view.
    playlist->columnOrderCallback(-1, -1, -1, playlist);
    // The callback only schedules the dialog; it opens, and the script runs, in here.
    answers.runPending();
    const std::vector<ZBDialogQuestion> dialogs = asked(ZBDialogQuestion::Modal);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].caption, "Reorder columns");
    EXPECT_EQ(listed, before);
    EXPECT_EQ(selectedAfterUp, 0);
    // Up: 1 before 0; then the first column (now at 1) down twice.
    std::vector<std::string> expected = before;
    // With columns A B C D, Move Up gives B A C D; A is then at 1, and the two moves down give B C
    // A D and B C D A.
    std::swap(expected[0], expected[1]);
    std::swap(expected[1], expected[2]);
    std::swap(expected[2], expected[3]);
    EXPECT_EQ(columnNames(), expected);
}

} // namespace
