/*
 * Keeps a table from each callback's name to its typed function pointer, and answers lookups by
 * name and by pointer. The table is built whole on first use and is const from then on, so lookups
 * take no lock. The observer is separate, changeable state: one slot that is replaced and called
 * without a lock, so both must happen on the same thread.
 */
#include "main_dj/shell/ControlCallbacks.h"

#include <map>

#include "main_dj/deck/DeckTransport.h"
#include "main_dj/deck/DeckLoading.h"
#include "main_dj/mixer/SamplerControls.h"
#include "main_dj/shell/SkinPanels.h"

namespace {

ZBCallbackObserver& observer()
{
    // Being local to the function, the slot is constructed at the first call, whatever order the
    // program's other statics are initialized in.
    static ZBCallbackObserver instance;
    return instance;
}

void tellObserver(const char* name, int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    // Calling an empty std::function throws, so with no observer set the call is dropped here.
    if (observer())
        observer()(name, value, tag, deck, node);
}

struct Registry {
    std::map<std::string, ZBAnyCallback> byName;
    Registry();
};

Registry::Registry()
{
// The key is the function's identifier as spelled, so renaming a function also changes the name
// that binding tables must use. The function's signature picks the variant alternative. If a name
// comes twice, emplace keeps the first entry.
#define ZB_REGISTER(name) byName.emplace(#name, ZBAnyCallback(&name));
    ZB_MIXER_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_DECK_TRANSPORT_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_DECK_TRANSPORT_MOVE_CALLBACKS(ZB_REGISTER)
    ZB_DECK_SYNC_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_BEAT_GRID_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_DECK_LOOP_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_DECK_EFFECT_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_DECK_EFFECT_MOVE_CALLBACKS(ZB_REGISTER)
    ZB_SAMPLER_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_AUTOMIX_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_MAIN_WINDOW_DIALOG_CALLBACKS(ZB_REGISTER)
    ZB_PREFERENCES_DIALOG_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_WINDOW_BUTTON_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_VIDEO_WINDOW_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_VIDEO_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_VIDEO_OVERLAYS_EDITOR_CALLBACKS(ZB_REGISTER)
    ZB_RECORDING_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_LIST_DIALOG_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_SKIN_LAYOUT_MOVE_CALLBACKS(ZB_REGISTER)
    ZB_LIST_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_LIST_KEY_CALLBACKS(ZB_REGISTER)
    ZB_LIST_MENU_CALLBACKS(ZB_REGISTER)
    ZB_KARAOKE_ROTATION_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_PREVIEW_FILLER_CONTROL_CALLBACKS(ZB_REGISTER)
    ZB_REGISTER(deckDropCallback)
    ZB_REGISTER(FDeckLoad)
    ZB_REGISTER(listFocusCallback)
    ZB_REGISTER(crossfaderLockCallback)
    ZB_REGISTER(reloadSkinCallback)
    ZB_REGISTER(reconnectControllersCallback)
    ZB_REGISTER(browserKeyCallback)
    ZB_REGISTER(noOperation)
    ZB_REGISTER(showSkinPanel)
    ZB_REGISTER(FLearn)
#undef ZB_REGISTER
}

const Registry& registry()
{
    static const Registry instance;
    return instance;
}

}  // namespace

void noOperation(int32_t, int32_t, int32_t, ZBDrawNode*) {}

ZBAnyCallback findControlCallback(const std::string& name)
{
    const auto found = registry().byName.find(name);
    return found == registry().byName.end() ? ZBAnyCallback() : found->second;
}

std::string controlCallbackName(const ZBAnyCallback& callback)
{
    if (std::holds_alternative<std::monostate>(callback))
        return std::string();
    // A typed null pointer is a different alternative from monostate, so it passes the test above
    // and needs its own check to count as an empty slot.
    bool empty = false;
    std::visit([&empty](auto pointer) {
        if constexpr (!std::is_same_v<decltype(pointer), std::monostate>)
            empty = pointer == nullptr;
    }, callback);
    if (empty)
        return std::string();
    // Variants are equal only when both the alternative and the pointer match. The scan runs in
    // name order, so a function registered under two names is reported under the one that sorts
    // first.
    for (const auto& [name, registered] : registry().byName)
        if (registered == callback)
            return name;
    return "?";
}

std::vector<std::string> registeredControlCallbackNames()
{
    std::vector<std::string> names;
    for (const auto& entry : registry().byName)
        names.push_back(entry.first);
    return names;
}

void notifyControlCallbackObserver(const char* name, int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node)
{
    tellObserver(name, value, tag, deck, node);
}

void setControlCallbackObserver(ZBCallbackObserver newObserver)
{
    observer() = std::move(newObserver);
}
