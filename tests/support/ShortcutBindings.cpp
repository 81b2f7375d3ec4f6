/*
 * Walks the control ids upwards and gives each control that takes both kinds of shortcut the next
 * key and MIDI message, until count are bound or the ids run out.
 */
#include "tests/support/ShortcutBindings.h"

#include "common/ZBVocabulary.h"
#include "gui/ZBDrawNode.h"
#include "gui/ZBSkin.h"

namespace {

constexpr int32_t kFirstKeyCode = 256;

bool takesShortcuts(ZBDrawNode* node)
{
    return node && node->isMappable() && node->getShortcutCount() > 0 && node->getMidiMappingCount() > 0;
}

}  // namespace

int32_t bindShortcutsOnControls(ZBSkin& skin, int32_t count)
{
    ZBSkin::LockGuard guard(skin);
    int32_t bound = 0;
    for (int32_t id = 1; id <= ZBSkin::kMaxControlId && bound < count; ++id) {
        const bool global = getActionFlag(id) == 1;
        // One pass with deck -1 for a global action, otherwise decks 0 and 1.
        for (int32_t deck = global ? -1 : 0; deck <= (global ? -1 : 1) && bound < count; ++deck) {
            ZBDrawNode* node = skin.getControl(id, deck);
            if (!takesShortcuts(node))
                continue;
            node->setShortcut(0, kFirstKeyCode + bound, 0);
            const bool isNote = bound % 2 == 0;
            // With bound at 132: channel 1, note 4, toggle on, since 132 divides by both 2 and 3.
            node->setMidiMapping(bound / 128, isNote, bound % 128, isNote && bound % 3 == 0);
            ++bound;
        }
    }
    return bound;
}
