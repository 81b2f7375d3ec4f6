// Shortcut files: the bytes as "shortcuts_kb.xml" and as "shortcuts_midi.xml" to their readers,
// on a small skin of a few controls, unbound before each file. A file that is not loaded changes
// no binding; a loaded one's bindings written out (the text the save writes) load back onto
// unbound controls as the same text.

#include <string>
#include <utility>

#include "common/ZBVocabulary.h"
#include "fuzz/support/FuzzSupport.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBSkin.h"
#include "gui/ZBSkinWindow.h"
#include "gui_nodes/ZBNodeClasses.h"
#include "main_dj/controllers/ShortcutFiles.h"
#include "main_dj/controllers/ZBShortcuts.h"

namespace {

const char* const kSkin =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<skin targetversion=\"3\" skinname=\"Shortcuts\" screenwidth=\"160\" screenheight=\"90\">\n"
    "  <window action=\"main\">\n"
    "    <button action=\"deck_play_pause\" deck=\"0\" posx=\"0\" posy=\"0\" width=\"10\" height=\"10\"/>\n"
    "    <button action=\"deck_play_pause\" deck=\"1\" posx=\"20\" posy=\"0\" width=\"10\" height=\"10\"/>\n"
    "    <button action=\"deck_cue\" deck=\"1\" posx=\"40\" posy=\"0\" width=\"10\" height=\"10\"/>\n"
    "    <button action=\"shuffle\" posx=\"60\" posy=\"0\" width=\"10\" height=\"10\"/>\n"
    "    <slider action=\"crossfader\" posx=\"0\" posy=\"20\" width=\"100\" height=\"10\"/>\n"
    "  </window>\n"
    "</skin>\n";

class QuietWindow : public ZBSkinWindow {
public:
    int32_t getWindowKind() const override { return Main; }
    ZBSkin* getOwnerSkin() const override { return nullptr; }
    void setFullScreenState(int32_t) override {}
    void setCursorKind(int32_t) override {}
};

// The skin's controls, by action and deck.
const std::pair<const char*, int32_t> kControls[] = {
    {"deck_play_pause", 0}, {"deck_play_pause", 1}, {"deck_cue", 1}, {"shuffle", -1}, {"crossfader", -1}};

struct Rig {
    QuietWindow window;
    ZBSkin skin{&window};
    ZBShortcuts tables;
    std::string skinPath = fuzzsupport::scratchPath("skin.xml");
    std::string picturePath = fuzzsupport::scratchPath("skin.png");

    std::string unboundKeys;
    std::string unboundMidi;

    Rig()
    {
        fuzzsupport::writeFile(skinPath, reinterpret_cast<const uint8_t*>(kSkin), std::char_traits<char>::length(kSkin));
        const std::string& png = fuzzsupport::kGreyPicture;
        fuzzsupport::writeFile(picturePath, reinterpret_cast<const uint8_t*>(png.data()), png.size());
        FUZZ_CHECK(skin.loadSkin(ZBString(skinPath), ZBString(picturePath), 160, 90, 1), "the skin does not load");
        unboundKeys = keyboardShortcutFileText(skin);
        unboundMidi = midiShortcutFileText(skin);
    }
    // The skin's controls without bindings. Unbinding the few controls costs far less than a
    // load, which is left for when that does not give the unbound texts. The readers only write
    // the tables (what is checked is read from the controls), so the tables, large and slow to
    // empty, are left as they are.
    void fresh()
    {
        if (bound())
            unbindControls();
        if (!bound())
            return;
        FUZZ_CHECK(skin.loadSkin(ZBString(skinPath), ZBString(picturePath), 160, 90, 1), "the skin does not load");
    }

    bool bound() { return keyboardShortcutFileText(skin) != unboundKeys || midiShortcutFileText(skin) != unboundMidi; }

    void unbindControls()
    {
        ZBSkin::LockGuard guard(skin);
        for (const auto& [action, deck] : kControls) {
            ZBDrawNode* node = skin.getControl(getActionId(action), deck);
            if (!node)
                continue;
            for (int32_t slot = 0; slot < node->getShortcutCount(); ++slot)
                node->setShortcut(slot, -1, 0);
            node->setMidiMapping(0, false, -1, false);
        }
    }
};

using Reader = ZBShortcutFileRead (*)(const std::string&, ZBSkin&, ZBShortcuts&);
using Writer = std::string (*)(ZBSkin&);

void check(Rig& rig, Reader read, Writer text, const std::string& path)
{
    rig.fresh();
    const std::string before = text(rig.skin);
    if (read(path, rig.skin, rig.tables) != ZBShortcutFileRead::Loaded) {
        FUZZ_CHECK(text(rig.skin) == before, "a file that was not loaded changed the bindings");
        return;
    }
    const std::string written = text(rig.skin);
    const std::string again = fuzzsupport::scratchPath("written.xml");
    fuzzsupport::writeFile(again, reinterpret_cast<const uint8_t*>(written.data()), written.size());
    rig.fresh();
    FUZZ_CHECK(read(again, rig.skin, rig.tables) == ZBShortcutFileRead::Loaded, "a written file does not load");
    FUZZ_CHECK(text(rig.skin) == written, "the bindings written out load back otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    registerNodeClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Rig rig;
    const std::string path = fuzzsupport::scratchPath("shortcuts.xml");
    fuzzsupport::writeFile(path, data, size);
    check(rig, readKeyboardShortcutFile, keyboardShortcutFileText, path);
    check(rig, readMidiShortcutFile, midiShortcutFileText, path);
    return 0;
}
