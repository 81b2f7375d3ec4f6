#pragma once

#include <cstdint>
#include <functional>

// One published output for controller lights and displays: a named value per deck (0..3) or
// global (deck -1), with the copy last handed to the scripts for change detection.
struct ZBControllerValue {
    const char* name;
    int32_t deck;
    int32_t state;
    int32_t sentState;
    double value;
    double sentValue;
    char text[512];
    char sentText[512];
    // An event rather than a state: after it is sent it reads zero again so the same event can
    // be sent once more.
    bool oneShot;
};

inline constexpr int32_t kZBControllerValueCount = 313;
inline constexpr int32_t kZBControllerValueTextBytes = 512;

// The table lives for the whole run and has no lock: it is written and read on the GUI thread.
// A write from another thread is posted to the "GUI" queue (see bindControllerValuesToThisThread).

// Stores value, then state, then the text when one is given (cut to 511 bytes on a character
// boundary). An unknown name or deck does nothing; globals are found only with deck -1.
void setControllerValue(const char* name, int32_t deck, int32_t state, double value, const char* text);
// The same store on the entry at a table position (0..312); other positions do nothing.
void setControllerValueAt(int32_t position, int32_t state, double value, const char* text);
// The table position of the entry, or -1.
int32_t findControllerValue(const char* name, int32_t deck);
ZBControllerValue* getControllerValueTable();
int32_t getControllerValueCount();

// The thread that owns the table from now on (the per-frame update calls it on its first pass);
// writers on any other thread post their writes to the "GUI" queue.
void bindControllerValuesToThisThread();
// Every entry back to zero, sent copies too, and no owning thread (tests).
void resetControllerValueTable();

// Hands one entry to every controller script (slots 0..15 in order, deck made relative to the
// controller's base deck) and then, except for "onbeat" and "beatPos", to every skin script.
void controllersNotify(const char* name, int32_t deck, int32_t state, double value, const char* text);

// The skin scripts' share of a notification: called with the deck unchanged; the skin-script
// registry fills it and calls each script's notificationReceived with -1 as unique id.
using ZBSkinScriptNotifier =
    std::function<void(const char* name, int32_t deck, int32_t state, double value, const char* text)>;
void setSkinScriptNotifier(ZBSkinScriptNotifier notifier);
