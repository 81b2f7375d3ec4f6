#include "main_dj/controllers/ShortcutFiles.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include <libxml/tree.h>

#include "common/ZBAppFolders.h"
#include "common/ZBLogging.h"
#include "common/ZBSafeFile.h"
#include "common/ZBVocabulary.h"
#include "common/ZBXMLHelpers.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBMainWindow.h"
#include "gui/ZBSkin.h"
#include "main_dj/shell/EngineGlobals.h"
#include "main_dj/controllers/ZBShortcuts.h"
#include "main_dj/shell/MainSkinLock.h"

#define APPLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// What tells the two files apart.
struct ShortcutFileForm {
    const char* fileName;
    const char* element;     // one per bound control
    const char* child;       // one per key or MIDI message
    const char* notOkLine;   // logged for a file that is no shortcut file
    const char* what;        // for the log lines of a damaged or unwritable file
};

constexpr ShortcutFileForm kKeyboardForm{"shortcuts_kb.xml", "shortcut_kb", "key",
                                         "error: FLoadShortcuts_KB: XML not ok", "keyboard shortcuts"};
constexpr ShortcutFileForm kMidiForm{"shortcuts_midi.xml", "shortcut_midi", "midi",
                                     "error: FLoadShortcuts_MIDI: XML not ok", "MIDI shortcuts"};

const ShortcutFileForm& formOf(ZBShortcutFile file)
{
    return file == ZBShortcutFile::Keyboard ? kKeyboardForm : kMidiForm;
}

bool isElementNamed(xmlNodePtr node, const char* name)
{
    return node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name);
}

// Calls onChild (node or null, action, deck, child element, its count among its kind) for every
// child of every binding element whose deck is -1..1.
template <typename OnChild>
ZBShortcutFileRead readShortcutFile(const std::string& path, const ShortcutFileForm& form, ZBSkin& skin,
                                    OnChild onChild)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return ZBShortcutFileRead::Missing;
    xmlDocPtr document = nullptr;
    xmlNodePtr root = nullptr;
    if (!openXMLFile(path.c_str(), "settings", &document, &root, false, false)) {
        APPLOG("%s", form.notOkLine);
        return ZBShortcutFileRead::Damaged;
    }
    ZBSkin::LockGuard guard(skin);
    for (xmlNodePtr element = root->children; element; element = element->next) {
        if (!isElementNamed(element, form.element))
            continue;
        const int32_t deck = getXMLPropInt(element, "deck");
        if (deck < -1 || deck > 1)
            continue;
        int32_t action = 0;
        if (xmlChar* name = getXMLProp(element, "action")) {
            action = getActionId(reinterpret_cast<const char*>(name));
            xmlFree(name);
        }
        ZBDrawNode* node = skin.getControl(action, deck);
        int32_t count = 0;
        for (xmlNodePtr child = element->children; child; child = child->next)
            if (isElementNamed(child, form.child))
                onChild(node, action, deck, child, count++);
    }
    freeXMLDoc(document);
    return ZBShortcutFileRead::Loaded;
}

// Every control that can be bound, in file order: each action once, a global one in the global
// block, any other for deck 0 and then deck 1.
template <typename Visit>
void forEachControl(ZBSkin& skin, Visit visit)
{
    for (int32_t id = 1; id <= ZBSkin::kMaxControlId; ++id) {
        if (getActionFlag(id) == 1) {
            visit(skin.getControl(id, -1), id, -1);
        } else {
            visit(skin.getControl(id, 0), id, 0);
            visit(skin.getControl(id, 1), id, 1);
        }
    }
}

void startFile(std::string& text)
{
    text = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<settings version=\"2\">\n";
}

void endFile(std::string& text)
{
    text += "</settings>\n";
}

void appendNumberAttribute(std::string& text, const char* name, int32_t value)
{
    text += ' ';
    text += name;
    text += "=\"";
    text += std::to_string(value);
    text += '"';
}

// The element line of a control: action name, the deck of a per-deck control, the count.
void appendElementLine(std::string& text, const char* element, int32_t id, int32_t deck, int32_t count)
{
    text += '<';
    text += element;
    text += " action=\"";
    text += escapedXMLText(getActionName(id));
    text += '"';
    if (deck >= 0)
        appendNumberAttribute(text, "deck", deck);
    appendNumberAttribute(text, "keys", count);
    text += ">\n";
}

// One child line at a time; the control's element line comes before the first, its end line
// after the last.
class ControlLines {
public:
    ControlLines(std::string& text, const char* element, int32_t id, int32_t deck, int32_t count)
        : text(text), element(element), id(id), deck(deck), count(count)
    {
    }
    ~ControlLines()
    {
        if (opened) {
            text += "</";
            text += element;
            text += ">\n";
        }
    }
    ControlLines(const ControlLines&) = delete;
    ControlLines& operator=(const ControlLines&) = delete;

    std::string& child(const char* name)
    {
        if (!opened) {
            appendElementLine(text, element, id, deck, count);
            opened = true;
        }
        text += '\t';
        text += '<';
        text += name;
        return text;
    }
    static void close(std::string& text) { text += " />\n"; }

private:
    std::string& text;
    const char* element;
    int32_t id;
    int32_t deck;
    int32_t count;
    bool opened = false;
};

bool writeShortcutFile(const std::string& path, const std::string& text, const char* what)
{
    std::string reason;
    if (writeFileSafely(path, text, {}, &reason))
        return true;
    APPLOG("error: the %s could not be saved to '%s': %s", what, path.c_str(), reason.c_str());
    return false;
}

// What start-up read of each file; null for a file it did not read (or after shutdown saved it).
struct ProgramFiles {
    std::unique_ptr<ZBSavedFileState> keyboard;
    std::unique_ptr<ZBSavedFileState> midi;
    std::unique_ptr<ZBSavedFileState>& of(ZBShortcutFile file)
    {
        return file == ZBShortcutFile::Keyboard ? keyboard : midi;
    }
};

ProgramFiles& programFiles()
{
    static ProgramFiles files;
    return files;
}

std::string fileText(ZBShortcutFile file, ZBSkin& skin)
{
    return file == ZBShortcutFile::Keyboard ? keyboardShortcutFileText(skin) : midiShortcutFileText(skin);
}

bool hasFileOrBackup(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error) || std::filesystem::exists(path + ".bak", error);
}

}  // namespace

ZBShortcutFileRead readKeyboardShortcutFile(const std::string& path, ZBSkin& skin, ZBShortcuts& tables)
{
    return readShortcutFile(path, kKeyboardForm, skin,
                            [&tables](ZBDrawNode* node, int32_t action, int32_t deck, xmlNodePtr key, int32_t slot) {
                                const int32_t code = getXMLPropInt(key, "code");
                                const int32_t modifiers = getXMLPropInt(key, "shift");
                                // A key beyond the node's slots would be bound without any slot
                                // to show or fire it.
                                if (!node || !ZBShortcuts::isKeyInRange(code, modifiers) ||
                                    slot >= node->getShortcutCount())
                                    return;
                                node->setShortcut(slot, code, modifiers);
                                tables.keyEntry(code, modifiers) = ZBShortcutTarget{action, deck};
                            });
}

ZBShortcutFileRead readMidiShortcutFile(const std::string& path, ZBSkin& skin, ZBShortcuts& tables)
{
    return readShortcutFile(
        path, kMidiForm, skin, [&tables](ZBDrawNode* node, int32_t action, int32_t deck, xmlNodePtr message, int32_t) {
            const int32_t channel = getXMLPropInt(message, "channel");
            const int32_t number = getXMLPropInt(message, "keyorcc");
            const bool isNote = getXMLPropBool(message, "iskey");
            const bool toggle = getXMLPropBool(message, "togglemode");
            if (!node || !ZBShortcuts::isMidiInRange(number, channel))
                return;
            node->setMidiMapping(channel, isNote, number, toggle);
            const auto half = isNote ? ZBShortcuts::MidiHalf::Note : ZBShortcuts::MidiHalf::ControlChange;
            tables.midiCell(half, number, channel) = ZBMidiLearnCell{action, deck, uint8_t(toggle ? 1 : 0), 0};
        });
}

std::string keyboardShortcutFileText(ZBSkin& skin)
{
    std::string text;
    startFile(text);
    ZBSkin::LockGuard guard(skin);
    forEachControl(skin, [&text](ZBDrawNode* node, int32_t id, int32_t deck) {
        if (!node || !node->isMappable() || node->getShortcutCount() <= 0)
            return;
        ControlLines lines(text, kKeyboardForm.element, id, deck, node->getShortcutCount());
        const int32_t slots = std::min(node->getShortcutCount(), ZBDrawNode::kMaxShortcuts);
        for (int32_t slot = 0; slot < slots; ++slot) {
            int32_t code = -1;
            int32_t modifiers = 0;
            node->getShortcut(slot, code, modifiers);
            if (code < 0)
                continue;
            std::string& line = lines.child(kKeyboardForm.child);
            appendNumberAttribute(line, "code", code);
            appendNumberAttribute(line, "shift", modifiers);
            appendNumberAttribute(line, "ch", 0);
            ControlLines::close(line);
        }
    });
    endFile(text);
    return text;
}

std::string midiShortcutFileText(ZBSkin& skin)
{
    std::string text;
    startFile(text);
    ZBSkin::LockGuard guard(skin);
    forEachControl(skin, [&text](ZBDrawNode* node, int32_t id, int32_t deck) {
        if (!node || !node->isMappable() || node->getMidiMappingCount() <= 0)
            return;
        ControlLines lines(text, kMidiForm.element, id, deck, node->getMidiMappingCount());
        // A node keeps one mapping, written once for each of its mapping slots.
        for (int32_t slot = 0; slot < node->getMidiMappingCount(); ++slot) {
            int32_t channel = 0;
            int32_t number = -1;
            bool isNote = false;
            bool toggle = false;
            node->getMidiMapping(channel, isNote, number, toggle);
            if (number < 0)
                continue;
            std::string& line = lines.child(kMidiForm.child);
            appendNumberAttribute(line, "channel", channel);
            appendNumberAttribute(line, "iskey", isNote ? 1 : 0);
            appendNumberAttribute(line, "keyorcc", number);
            appendNumberAttribute(line, "togglemode", toggle ? 1 : 0);
            ControlLines::close(line);
        }
    });
    endFile(text);
    return text;
}

ZBShortcutFileRead FLoadShortcuts_KB(const ZBString& path)
{
    ZBSkin* skin = mainWindowSkin();
    return skin ? readKeyboardShortcutFile(path.toStdString(), *skin, learnedShortcuts()) : ZBShortcutFileRead::Missing;
}

ZBShortcutFileRead FLoadShortcuts_MIDI(const ZBString& path)
{
    ZBSkin* skin = mainWindowSkin();
    return skin ? readMidiShortcutFile(path.toStdString(), *skin, learnedShortcuts()) : ZBShortcutFileRead::Missing;
}

bool FSaveShortcuts_KB(const ZBString& path)
{
    ZBSkin* skin = mainWindowSkin();
    return skin && writeShortcutFile(path.toStdString(), keyboardShortcutFileText(*skin), kKeyboardForm.what);
}

bool FSaveShortcuts_MIDI(const ZBString& path)
{
    ZBSkin* skin = mainWindowSkin();
    return skin && writeShortcutFile(path.toStdString(), midiShortcutFileText(*skin), kMidiForm.what);
}

std::string shortcutFilePath(ZBShortcutFile file)
{
    ZBString folder = getSettingsFolder();
    folder.addSeparatorAtEnd();
    return (folder + ZBString(formOf(file).fileName)).toStdString();
}

std::string defaultKeyboardShortcutFilePath()
{
    // Without a program folder (a tool or test that never located one) nothing is shipped.
    if (getProgramFolder().isEmpty())
        return std::string();
    return (getProgramFilePath(ZBString("shortcuts")) + ZBString(kKeyboardForm.fileName)).toStdString();
}

void loadShortcutFile(ZBShortcutFile file)
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    const std::string path = shortcutFilePath(file);
    // A user with no keyboard file of their own starts from the shipped map. It is only read: the
    // state below still stands for the user's missing file, so the shipped bindings are not
    // written out until the user learns a key, and from then on the user's file replaces them.
    if (file == ZBShortcutFile::Keyboard && !hasFileOrBackup(path)) {
        const std::string shipped = defaultKeyboardShortcutFilePath();
        if (!shipped.empty())
            FLoadShortcuts_KB(ZBString(shipped));
    }
    auto state = std::make_unique<ZBSavedFileState>();
    // A damaged file is set aside and its backup read instead; without one the bindings are
    // compared against the empty state, so only new bindings replace it.
    const auto read = [&] {
        const ZBString name(path);
        switch (file == ZBShortcutFile::Keyboard ? FLoadShortcuts_KB(name) : FLoadShortcuts_MIDI(name)) {
        case ZBShortcutFileRead::Loaded:
            return ZBSavedFileState::Outcome::Loaded;
        case ZBShortcutFileRead::Damaged:
            return ZBSavedFileState::Outcome::Damaged;
        default:
            return ZBSavedFileState::Outcome::Missing;
        }
    };
    state->load(path, formOf(file).what, read, [&] { return fileText(file, *skin); });
    programFiles().of(file) = std::move(state);
}

void saveShortcutFiles()
{
    ZBSkin* skin = mainWindowSkin();
    if (!skin)
        return;
    for (ZBShortcutFile file : {ZBShortcutFile::Keyboard, ZBShortcutFile::Midi}) {
        ZBSavedFileState* state = programFiles().of(file).get();
        if (!state)
            continue;
        const std::string path = shortcutFilePath(file);
        const std::string text = fileText(file, *skin);
        if (state->isUnchanged(path, text))
            continue;
        if (writeShortcutFile(path, text, formOf(file).what))
            state->noteWritten(path, text);
    }
}

void finishShortcutFiles()
{
    saveShortcutFiles();
    programFiles().keyboard.reset();
    programFiles().midi.reset();
}
