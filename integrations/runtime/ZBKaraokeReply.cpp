/*
 * Sorts a service's answer into a parsed JSON object or a text saying why there is none. On true
 * the caller owns *reply and must release it with cJSON_Delete; on false *reply is null and
 * nothing is left to free.
 */
#include "integrations/runtime/ZBKaraokeReply.h"

#include <cjson/cJSON.h>

#include "common/ZBLogging.h"
#include "common/ZBTextUtils.h"

bool readKaraokeReply(const char* logPrefix, const std::string& loggedUrl, const std::string& body,
                      size_t longestError, cJSON** reply, std::string* error)
{
    *reply = nullptr;
    if (body.empty()) {
        ZBLOG("%s: error: getting data from '%s' (2)", logPrefix, loggedUrl.c_str());
        *error = "no Internet or server not responding";
        return false;
    }
    cJSON* root = cJSON_ParseWithLength(body.data(), body.size());
    if (!root || !cJSON_IsObject(root)) {
        cJSON_Delete(root);
        ZBLOG("%s: error: failed to parse response data", logPrefix);
        *error = "failed to parse server response data";
        return false;
    }
    // The member's presence alone is a refusal, whatever its type: a null or a number gives
    // "unknown error".
    if (const cJSON* failure = cJSON_GetObjectItemCaseSensitive(root, "error")) {
        const char* text = cJSON_IsString(failure) ? failure->valuestring : nullptr;
        // A text of stray continuation bytes cuts down to nothing, and a refusal needs a reason.
        const std::string reason = utf8Prefix(text ? text : "", longestError);
        *error = reason.empty() ? "unknown error" : reason;
        ZBLOG("%s: error: response decoded OK but server returned error: %s", logPrefix, error->c_str());
        // text points into this tree, so the reason had to be copied out first.
        cJSON_Delete(root);
        return false;
    }
    error->clear();
    *reply = root;
    return true;
}
