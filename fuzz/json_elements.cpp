// Catalogues come whole from a service and are walked one element at a time: any text must be
// walked or refused without harm, each element found must be a piece of the text in order, and
// the walk must agree with cJSON reading the whole document.

#include <cjson/cJSON.h>

#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "integrations/runtime/ZBJsonElements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t next = 0;
    bool everyElementParses = true;
    int elements = 0;
    const bool whole = forEachJsonElement(text, [&](std::string_view name, std::string_view value) {
        const size_t at = size_t(value.data() - text.data());
        FUZZ_CHECK(value.data() >= text.data() && at + value.size() <= text.size(), "an element outside the text");
        FUZZ_CHECK(at >= next, "elements out of order or overlapping");
        FUZZ_CHECK(!value.empty(), "an empty element");
        FUZZ_CHECK(name.empty() || (name.data() >= text.data() && name.data() + name.size() <= value.data()),
                   "a name that is not before its value");
        next = at + value.size();
        cJSON* element = cJSON_ParseWithLength(value.data(), value.size());
        everyElementParses = everyElementParses && element;
        cJSON_Delete(element);
        ++elements;
        return true;
    });

    // cJSON on the whole text, with nothing allowed after the document.
    const char* end = nullptr;
    cJSON* root = cJSON_ParseWithOpts(text.c_str(), &end, true);
    const bool container = cJSON_IsArray(root) || cJSON_IsObject(root);
    if (root && container && text.find('\0') == std::string::npos) {
        FUZZ_CHECK(whole && everyElementParses, "a document cJSON reads was refused");
        FUZZ_CHECK(elements == cJSON_GetArraySize(root), "another number of elements than cJSON counts");
    }
    cJSON_Delete(root);
    return 0;
}
