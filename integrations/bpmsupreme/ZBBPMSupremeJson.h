#pragma once

#include <cjson/cJSON.h>

#include <cstdlib>
#include <initializer_list>
#include <string>

// Small readers of the service's JSON answers: a missing member, or one of another kind, reads
// as empty, so the parsers never have to test every step.
namespace bpmjson {

// The member reached through the keys in turn, or null.
inline const cJSON* at(const cJSON* object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        if (!cJSON_IsObject(object))
            return nullptr;
        object = cJSON_GetObjectItemCaseSensitive(object, key);
    }
    return object;
}

// The string member, "" when absent or not a string.
inline std::string text(const cJSON* object, const char* key)
{
    const cJSON* item = cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
    return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : std::string();
}

// The number member as an integer, fallback when absent or not a number.
inline int integer(const cJSON* object, const char* key, int fallback)
{
    const cJSON* item = cJSON_IsObject(object) ? cJSON_GetObjectItemCaseSensitive(object, key) : nullptr;
    return cJSON_IsNumber(item) ? item->valueint : fallback;
}

// The compact text of a document.
inline std::string print(const cJSON* document)
{
    char* printed = cJSON_PrintUnformatted(document);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    return text;
}

}  // namespace bpmjson
