/*
 * Gives a script engine the names debug and alert, both bound to one handler that turns its single
 * argument into text according to the value's type and writes it to the log.
 */
#include "controllers/ZBControllerBasicFunctions.h"

#include <cstdio>

#include "common/ZBLogging.h"
#include "controllers/ZBJavaScript.h"
#include "controllers/ZBJavaScriptParam.h"

namespace {

// The buffer the logged text is cut to.
constexpr int kDebugTextBytes = 128;

// debug(text): the text in the log; any other number of arguments does nothing.
bool debugText(int32_t count, const ZBJavaScriptParam* params, ZBJavaScriptParam*, void*)
{
    if (count != 1 || !params)
        return true;
    // Zero-filled, so a value whose type has no case below is logged as an empty string.
    char text[kDebugTextBytes] = {};
    const ZBJavaScriptParam& value = params[0];
    switch (value.type) {
    case ZBJavaScriptParam::Text: copyScriptText(text, kDebugTextBytes, value.text.toStdString().c_str()); break;
    // %g keeps six significant digits: 0.1234567 is logged as 0.123457.
    case ZBJavaScriptParam::Float: std::snprintf(text, sizeof text, "%g", double(value.floatValue)); break;
    case ZBJavaScriptParam::Boolean: std::snprintf(text, sizeof text, "%s", value.boolValue ? "true" : "false"); break;
    case ZBJavaScriptParam::Integer: std::snprintf(text, sizeof text, "%d", value.intValue); break;
    default: break;
    }
    ZBLogging::getInstance()->log(nullptr, 0, nullptr, "js debug '%s'", text);
    return true;
}

}  // namespace

void registerBasicControllerScriptFunctions(ZBJavaScript* engine, void* owner)
{
    if (!engine)
        return;
    engine->registerFunction("debug", 1, debugText, owner);
    engine->registerFunction("alert", 1, debugText, owner);
}
