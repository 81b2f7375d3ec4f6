/*
 * Tells the skin engine how to build a node for an element type and how to tie a node to handlers
 * in the skin's script. registerNodeClasses installs the makers, partly through the classes' own
 * registerMaker and partly through the shared template, along with the script binder. When the
 * binder is given a node, it puts small forwarding functions into the callback slots, and these
 * pass each event to the skin as a named script call.
 */
#include "gui_nodes/ZBNodeClasses.h"

#include <memory>

#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBackImage.h"
#include "gui_nodes/ZBNodeBackSolid.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodeButton.h"
#include "gui_nodes/ZBNodeSliderKnob.h"
#include "gui_nodes/ZBNodeText.h"
#include "gui_nodes/ZBNodeVideo.h"
#include "gui_nodes/ZBNodeDropDown.h"
#include "gui_nodes/ZBNodeEditText.h"
#include "gui_nodes/ZBNodeHint.h"
#include "gui_nodes/ZBNodeGrid.h"
#include "gui_nodes/ZBNodeBeatDiff.h"
#include "gui_nodes/ZBNodeBeatPos.h"
#include "gui_nodes/ZBNodeJogWheel.h"
#include "gui_nodes/ZBNodePlayLive.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBNodeRoundedProgress.h"
#include "gui_nodes/ZBNodeSequencerPos.h"
#include "gui_nodes/ZBNodeSoundDisplay.h"
#include "gui_nodes/ZBNodeVUMeter.h"
#include "gui_nodes/ZBNodeXYPad.h"
#include "gui_nodes/ZBNodeCFCurve.h"
#include "gui_nodes/ZBNodeWaveform.h"

namespace {

// The class must have a constructor taking skin, parent, scale, control id and deck in this order,
// or the registration does not compile. The caller of the maker owns the new node.
template <typename Node>
void registerClass(int32_t elementType)
{
    ZBNodeMakers::setMaker(elementType, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<Node>(args.skin, args.parent, args.scale, args.controlId, args.deck);
    });
}

// A named node's script handlers: "<name>_onmousedown" and "_onmouseup" of buttons and text
// areas with (-1, -1, -1), "<name>_oncellclick" of grids with the clicked cell.
void scriptMouseDown(int32_t, int32_t, int32_t, ZBDrawNode* node)
{
    // The script is reached through the skin, so a node without one drops the event.
    if (node && node->skin)
        node->skin->callNodeScript(node, "onmousedown", -1, -1, -1);
}

void scriptMouseUp(int32_t, int32_t, int32_t, ZBDrawNode* node)
{
    if (node && node->skin)
        node->skin->callNodeScript(node, "onmouseup", -1, -1, -1);
}

// The grid passes the column in the third argument, where a button's callback carries the deck. A
// click on row 2, column 5 reaches the script as (2, 5, -1).
void scriptCellClick(int32_t row, int32_t, int32_t column, ZBDrawNode* node)
{
    if (node && node->skin)
        node->skin->callNodeScript(node, "oncellclick", row, column, -1);
}

// The first matching class decides, and a node of another class is left as it is. Binding replaces
// what the slot held, so of a script handler and an application callback in one slot only the one
// bound last runs.
void bindNodeScript(ZBDrawNode* node, int32_t)
{
    if (auto* button = dynamic_cast<ZBNodeButton*>(node)) {
        button->setCallback(ZBNodeButton::kPress, scriptMouseDown);
        button->setCallback(ZBNodeButton::kRelease, scriptMouseUp);
    } else if (auto* text = dynamic_cast<ZBNodeText*>(node)) {
        text->pressCallback = scriptMouseDown;
        text->releaseCallback = scriptMouseUp;
    } else if (auto* grid = dynamic_cast<ZBNodeGrid*>(node)) {
        grid->onPress = scriptCellClick;
    }
}

}  // namespace

void registerNodeClasses()
{
    ZBNodeMakers::setScriptBinder(bindNodeScript);
    ZBNodeHint::registerMaker();
    ZBNodeButton::registerMaker();
    ZBNodeBackImage::registerMaker();
    ZBNodeBackSolid::registerMaker();
    ZBNodeSliderKnob::registerMaker();
    ZBNodeText::registerMaker();
    ZBNodeVideo::registerMaker();
    // Class and element type are paired by hand from here on. The makers all have the same type,
    // so a wrong pairing still compiles and builds the wrong widget.
    registerClass<ZBNodeDropDown>(ZBControlDropDownList);
    registerClass<ZBNodeBrowser>(ZBControlBrowser);
    registerClass<ZBNodePlaylist>(ZBControlList);
    registerClass<ZBNodeEditText>(ZBControlEditArea);
    registerClass<ZBNodeVUMeter>(ZBControlVuMeter);
    registerClass<ZBNodeSoundDisplay>(ZBControlSoundDisplay);
    registerClass<ZBNodeXYPad>(ZBControlXYPad);
    registerClass<ZBNodeRoundedProgress>(ZBControlRoundedProgress);
    registerClass<ZBNodePlayLive>(ZBControlPlayLive);
    registerClass<ZBNodeJogWheel>(ZBControlWheel);
    registerClass<ZBNodeBeatPos>(ZBControlBeatPos);
    registerClass<ZBNodeBeatDiff>(ZBControlBeatDiff);
    registerClass<ZBNodeSequencerPos>(ZBControlSeqPos);
    registerClass<ZBNodeGrid>(ZBControlGrid);
    registerClass<ZBNodeCFCurve>(ZBControlCfCurve);
    registerClass<ZBNodeWaveform>(ZBControlWaveform);
}
