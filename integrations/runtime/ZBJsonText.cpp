/*
 * Copies a cJSON member's text out, matching its name case-sensitively, so the result outlives the
 * tree.
 */
#include "integrations/runtime/ZBJsonText.h"

#include <cjson/cJSON.h>

std::string jsonTextMember(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : std::string();
}
