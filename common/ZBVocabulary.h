#pragma once

#include <cstdint>

// The fixed vocabulary of the user interface: named actions (what a skin control shows or
// triggers), translatable text ids, skin control types and the skin attributes that hold lengths.
// Constant data; every function may be called from any thread.

inline constexpr int32_t kZBActionCount = 760;      // ids 0 to 759
inline constexpr int32_t kZBActionNone = 0;         // sentinel: "no action"
inline constexpr int32_t kZBActionLast = 759;       // sentinel after the last real action
inline constexpr int32_t kZBTextIdCount = 329;      // ids 0 to 328, 0 being the sentinel
inline constexpr int32_t kZBControlTypeCount = 27;

// What the action table's control-type column holds.
enum ZBControlType : int32_t {
    ZBControlNone = 0,
    ZBControlButton = 1,
    ZBControlSlider = 2,
    ZBControlTextArea = 3,
    ZBControlImage = 4,
    ZBControlBackSolid = 5,
    ZBControlDropZone = 6,
    ZBControlDropDownList = 7,
    ZBControlBrowser = 8,
    ZBControlList = 9,
    ZBControlEditArea = 10,
    ZBControlVuMeter = 11,
    ZBControlSoundDisplay = 12,
    ZBControlXYPad = 13,
    ZBControlRoundedProgress = 14,
    ZBControlPlayLive = 15,
    ZBControlWheel = 16,
    ZBControlBeatPos = 17,
    ZBControlBeatDiff = 18,
    ZBControlVideo = 19,
    ZBControlFlow = 20,
    ZBControlSeqPos = 21,
    ZBControlCfCurve = 22,
    ZBControlWaveform = 23,
    ZBControlGrid = 24,
    ZBControlGroup = 25,
    ZBControlUnknown = 26,
};

// Name lookups compare exactly (case-sensitive, whole name).

// The action's id; 0 (action_none) when the name is null or unknown.
int32_t getActionId(const char* name);

// Lookups by id take an id from the table (0 to 759) and do not check it. An id without an
// action (60, 649) has the empty name.
const char* getActionName(int32_t id);
int32_t getActionControlType(int32_t id);
int32_t getActionLabelFlag(int32_t id);   // 1: a text area showing a translated caption
int32_t getActionFlag(int32_t id);        // 1: one global control; 0: one control per deck

// The control type's number; 0 (none) when the key is null or unknown.
int32_t getControlTypeByKey(const char* key);

// The text id; -1 when the name is unknown.
int32_t getTextId(const char* name);

// True for the skin attributes whose values are lengths, sizes or positions (they are scaled
// with the skin).
bool isScalableSkinAttribute(const char* name);
