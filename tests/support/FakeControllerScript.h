#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controllers/ZBJavaScript.h"

// A script engine without a script: it records every call as one line, "name(arg, arg, ...)",
// integers plain, numbers with up to 6 significant digits, texts quoted, and answers that the
// functions in `missing` do not exist. Lets controller logic run without V8 (and under TSan).
class FakeControllerScript : public ZBJavaScript {
public:
    struct Record {
        std::vector<std::string> calls;
        std::set<std::string> missing;
        // Runs inside every call that the script has, with the call's name.
        std::function<void(const std::string& name)> onCall;
    };

    explicit FakeControllerScript(std::shared_ptr<Record> record) : record(std::move(record)) {}

    bool isOk() override { return true; }
    bool registerFunction(const char*, int32_t, ZBJavaScriptNative, void*) override { return true; }
    bool functionExists(const char* name) override { return !record->missing.count(name); }
    bool callFunction(const char* name, int32_t count, const ZBJavaScriptParam* params, bool) override
    {
        if (record->missing.count(name))
            return false;
        std::string line = std::string(name) + "(";
        for (int32_t k = 0; k < count; ++k) {
            if (k)
                line += ", ";
            line += describe(params[k]);
        }
        record->calls.push_back(line + ")");
        if (record->onCall)
            record->onCall(name);
        return true;
    }
    bool callFunctionGetInt(const char* name, int32_t count, const ZBJavaScriptParam* params, int32_t* out,
                            int32_t defaultValue, bool checkExists) override
    {
        *out = defaultValue;
        return callFunction(name, count, params, checkExists);
    }
    bool callFunctionGetString(const char* name, int32_t count, const ZBJavaScriptParam* params, char* dst,
                               int32_t dstSize, const char* defaultText, bool checkExists) override
    {
        copyScriptText(dst, dstSize, defaultText ? defaultText : "");
        return callFunction(name, count, params, checkExists);
    }

private:
    static std::string describe(const ZBJavaScriptParam& param)
    {
        char number[32];
        switch (param.type) {
        case ZBJavaScriptParam::Float:
            std::snprintf(number, sizeof number, "%g", double(param.floatValue));
            return number;
        case ZBJavaScriptParam::Text:
            return "'" + param.text.toStdString() + "'";
        case ZBJavaScriptParam::Boolean:
            return param.boolValue ? "true" : "false";
        default:
            return std::to_string(param.intValue);
        }
    }

    std::shared_ptr<Record> record;
};
