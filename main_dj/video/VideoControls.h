#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "opengl_directx/ZBTickerItem.h"

class ZBDrawNode;
class ZBList;

class ZBOverlayGraphicsLayers;
class ZBOverlayGraphicsShaderLayer;
class ZBOverlayGraphicsSimple;
class ZBOverlayList;
class ZBTickerRenderer;
class wxWindow;

// The deck-control side of the video output: the video drop-downs (per-deck effect, transition,
// overlay page, shader), the application's overlay layers (the next-singer message, the audio
// shader, the singer ticker, the user's overlay list) and the karaoke presentation rebuilt from
// the singer rotation. Everything here runs on the GUI thread; the layers hand their items to
// the render thread through their own queues. The overlay list's page is built into its layer
// on the page loader's thread (ZBOverlayPageLoader), so a large page never holds the GUI thread.
//
// The layers are shared: the layer container only borrows them, so a late GUI-thread call after
// the window closed finds either a live layer or none, never a deleted one.
extern std::shared_ptr<ZBOverlayGraphicsSimple> karaokeMessageLayer;
extern std::shared_ptr<ZBOverlayGraphicsShaderLayer> shaderOverlayLayer;
extern std::shared_ptr<ZBTickerRenderer> singerTicker;
extern std::shared_ptr<ZBOverlayGraphicsSimple> overlayListLayer;
// The user's overlay list; overlayListLoaded says whether a file was read into it, so that a
// list never loaded is never saved over the user's file.
ZBOverlayList& overlayList();
extern bool overlayListLoaded;
// Full paths of the overlay page files behind the items of dropdown_video_overlay.
extern std::vector<ZBString> overlayPageFiles;

// Where the video mix meets these controls. The mix fills these in when it starts; until then
// the layers go into a container of their own that nothing draws, the effect and transition
// choices are only remembered, and no video output counts as active.
struct ZBVideoMixLink {
    std::function<void(int32_t api, int32_t deck, int32_t effect, int32_t force)> setVideoEffect;
    std::function<void(int32_t api, int32_t transition)> setVideoTransition;
    // The overlay layer container; null while there is none.
    std::function<ZBOverlayGraphicsLayers*()> overlayGraphicsLayers;
    std::function<bool()> isVideoOutputActive;
    // The mix draws the shader layer outside the container when it is not on top.
    std::function<void(ZBOverlayGraphicsShaderLayer* layer, bool onTop)> setShaderLayer;
};
ZBVideoMixLink& videoMixLink();
// Restores the defaults above (tests).
void resetVideoMixLink();

// The effect and transition names of the video mix, item n being number n.
const std::vector<std::string>& videoEffectNames();
const std::vector<std::string>& videoTransitionNames();
// The render api handed to the mix: 1, the Direct3D 11 shader set.
inline constexpr int32_t kVideoRenderApi = 1;
// Values of the command items of dropdown_video_shader.
inline constexpr int64_t kShaderItemAdd = 1000;
inline constexpr int64_t kShaderItemEdit = 1001;

// Control callbacks.
#define ZB_VIDEO_CONTROL_CALLBACKS(X) \
    X(FVideoFXOnChange) X(FVideoTransitionOnChange) X(FVideoOverlaysOnChange) X(FVideoShaderOnChange) \
    X(FEnableVideoOverlays)
#define ZB_DECLARE_VIDEO_CALLBACK(name) void name(int32_t value, int32_t tag, int32_t deck, ZBDrawNode* node);
ZB_VIDEO_CONTROL_CALLBACKS(ZB_DECLARE_VIDEO_CALLBACK)
#undef ZB_DECLARE_VIDEO_CALLBACK

// The shader layer's listener: 0 the current shader changed (the drop-down follows it), 1 the
// list changed (the drop-down is rebuilt), 2 a chosen shader was refused (a message box says why).
// False while the layer does not exist.
bool FVideoShaderCallback(int32_t event);
// Asks for the address of a shader page and downloads it into the shader layer.
void addNewShader();
// The rename/remove dialog of the shaders.
void editShaders();
// The shader download from the sharing site into the shader layer (flag set: select it); done
// hears (0, 0.0, success, message) on the "main" queue.
using ZBShaderDownloadDone = std::function<bool(int32_t, double, bool success, const ZBString& message)>;
void downloadShader(const ZBString& address, int32_t flag, ZBShaderDownloadDone done);

// The singer ticker's items for the list, from the karaoke preferences.
std::vector<ZBTickerItemSource> singerTickerItems(ZBList* list);
// Creates the layers on first use and rebuilds the next-singer overlay and the singer ticker.
void updateKaraokeOverlays();
// Creates the overlay-list layer on first use and shows the list in it; with a dialog also
// refills its overlay list box (control 10182) and selects item index when select is set.
void updateOverlaysVisibility(wxWindow* dialog, int32_t index, bool select);
// Fills overlayPageFiles and dropdown_video_overlay from the folder's "*.xml" files.
void fillOverlayPageList(const ZBString& folder, bool selectCurrent);
// After a skin load: fills the video drop-downs again as start-up did, the effect and transition
// lists showing the current choices, the overlay pages and the shaders.
void refillVideoDropDowns();
// Fills the linked video files from the folder and restarts at the first.
void scanLinkedVideoFolder(const ZBString& folder);
// Puts the shader layer right after the karaoke message layer when on, else outside the
// container (the mix then draws it by itself).
void placeShaderLayer(bool onTop);
// The current overlay page file: "CurrentOverlaysFilename", or "default.xml" of the Overlays folder.
ZBString currentOverlaysFilename();

// Start-up: the first karaoke rebuild, the overlay page list, the overlay list and its layer.
void startVideoControls();
// Shutdown: saves the overlay list when it was loaded.
void saveOverlayList();
// Shutdown, after the render thread stopped drawing: takes the layers out and lets them go.
void releaseVideoControls();
// The first-run default content's overlay half: the default overlay page and its layer.
void loadDefaultOverlays();
// Per frame: the message layer shows only without video output; enable_video_overlays follows
// the overlay-list layer.
void updateVideoOverlayFrame();
// Registers the list observer on the automix list that posts a karaoke rebuild on change.
void observeSingerListForOverlays();

// The master output tap's share: hands the block to the shader layer's analysis; nothing without
// the layer. Audio thread: no lock, no allocation.
void pushAudioToShaderLayer(const float* samples, int32_t frames);

// Cuts UTF-8 text longer than maxBytes at the last character boundary at or below it and
// appends "..."; shorter text is returned whole.
std::string cutWithEllipsis(const std::string& text, size_t maxBytes);
