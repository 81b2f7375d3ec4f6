/*
 * Holds one table of makers for the whole program: an array indexed by element type, plus single
 * slots for the root, the hint and the script binder. Setters replace a slot; getters return a
 * pointer into the table, or null when the slot is empty.
 */
#include "gui/ZBNodeMakers.h"

#include <array>

#include "common/ZBVocabulary.h"

namespace {

struct Registry {
    std::array<ZBNodeMakers::NodeMaker, kZBControlTypeCount> makers;
    ZBNodeMakers::RootMaker root;
    ZBNodeMakers::HintMaker hint;
    ZBNodeMakers::ScriptBinder binder;
};

Registry& registry()
{
    // Built on first use, so registering from another file's static initializer does not depend on
    // initialization order.
    static Registry instance;
    return instance;
}

}  // namespace

bool ZBNodeMakers::hasNodeClass(int32_t elementType)
{
    // setMaker and getMaker call this before indexing the array, so a negative type never reaches
    // their size_t conversion.
    if (elementType <= ZBControlNone || elementType >= ZBControlUnknown)
        return false;
    return elementType != ZBControlDropZone && elementType != ZBControlFlow;
}

bool ZBNodeMakers::setMaker(int32_t elementType, NodeMaker maker)
{
    if (!hasNodeClass(elementType))
        return false;
    registry().makers[size_t(elementType)] = std::move(maker);
    return true;
}

void ZBNodeMakers::setRootMaker(RootMaker maker) { registry().root = std::move(maker); }
void ZBNodeMakers::setHintMaker(HintMaker maker) { registry().hint = std::move(maker); }
void ZBNodeMakers::setScriptBinder(ScriptBinder binder) { registry().binder = std::move(binder); }

void ZBNodeMakers::clear()
{
    // The slots are emptied in place: a pointer from an earlier getter still points into the
    // table, but calling through it now throws std::bad_function_call.
    registry() = Registry();
}

const ZBNodeMakers::NodeMaker* ZBNodeMakers::getMaker(int32_t elementType)
{
    if (!hasNodeClass(elementType))
        return nullptr;
    const NodeMaker& maker = registry().makers[size_t(elementType)];
    return maker ? &maker : nullptr;
}

const ZBNodeMakers::RootMaker* ZBNodeMakers::getRootMaker()
{
    return registry().root ? &registry().root : nullptr;
}

const ZBNodeMakers::HintMaker* ZBNodeMakers::getHintMaker()
{
    return registry().hint ? &registry().hint : nullptr;
}

const ZBNodeMakers::ScriptBinder* ZBNodeMakers::getScriptBinder()
{
    return registry().binder ? &registry().binder : nullptr;
}
