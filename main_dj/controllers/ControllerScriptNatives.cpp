// The native functions of controller scripts: each checks its own arguments, logs a fixed usage
// line when they do not fit and returns to the script instead of throwing.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/ZBLogging.h"
#include "common/ZBPreferenceCatalogue.h"
#include "common/ZBPreferences.h"
#include "common/ZBTextUtils.h"
#include "common/ZBVocabulary.h"
#include "controllers/ZBControllerAction.h"
#include "controllers/ZBControllerEnvironment.h"
#include "controllers/ZBControllerManager.h"
#include "controllers/ZBHardwareController.h"
#include "controllers/ZBJavaScript.h"
#include "controllers/ZBJavaScriptParam.h"
#include "main_dj/controllers/ControllerScriptFunctions.h"

// Adapts calls from a script engine to the application. Each native receives a parameter count, a
// parameter array, a result to fill and the pointer given at registration, which ownerOf turns
// into a skin and a deck offset. Text arguments are mostly cut into fixed buffers and numbers are
// read by position; the call then goes to an entry of the services table, to a controller picked
// by slot number or to the preferences. Answers return through the result parameter. One table
// pairs script names with natives: controllers get all of it, skins a named subset. Two name
// checks at the end decide which settings scripts may read or write.
#define JSLOG(...) ZBLogging::getInstance()->log(nullptr, 0, nullptr, __VA_ARGS__)

namespace {

// Buffer sizes of the texts each function takes (a buffer of n bytes holds n - 1).
constexpr int kNameBytes = 128;
// Used for setting names, for string values written to settings and for the last argument of
// callNode, so a string setting stored by a script keeps at most 255 bytes.
constexpr int kLongTextBytes = 256;
// Also sizes the UTF-16 buffer of getValueUTF16. UTF-8 never needs more UTF-16 units than bytes,
// so the 1023 bytes of a full answer fit.
constexpr int kAnswerBytes = 1024;
constexpr int kColourBytes = 64;
// Used both for the text stored with a table colour and for the colour looked up later, so both
// are cut at the same 15 bytes.
constexpr int kNearestColourBytes = 16;
// System-exclusive and HID output longer than this is refused.
constexpr int32_t kMaxDeviceBytes = 512;
// The application's decks are 0 and 1.
constexpr int32_t kDecks = 2;

// Who registered the functions: a controller (its deck offset, the main window's skin), a skin
// script (its skin, no offset) or neither (the catalogue reading script metadata).
struct Owner {
    ZBHardwareController* controller = nullptr;
    ZBSkin* skin = nullptr;
    int32_t deckOffset = 0;
    // Tells a recognised owner from a default one. A known owner can still have a null skin, so
    // test this field and not the skin.
    bool known = false;
};

// Entries of this table may be empty, so each caller tests an entry before calling it and falls
// back to a neutral answer or to doing nothing.
ZBControllerScriptServices& services()
{
    return controllerScriptServices();
}

// Resolves the registration pointer anew on every call. A controller that left its slot, or whose
// baseDeck changed, is therefore seen correctly by the next script call without registering again.
Owner ownerOf(void* user)
{
    Owner owner;
    if (!user)
        return owner;
    const ZBControllerEnvironment& environment = controllerEnvironment();
    if (environment.controllerInSlot)
        for (int32_t slot = 0; slot < kControllerSlots; ++slot) {
            // The pointer is only compared by address and is not dereferenced through user. The
            // value given at registration must therefore be the ZBHardwareController pointer
            // itself, converted to void.
            ZBHardwareController* controller = environment.controllerInSlot(slot);
            if (controller && static_cast<void*>(controller) == user) {
                owner.controller = controller;
                owner.deckOffset = controller->baseDeck;
                owner.skin = services().mainSkin ? services().mainSkin() : nullptr;
                owner.known = true;
                return owner;
            }
        }
    // Reached only when no slot matched. If the skin lookup fails too, the owner stays unknown,
    // and natives that act on the application return without doing so.
    if (services().skinOfScriptOwner)
        if (ZBSkin* skin = services().skinOfScriptOwner(user)) {
            owner.skin = skin;
            owner.known = true;
        }
    return owner;
}

// The controller a uniqueId names; null for -1, a number outside the table or an empty slot.
ZBHardwareController* controllerById(int32_t uniqueId)
{
    // The id is a slot index supplied by the script, unrelated to the calling owner. The range
    // test comes before the lookup, so controllerInSlot receives only 0 to kControllerSlots - 1.
    const ZBControllerEnvironment& environment = controllerEnvironment();
    if (uniqueId < 0 || uniqueId >= kControllerSlots || !environment.controllerInSlot)
        return nullptr;
    return environment.controllerInSlot(uniqueId);
}

// A deck of 0 or more moves by the owner's offset; -1 (global) and -2 (custom controls) stay.
int32_t shiftDeck(int32_t deck, const Owner& owner)
{
    // With an offset of 1, deck 0 becomes 1 while -1 and -2 pass unchanged. There is no upper
    // limit here; callers that need one compare the shifted value with kDecks themselves.
    return deck >= 0 ? deck + owner.deckOffset : deck;
}

// The parameter's text cut to the buffer (on a character boundary); empty for other kinds.
void textOf(const ZBJavaScriptParam& param, char* buffer, int size)
{
    // Numbers are not turned into text: a numeric argument yields an empty string. The buffer must
    // hold at least one byte for the terminator.
    if (param.type == ZBJavaScriptParam::Text)
        copyScriptText(buffer, size, param.text.toStdString().c_str());
    else
        buffer[0] = '\0';
}

int32_t intArg(int32_t count, const ZBJavaScriptParam* params, int32_t index, int32_t fallback)
{
    // The fallback applies only to an argument the script left out. One that is present is read
    // through intValue whatever its type.
    return index < count ? params[index].intValue : fallback;
}

void setInteger(ZBJavaScriptParam* result, int32_t value)
{
    result->type = ZBJavaScriptParam::Integer;
    result->intValue = value;
}

void setFloat(ZBJavaScriptParam* result, float value)
{
    result->type = ZBJavaScriptParam::Float;
    result->floatValue = value;
    // Keeps the integer view in step with the float, truncated toward zero: 3.7 gives 3. Code that
    // reads only intValue then still gets a usable number.
    result->intValue = int32_t(value);
}

void setText(ZBJavaScriptParam* result, const char* text)
{
    result->type = ZBJavaScriptParam::Text;
    result->text = ZBString(text);
}

void setBoolean(ZBJavaScriptParam* result, bool value)
{
    result->type = ZBJavaScriptParam::Boolean;
    result->boolValue = value;
    // Mirrors the flag as 1 or 0 for readers of intValue.
    result->intValue = value ? 1 : 0;
}

// --- Actions and the skin -----------------------------------------------------------------------

bool callAction(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    // An unknown owner ends the call before the name is even looked up, so a script run only to
    // read its metadata triggers no action.
    const Owner owner = ownerOf(user);
    if (!owner.known)
        return true;
    char name[kNameBytes] = {};
    const ZBControllerAction* row = nullptr;
    if (count >= 1) {
        textOf(params[0], name, kNameBytes);
        row = findControllerAction(name);
    }
    // count includes the action name while minParams does not, hence the + 1: an entry with
    // minParams 2 needs a count of 3. With no arguments at all, row is still null and the message
    // shows a blank name.
    if (!row || count < row->minParams + 1) {
        JSLOG("js function '%s' (%d params) unknown or bad params\n", name, row ? count - 1 : 0);
        return true;
    }
    int32_t deck = -1, value1 = 0, value2 = 0;
    // The argument after the name changes meaning with the entry. A global action reads it as the
    // first value and runs with deck -1; a per-deck action reads it as the deck, and its values
    // start one place later.
    if (row->global) {
        value1 = intArg(count, params, 1, row->defaultValue);
        value2 = intArg(count, params, 2, row->defaultValue);
    } else {
        // A deck the script left out takes the entry's defaultValue. With offset 1, the arguments
        // (name, 0, 127) run on deck 1 with value1 127 and value2 at the default.
        const int32_t scriptDeck = intArg(count, params, 1, row->defaultValue);
        value1 = intArg(count, params, 2, row->defaultValue);
        value2 = intArg(count, params, 3, row->defaultValue);
        // A negative deck means the first deck whatever the controller's offset.
        deck = scriptDeck < 0 ? 0 : scriptDeck + owner.deckOffset;
        // Tested after the offset is added, so script deck 1 on a controller with offset 1 becomes
        // 2 and is dropped without a log line.
        if (deck >= kDecks)
            return true;
    }
    // A native handler takes precedence. An entry with neither handler nor action id is only noted
    // as missing; the remaining entries go to the generic executor by kind and action id.
    if (row->handler)
        row->handler(value1, value2, deck, owner.skin);
    else if (row->actionId == kZBActionNone)
        noteMissingControllerActionHandler(*row);
    else if (services().executeAction)
        services().executeAction(row->kind, row->actionId, deck, value1, value2);
    return true;
}

bool callNode(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    const Owner owner = ownerOf(user);
    if (!owner.known)
        return true;
    // The first three arguments are mandatory because they are indexed directly below. The result
    // is set to -1 here as well, matching the answer given when the service is absent.
    if (count < 3) {
        JSLOG("js params error -- should be: callNode('nodeName', nodeDeck, 'action'[, param1, param2, param3, "
              "'param4']); where nodeDeck is -2 (for custom controls), -1 (global controls) or >=0 (per deck "
              "controls)");
        setInteger(result, -1);
        return true;
    }
    // Only text is cleared at its declaration, because it is filled solely when a seventh argument
    // exists. The other two buffers are written by textOf in every case.
    char node[kNameBytes], command[kNameBytes], text[kLongTextBytes] = {};
    textOf(params[0], node, kNameBytes);
    textOf(params[2], command, kNameBytes);
    if (count >= 7)
        textOf(params[6], text, kLongTextBytes);
    // Global and custom-control decks keep their negative numbers, which select how the node is
    // looked up. A deck of 2 or more is not dropped here, unlike in callAction.
    const int32_t deck = shiftDeck(params[1].intValue, owner);
    const int32_t answer =
        services().callNodeCommand
            ? services().callNodeCommand(node, deck, command, intArg(count, params, 3, -1),
                                         intArg(count, params, 4, -1), intArg(count, params, 5, -1), text, owner.skin)
            : -1;
    setInteger(result, answer);
    return true;
}

bool debugText(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void*)
{
    // Serves both the debug and the alert names and needs no owner. A numeric argument is logged
    // as blank, since textOf copies only text parameters.
    if (count != 1)
        return true;
    char text[kNameBytes];
    textOf(params[0], text, kNameBytes);
    JSLOG("js debug '%s'", text);
    return true;
}

bool getId(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    const Owner owner = ownerOf(user);
    // The result is set on every path, so a script that gets no identifier receives -1 rather than
    // an untouched result.
    if (!owner.known) {
        setInteger(result, -1);
        return true;
    }
    if (count < 1) {
        JSLOG("js params error -- should be: getId('name'[,deckNumber=-2]); where deckNumber is -2 (for custom "
              "controls), -1 (global controls) or >=0 (per deck controls)");
        setInteger(result, -1);
        return true;
    }
    char name[kNameBytes];
    textOf(params[0], name, kNameBytes);
    // A missing deck means -2, the custom controls, whereas getValue takes a missing deck as -1.
    // Only decks from 0 up are shifted.
    const int32_t deck = shiftDeck(intArg(count, params, 1, -2), owner);
    setInteger(result, services().getControlIdByName ? services().getControlIdByName(owner.skin, name, deck) : -1);
    return true;
}

// --- Device output ------------------------------------------------------------------------------

bool sendMidi(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count != 5) {
        JSLOG("js params error -- should be: sendMidi(uniqueId,status,channel,data1,data2);");
        return true;
    }
    const int32_t uniqueId = params[0].intValue, status = params[1].intValue, channel = params[2].intValue;
    // A -1 in any of these three is ignored quietly, so a script can hold an unset id or status
    // without filling the log. The two data values are passed on as given.
    if (uniqueId == -1 || status == -1 || channel == -1)
        return true;
    if (ZBHardwareController* controller = controllerById(uniqueId))
        controller->sendMidiShort(status, channel, params[3].intValue, params[4].intValue);
    return true;
}

// The bytes of (uniqueId, data, size) for a system-exclusive or HID send; false after logging
// the function's message. length is 0 when nothing is to be sent.
bool deviceBytes(int32_t count, const ZBJavaScriptParam* params, const char* usage, const char* arrayMessage,
                 uint8_t* bytes, int32_t* length)
{
    *length = 0;
    // The callers treat false as already reported and simply return to the script, so each failure
    // here must log its message first.
    if (count != 3) {
        JSLOG("%s", usage);
        return false;
    }
    const ZBJavaScriptParam& data = params[1];
    // The size must equal the array's item count exactly, which bounds the reads from items; the
    // upper limit bounds the writes into the caller's buffer. A size of 0 with an empty array
    // succeeds and leaves length 0.
    const int32_t size = params[2].intValue;
    // Longer output than a device report or message can hold is refused like a malformed one.
    if (data.type != ZBJavaScriptParam::Array || size != data.itemCount || size > kMaxDeviceBytes) {
        JSLOG("%s", arrayMessage);
        return false;
    }
    // Only the low eight bits are kept: 256 becomes 0 and -1 becomes 255.
    for (int32_t k = 0; k < size; ++k)
        bytes[k] = uint8_t(data.items[k].intValue & 0xFF);
    *length = size;
    return true;
}

bool sendMidiSysEx(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    // deviceBytes is not told the capacity and may write up to kMaxDeviceBytes, so a caller's
    // buffer must not be smaller than that.
    uint8_t bytes[kMaxDeviceBytes];
    int32_t length = 0;
    if (!deviceBytes(count, params, "js params error -- should be: sendMidiSysEx(uniqueId,data,size);",
                     "js params error -- should be: sendMidiSysEx(uniqueId,data,size); -- data should be an array!",
                     bytes, &length))
        return true;
    // An empty message passes the checks but is not sent. An id that finds no controller also ends
    // quietly.
    if (ZBHardwareController* controller = controllerById(params[0].intValue); controller && length > 0)
        controller->sendMidiSysEx(bytes, length);
    return true;
}

bool sendHid(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    uint8_t bytes[kMaxDeviceBytes];
    int32_t length = 0;
    if (!deviceBytes(count, params, "js params error -- should be: sendHid(uniqueId,data,size);",
                     "js params error -- should be: sendHid(uniqueId,data,size); -- data should be an array!", bytes,
                     &length))
        return true;
    // Follows the same checks and limit as the system-exclusive path; only the final controller
    // call differs.
    if (ZBHardwareController* controller = controllerById(params[0].intValue); controller && length > 0)
        controller->SendHID(bytes, length);
    return true;
}

// --- Values -------------------------------------------------------------------------------------

struct Answer {
    // Stays None when the value service is absent or the deck is refused, and setAnswer then gives
    // the script 0.
    ZBScriptValueType type = ZBScriptValueNone;
    int32_t integer = 0;
    double number = 0;
    char text[kAnswerBytes] = {};
};

// Reads the first parameter without testing count, so both callers make sure there is at least one
// argument beforehand.
void askValue(int32_t count, const ZBJavaScriptParam* params, const Owner& owner, bool onlyKnownDecks,
              Answer& answer)
{
    char name[kNameBytes];
    textOf(params[0], name, kNameBytes);
    const int32_t deck = shiftDeck(intArg(count, params, 1, -1), owner);
    // Tested on the shifted deck. Returning here leaves the type at None, so the script receives
    // integer 0; with the flag off, the service itself has to deal with such a deck.
    if (onlyKnownDecks && deck >= kDecks)
        return;
    if (services().getValue)
        answer.type = services().getValue(name, deck, &answer.integer, &answer.number, answer.text, kAnswerBytes,
                                          intArg(count, params, 2, -1));
}

void setAnswer(ZBJavaScriptParam* result, const Answer& answer)
{
    switch (answer.type) {
    case ZBScriptValueInteger: setInteger(result, answer.integer); break;
    // Scripts receive floats, so a double loses precision beyond about seven significant digits.
    case ZBScriptValueDouble: setFloat(result, float(answer.number)); break;
    case ZBScriptValueText: setText(result, answer.text); break;
    // A value without a type looks to the script exactly like an integer value of 0.
    default: setInteger(result, 0); break;
    }
}

bool getValueNative(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    if (count < 1)
        return false;
    Answer answer;
    // The owner supplies only the deck offset here. An unknown owner is not turned away; its decks
    // are read unshifted.
    askValue(count, params, ownerOf(user), false, answer);
    setAnswer(result, answer);
    return true;
}

// Appends the UTF-16 code units of UTF-8 text; a malformed byte stands for itself.
int32_t utf16Units(const char* text, uint16_t* units, int32_t capacity)
{
    // Decodes one character per pass and writes one unit, or two for a character above 0xFFFF. No
    // terminator is written; the returned count is the only length.
    int32_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p && n < capacity) {
        uint32_t code = *p;
        // The lead byte tells how many continuation bytes follow, and the mask below strips its
        // length bits. For the bytes C3 A9, extra is 1, the mask is 1F and code starts at 3;
        // adding the six bits 29 gives E9.
        int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
        if (code >= 0x80 && code < 0xC0)
            extra = 0;
        if (extra > 0)
            code &= 0x3F >> extra;
        ++p;
        // Stops at the first byte that is not a continuation. The zero terminator is not one
        // either, so a text cut inside a character cannot lead the loop past its end.
        for (int k = 0; k < extra && (*p & 0xC0) == 0x80; ++k, ++p)
            code = (code << 6) | (*p & 0x3F);
        // Characters above 0xFFFF become a surrogate pair: 1F600 less 10000 is F600, giving D83D
        // and DE00. When only one unit is free the last branch stops the loop, so half a pair is
        // never written.
        if (code >= 0x10000 && n + 1 < capacity) {
            code -= 0x10000;
            units[n++] = uint16_t(0xD800 + (code >> 10));
            units[n++] = uint16_t(0xDC00 + (code & 0x3FF));
        } else if (code < 0x10000) {
            units[n++] = uint16_t(code);
        } else {
            break;
        }
    }
    return n;
}

bool getValueUTF16(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    if (count < 1) {
        JSLOG("js params error -- should be: var array1 = getValueUTF16(name[,deck=-1,useScrollingSize=-1]);");
        setBoolean(result, false);
        return true;
    }
    Answer answer;
    askValue(count, params, ownerOf(user), true, answer);
    // Numeric values go back in their ordinary form, not as an array, so a script has to expect
    // either shape.
    if (answer.type != ZBScriptValueText) {
        setAnswer(result, answer);
        return true;
    }
    uint16_t units[kAnswerBytes];
    const int32_t n = utf16Units(answer.text, units, kAnswerBytes);
    // Two items per unit, low byte first, plus two more that the loop leaves as setArray made
    // them. One unit E9 gives four items, the first two being E9 and 0. Only intValue is written,
    // so the items keep the type setArray gave them.
    result->setArray(2 * n + 2);
    for (int32_t k = 0; k < n; ++k) {
        result->items[2 * k].intValue = units[k] & 0xFF;
        result->items[2 * k + 1].intValue = units[k] >> 8;
    }
    return true;
}

bool callSendAllNotifications(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count != 2) {
        JSLOG("js params error -- should be: callSendAllNotifications(uniqueId,useCurrentState);");
        return true;
    }
    // The controller is named by the script, not taken from the owner. Any nonzero second argument
    // counts as true.
    if (ZBHardwareController* controller = controllerById(params[0].intValue))
        if (services().sendAllControllerStates)
            services().sendAllControllerStates(params[1].intValue != 0, controller);
    return true;
}

// --- HID pages ----------------------------------------------------------------------------------

bool defineHidPage(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count != 3) {
        JSLOG("js params error -- should be: defineHidPage(uniqueId,pageName,isInputPage);");
        return true;
    }
    // An id without a controller is skipped quietly; only a wrong argument count is logged.
    if (ZBHardwareController* controller = controllerById(params[0].intValue)) {
        char page[kNameBytes];
        textOf(params[1], page, kNameBytes);
        controller->defineHidPage(page, params[2].intValue != 0);
    }
    return true;
}

bool defineHidPageDetect(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count != 6) {
        JSLOG("js params error -- should be: defineHidPageDetect(uniqueId,pageName,type,offset,size,value);");
        return true;
    }
    char page[kNameBytes], type[kNameBytes];
    textOf(params[1], page, kNameBytes);
    textOf(params[2], type, kNameBytes);
    // The last three numbers pass through unchecked as offset, size and value, so any range limits
    // are up to the controller.
    if (ZBHardwareController* controller = controllerById(params[0].intValue))
        controller->defineHidPageDetect(page, type, params[3].intValue, params[4].intValue, params[5].intValue);
    return true;
}

bool defineHidPageAction(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count <= 5) {
        JSLOG("js params error -- should be: defineHidPageAction(uniqueId,pageName,actionName,deck,type,offset[,size,"
              "min,max,specialTypeName]);");
        return true;
    }
    char page[kNameBytes], action[kNameBytes], type[kNameBytes], special[kNameBytes] = {};
    textOf(params[1], page, kNameBytes);
    textOf(params[2], action, kNameBytes);
    textOf(params[4], type, kNameBytes);
    // The special type name is the tenth argument, index 9, and stays blank for shorter calls.
    if (count >= 10)
        textOf(params[9], special, kNameBytes);
    // Unlike in callNode and getId, the deck is handed over as the script gave it, without the
    // owner's offset. Negative decks pass; 2 and above are dropped quietly.
    const int32_t deck = params[3].intValue;
    if (deck >= kDecks)
        return true;
    // Left-out size, minimum and maximum become -1. The limits are read through intValue before
    // the conversion to float, so they arrive as whole numbers.
    if (ZBHardwareController* controller = controllerById(params[0].intValue))
        controller->defineHidPageAction(page, action, deck, type, params[5].intValue, intArg(count, params, 6, -1),
                                        float(intArg(count, params, 7, -1)), float(intArg(count, params, 8, -1)),
                                        special);
    return true;
}

bool callHidPageAction(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count != 4) {
        JSLOG("js params error -- should be: callHidPageAction(uniqueId,actionName,deck,value);");
        return true;
    }
    char action[kNameBytes];
    textOf(params[1], action, kNameBytes);
    const int32_t deck = params[2].intValue;
    if (deck >= kDecks)
        return true;
    // The value is taken from floatValue, not intValue, so fractions survive. The deck again goes
    // through without an offset.
    if (ZBHardwareController* controller = controllerById(params[0].intValue))
        controller->callHidPageAction(action, deck, params[3].floatValue);
    return true;
}

// --- Settings, audio, screens -------------------------------------------------------------------

void copyParam(ZBJavaScriptParam& to, const ZBJavaScriptParam& from)
{
    to.type = from.type;
    to.intValue = from.intValue;
    to.floatValue = from.floatValue;
    to.boolValue = from.boolValue;
    to.text = from.text;
    // Copies nested arrays level by level. setArray must run before the items are written, since
    // it creates them; an empty array needs only the type copied above.
    if (from.type == ZBJavaScriptParam::Array && from.itemCount > 0) {
        to.setArray(from.itemCount);
        for (int32_t k = 0; k < from.itemCount; ++k)
            copyParam(to.items[k], from.items[k]);
    }
}

ZBPreferences* preferences()
{
    return services().preferences ? services().preferences() : nullptr;
}

bool getSetting(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void*)
{
    ZBPreferences* store = preferences();
    // Checked before the arguments, so without a store the answer is 0 even when the script
    // supplied a default.
    if (!store) {
        JSLOG("js getSetting error: Preferences object doesn't exist (yet)");
        setInteger(result, 0);
        return true;
    }
    if (count < 1) {
        JSLOG("js getSetting error: getSetting(name[,defaultValue]);");
        return false;
    }
    char name[kLongTextBytes];
    textOf(params[0], name, kLongTextBytes);
    // A hidden setting reads as missing.
    const int32_t type = isSettingHiddenFromScripts(name) ? 0 : store->getType(name);
    int32_t integer = 0;
    float number = 0;
    char text[kAnswerBytes] = {};
    // Each branch needs both the matching type and a successful read. If the read fails, control
    // falls through to the script's default, or to -1 when none was given.
    if (type == 1 && store->getInt(name, &integer)) {
        setInteger(result, integer);
    } else if (type == 2 && store->getFloat(name, &number)) {
        setFloat(result, number);
    } else if (type == 3 && store->getString(name, text)) {
        setText(result, text);
    } else if (count >= 2) {
        // The script's default comes back as it was given, arrays included.
        copyParam(*result, params[1]);
    } else {
        setInteger(result, -1);
    }
    return true;
}

// A script's number goes in as the type the program declares the setting with: the engines hand
// over every number (and, one of them, every boolean) as a float, while the program reads its
// switches and counts as integers. A name of the script's own keeps the kind the script gave.
void storeScriptNumber(ZBPreferences& store, const char* name, const ZBJavaScriptParam& value)
{
    constexpr auto program = ZBPreferences::Program;
    // For a float the whole-number form comes from intValue rather than from a cast of floatValue,
    // so the two must agree in the parameter. Booleans are turned into 1 or 0 explicitly.
    const int32_t integer = value.type == ZBJavaScriptParam::Boolean ? (value.boolValue ? 1 : 0) : value.intValue;
    ZBPreferenceType type = value.type == ZBJavaScriptParam::Float ? ZBPreferenceType::Float : ZBPreferenceType::Int;
    // A numeric declaration overrides the script's type: a float 1.0 for a setting declared Int is
    // stored as integer 1, and an integer 2 for one declared Float as 2.0. A setting that is
    // undeclared, or declared String, follows the script's type.
    const ZBPreferenceCatalogueEntry* declared = findPreferenceCatalogueEntry(name);
    if (declared && declared->type != ZBPreferenceType::String)
        type = declared->type;
    if (type == ZBPreferenceType::Float)
        store.setFloat(name, value.type == ZBJavaScriptParam::Float ? value.floatValue : float(integer), false, program);
    else
        store.setInt(name, integer, false, program);
}

bool setSetting(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    // Writing requires a known owner although reading does not, so a script run merely for its
    // metadata leaves the settings unchanged.
    if (!ownerOf(user).known)
        return true;
    ZBPreferences* store = preferences();
    if (!store) {
        JSLOG("js setSetting error: Preferences object doesn't exist (yet)");
        return true;
    }
    if (count != 2) {
        JSLOG("js setSetting error: setSetting(nameOfSetting, valueOfSetting);");
        return false;
    }
    char name[kLongTextBytes];
    textOf(params[0], name, kLongTextBytes);
    // Checked on the shortened name, the same one passed to the store, so the permission and the
    // write concern the same key.
    if (!isSettingWritableByScripts(name)) {
        JSLOG("js setSetting error: the setting '%s' can not be changed by a script", name);
        return true;
    }
    const ZBJavaScriptParam& value = params[1];
    constexpr auto program = ZBPreferences::Program;
    switch (value.type) {
    case ZBJavaScriptParam::Integer:
    case ZBJavaScriptParam::Float:
    case ZBJavaScriptParam::Boolean: storeScriptNumber(*store, name, value); break;
    case ZBJavaScriptParam::Text: {
        char text[kLongTextBytes];
        textOf(value, text, kLongTextBytes);
        store->setString(name, text, false, program);
        break;
    }
    case ZBJavaScriptParam::Array: JSLOG("js setSetting error: setting value can not be an array"); break;
    default: JSLOG("js setSetting error: setting value unknown data type"); break;
    }
    return true;
}

bool setAudioDevice(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (!preferences()) {
        JSLOG("js setAudioDevice error: Preferences object doesn't exist (yet)");
        return true;
    }
    // Only the device list is required, and it must be text. A second argument of another type is
    // treated as if it had been left out.
    if (count < 1 || params[0].type != ZBJavaScriptParam::Text) {
        JSLOG("js error: setAudioDevice('audio device name1|||audio device name2|||name3|||etc', "
              "'optionalSetting1:0|||RoutingOutDeckA:1|||RoutingOutDeckB:2|||etc');");
        return false;
    }
    // Held as full strings instead of fixed buffers, so a long list of alternatives is not cut.
    // The locals also keep the characters alive while the service uses the raw pointers.
    const std::string devices = params[0].text.toStdString();
    const std::string settings =
        count >= 2 && params[1].type == ZBJavaScriptParam::Text ? params[1].text.toStdString() : std::string();
    // A script changing the sound set-up is worth a line in the log every time.
    JSLOG("js setAudioDevice: devices '%s', settings '%s'", devices.c_str(), settings.c_str());
    // False means either that the service is absent or that it reported failure; the script cannot
    // tell which.
    const bool done = services().configureControllerAudio &&
                      services().configureControllerAudio(devices.c_str(), settings.c_str());
    setBoolean(result, done);
    return true;
}

bool openExtraScreen(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count < 2 || params[0].type != ZBJavaScriptParam::Text || params[1].type != ZBJavaScriptParam::Text) {
        JSLOG("js error: openExtraScreen('unique-window-name', 'screen name1|||screen "
              "name2|||name3partial***|||etc');");
        return false;
    }
    // The locals must outlive the service call, which receives pointers into them.
    const std::string window = params[0].text.toStdString(), screens = params[1].text.toStdString();
    setBoolean(result, services().openExtraScreen && services().openExtraScreen(window.c_str(), screens.c_str()));
    return true;
}

bool closeExtraScreen(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count < 1 || params[0].type != ZBJavaScriptParam::Text) {
        JSLOG("js error: closeExtraScreen('unique-window-name');");
        return false;
    }
    const std::string window = params[0].text.toStdString();
    setBoolean(result, services().closeExtraScreen && services().closeExtraScreen(window.c_str()));
    return true;
}

// --- Colours ------------------------------------------------------------------------------------

bool setColorTable(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count != 3) {
        JSLOG("js params error -- should be: setColorTable(uniqueId,data,size);");
        return true;
    }
    const int32_t uniqueId = params[0].intValue, size = params[2].intValue;
    const ZBJavaScriptParam& data = params[1];
    // The array is flat, with a colour and its text for each entry, so size counts pairs: 8 items
    // allow a size of up to 4. Dividing itemCount, rather than doubling size, avoids overflow for
    // a huge size.
    if (uniqueId == -1 || size <= 0 || data.type != ZBJavaScriptParam::Array || size > data.itemCount / 2) {
        JSLOG("js params error -- should be: setColorTable(uniqueId,data,size); -- data should be an array!");
        return true;
    }
    // The nothrow form gives null when memory runs out, so the failure becomes a log line and no
    // exception reaches the script engine.
    std::unique_ptr<ZBControllerColour[]> table(new (std::nothrow) ZBControllerColour[size_t(size)]);
    if (!table) {
        JSLOG("error: callSetColorTable cannot allocate table!");
        return true;
    }
    for (int32_t k = 0; k < size; ++k) {
        char colour[kColourBytes], text[kNearestColourBytes];
        textOf(data.items[2 * k], colour, kColourBytes);
        textOf(data.items[2 * k + 1], text, kNearestColourBytes);
        // Cleared for each entry, so a component that parseColour leaves unwritten is 0 and not
        // left over from the previous colour.
        float rgba[4] = {};
        parseColour(colour, rgba);
        ZBControllerColour& entry = table[size_t(k)];
        entry.red = rgba[0];
        entry.green = rgba[1];
        entry.blue = rgba[2];
        entry.alpha = rgba[3];
        setControllerColourText(entry, text);
    }
    // Looked up only once the table is complete, so the controller never receives a partly filled
    // one. Ownership moves to the controller; if none is found, the table is freed on return.
    if (ZBHardwareController* controller = controllerById(uniqueId))
        controller->setColorTable(std::move(table), size);
    else
        JSLOG("error: callSetColorTable cannot find owner object!");
    return true;
}

bool getNearestColorInTable(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void* user)
{
    if (!ownerOf(user).known)
        return true;
    if (count != 2) {
        JSLOG("js params error -- should be: getNearestColorInTable(uniqueId,originalColor);");
        return true;
    }
    char colour[kNearestColourBytes];
    textOf(params[1], colour, kNearestColourBytes);
    const int32_t uniqueId = params[0].intValue;
    // A colour given as a number is refused too, because textOf leaves the buffer blank for it.
    if (uniqueId == -1 || !colour[0]) {
        JSLOG("js params error -- should be: getNearestColorInTable(uniqueId,originalColor); -- color should be in "
              "HTML format eg. '#00FF00' not '%s'",
              colour);
        return true;
    }
    // An empty slot or an id out of range still gives a text result, a blank one, whereas the
    // argument errors above leave the result untouched.
    const ZBHardwareController* controller = controllerById(uniqueId);
    setText(result, controller ? controller->getNearestColor(colour).c_str() : "");
    return true;
}

bool testArraysDebug(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam* result, void*)
{
    dumpScriptParams("testArraysDebug", count, params);
    // Builds a fixed answer holding an integer, a float, a boolean, a text and a nested array,
    // which exercises each conversion back to the script. An array must be sized before its items
    // are filled, the inner one included.
    result->setArray(5);
    setInteger(&result->items[0], 123);
    setFloat(&result->items[1], 123.456f);
    setBoolean(&result->items[2], true);
    setText(&result->items[3], "testString");
    result->items[4].setArray(2);
    setInteger(&result->items[4].items[0], 456);
    setFloat(&result->items[4].items[1], 456.789f);
    return true;
}

}  // namespace

namespace {

struct Entry {
    const char* name;
    // Handed to the engine at registration. It does not replace the checks inside the natives,
    // which test count themselves before indexing the parameters.
    int32_t declaredMinimum;
    ZBJavaScriptNative native;
};

// The names are what scripts call, and registerSkinScriptFunctions also finds its entries by them.
// Renaming one here without changing that list would silently drop it from skins.
constexpr Entry kNatives[] = {
        {"call", 1, callAction},
        {"callNode", 3, callNode},
        {"debug", 1, debugText},
        {"alert", 1, debugText},
        {"sendMidi", 5, sendMidi},
        {"sendMidiSysEx", 3, sendMidiSysEx},
        {"sendHid", 3, sendHid},
        {"getValue", 1, getValueNative},
        {"getValueUTF16", 1, getValueUTF16},
        {"callSendAllNotifications", 2, callSendAllNotifications},
        {"getId", 2, getId},
        {"defineHidPage", 3, defineHidPage},
        {"defineHidPageDetect", 6, defineHidPageDetect},
        {"defineHidPageAction", 6, defineHidPageAction},
        {"callHidPageAction", 4, callHidPageAction},
        {"getSetting", 1, getSetting},
        {"setSetting", 2, setSetting},
        {"setAudioDevice", 1, setAudioDevice},
        {"openExtraScreen", 2, openExtraScreen},
        {"closeExtraScreen", 1, closeExtraScreen},
        {"setColorTable", 3, setColorTable},
        {"getNearestColorInTable", 2, getNearestColorInTable},
        {"testArraysDebug", 1, testArraysDebug},
};

}  // namespace

void registerControllerScriptFunctions(ZBJavaScript* engine, void* user)
{
    if (!engine)
        return;
    // user is stored with each function and comes back as the last argument of every call, where
    // ownerOf matches it against the controller slots and the skins.
    for (const Entry& entry : kNatives)
        engine->registerFunction(entry.name, entry.declaredMinimum, entry.native, user);
}

void registerSkinScriptFunctions(ZBJavaScript* engine, void* user)
{
    if (!engine)
        return;
    // Skins get no device output, HID pages, audio set-up, extra screens or colour tables. A name
    // listed here without an entry in kNatives is skipped without a message.
    static const char* const kSkinFunctions[] = {"call",       "callNode",   "debug",      "alert",          "getValue",
                                                 "getId",      "getSetting", "setSetting", "testArraysDebug"};
    for (const char* name : kSkinFunctions)
        for (const Entry& entry : kNatives)
            if (std::strcmp(entry.name, name) == 0)
                engine->registerFunction(entry.name, entry.declaredMinimum, entry.native, user);
}

bool isSettingHiddenFromScripts(const char* name)
{
    // A null name counts as hidden, so callers that ask first never use it as a key.
    if (!name)
        return true;
    static const char* const kHidden[] = {
        "BroadcastPass",   "BroadcastUser",     "SettingsStorePassPhrase", "AudioDevice",     "AudioDevice2",
        "AudioDevice3",    "BMQBackgroundFile", "CurrentOverlaysFilename", "LinkVideoFolder", "ClipsPath",
        "ITunesLibraryXml",
    };
    // Names are compared whole and with case. The service rows below are matched by prefix
    // instead: 7 is the length of the word, so any name starting with it is hidden.
    for (const char* hidden : kHidden)
        if (std::strcmp(name, hidden) == 0)
            return true;
    // Every key, secret and credential the catalogue knows, and every service row: addresses,
    // client ids, keys and secrets.
    return isSecretPreference(name) || std::strncmp(name, "Service", 7) == 0;
}

bool isSettingWritableByScripts(const char* name)
{
    // Comes first so that a hidden name is refused even if it were also in the writable list or
    // absent from the catalogue.
    if (!name || !*name || isSettingHiddenFromScripts(name))
        return false;
    // What a mapping changes from the controller's own switches and knobs: how the decks and the
    // mixer answer the performer, each applied at once. None of them names a device, a file, a
    // server or an account, and none decides where audio or data goes.
    static const char* const kWritable[] = {
        "PitchRange",    "KeyStepperSemitone", "UseSlipModeForLoops", "UseSyncLock", "AutoKeySync",
        "RemainingTime", "CrossfaderCurve",    "CutoffFilter",        "SamplerMode", "UseSplitAudio",
        "DisableCrossfaderAndVolumes",
    };
    // A match here is the only way a setting found in the catalogue becomes writable. A name that
    // is neither listed nor catalogued is accepted by the last test, unless it starts with the
    // seven characters of the skin layout prefix.
    for (const char* writable : kWritable)
        if (std::strcmp(name, writable) == 0)
            return true;
    // Any other setting the program uses stays as the user set it. A name the program neither
    // declares nor builds at run time (the skin layout's "__skin_" values) belongs to the script,
    // which may keep its own state there between runs.
    return !findPreferenceCatalogueEntry(name) && std::strncmp(name, "__skin_", 7) != 0;
}
