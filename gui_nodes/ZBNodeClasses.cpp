#include "gui_nodes/ZBNodeClasses.h"

#include <memory>

#include "common/ZBVocabulary.h"
#include "gui/ZBNodeMakers.h"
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

template <typename Node>
void registerClass(int32_t elementType)
{
    ZBNodeMakers::setMaker(elementType, [](const ZBNodeMakeArgs& args) -> std::unique_ptr<ZBDrawNode> {
        return std::make_unique<Node>(args.skin, args.parent, args.scale, args.controlId, args.deck);
    });
}

}  // namespace

void registerNodeClasses()
{
    ZBNodeHint::registerMaker();
    ZBNodeButton::registerMaker();
    ZBNodeBackImage::registerMaker();
    ZBNodeBackSolid::registerMaker();
    ZBNodeSliderKnob::registerMaker();
    ZBNodeText::registerMaker();
    ZBNodeVideo::registerMaker();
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
