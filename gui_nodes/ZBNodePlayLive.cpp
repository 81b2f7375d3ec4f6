#include "gui_nodes/ZBNodePlayLive.h"

ZBNodePlayLive::ZBNodePlayLive(ZBSkin* owner, ZBDrawNode* parentNode, float nodeScale, int32_t id, int32_t nodeDeck)
    : ZBDrawNode(owner, parentNode, nodeScale, id, nodeDeck, -1)
{
    setMappable(true);
    shortcutCount = 1;
    midiMappingCount = 1;
}

void ZBNodePlayLive::setPlaying(bool on)
{
    playing = on;
    for (ZBDrawNode* mirror : mirrors)
        if (auto* other = dynamic_cast<ZBNodePlayLive*>(mirror))
            other->setPlaying(on);
}

bool ZBNodePlayLive::onEvent(int32_t kind, int32_t value, float, float, int32_t pointer, int32_t, int32_t, int32_t,
                             int32_t, int32_t midiValue, int16_t, int32_t)
{
    switch (kind) {
    case ZBNodeEventPointerDown:
        call(pointer == 0 ? onPress : pointer == 1 ? onRightPress : nullptr);
        return true;
    case ZBNodeEventPointerUp:
        call(pointer == 0 ? onRelease : pointer == 1 ? onRightRelease : nullptr);
        return true;
    case ZBNodeEventDoubleClick:
        call(onDoubleClick);
        return true;
    case ZBNodeEventMidi:
        if ((value & 0xF0) == 0x90 && midiValue > 0) {
            call(onPress);
        } else if ((value & 0xF0) == 0x80 || (value & 0xF0) == 0x90) {
            call(onRelease);
        } else {
            call(onPress);
            call(onRelease);
        }
        return true;
    case ZBNodeEventShortcut:
        call(onPress);
        call(onRelease);
        return true;
    default:
        return false;
    }
}
