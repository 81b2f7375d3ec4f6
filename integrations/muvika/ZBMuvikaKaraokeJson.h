#pragma once

#include <cjson/cJSON.h>

#include <cstdint>

#include "common/ZBString.h"

// Readers and writers of the Party Tyme Karaoke client's reply and request members: a missing
// member, or one of another kind, reads as an empty text or 0.
namespace muvikajson {

inline ZBString text(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) && item->valuestring ? ZBString(item->valuestring) : ZBString();
}

inline int32_t integer(const cJSON* object, const char* name)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsNumber(item) ? int32_t(item->valueint) : 0;
}

// Adds the text as UTF-8.
inline void addText(cJSON* object, const char* name, const ZBString& value)
{
    cJSON_AddStringToObject(object, name, value.toStdString().c_str());
}

}  // namespace muvikajson
