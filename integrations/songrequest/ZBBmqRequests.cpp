// The BMQ client's road to the service: the request routine and its token and user requests.
#include <cjson/cJSON.h>

#include "common/ZBLogging.h"
#include "database/ZBSQLiteSimple.h"
#include "integrations/songrequest/ZBBmq.h"
#include "integrations/songrequest/ZBBmqService.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "net/ZBCurlRequest.h"

// Packs the arguments into one JsonRequest and leaves sending, resending and parsing to
// sendJsonRequest. With tokenRequest false, a refresh runs refreshSignIn, then requestToken, then
// this routine again. That inner call passes tokenRequest as true, which is what ends the
// recursion.
bool ZBBmq::sendRequest(const std::string& url, const Fields* query, const Fields* form, const std::string& body,
                        const cJSON* json, cJSON** reply, int method, bool multipart, ZBString* error, bool verbose,
                        bool tokenRequest)
{
    JsonRequest call = jsonRequest(url, query, form, body, json, method, multipart, verbose);
    call.unauthorizedFails = true;
    call.errorValueAsMessage = true;
    // A token request carries no bearer and never starts a refresh of its own.
    if (!tokenRequest) {
        // The bearer is a callback and not a fixed string, so a resend after refreshSignIn can
        // read the token stored in the meantime.
        call.bearer = [this] { return accessToken.toStdString(); };
        call.refresh = [this] { return refreshSignIn(); };
    }
    return sendJsonRequest(webRequest.get(), call, destroying, reply, error);
}

// Builds the form from either the code or the stored refresh token, posts it and passes the tokens
// read to takeTokenReply, which gets pointers to this client's token fields. With refresh set, the
// caller passes an empty code.
bool ZBBmq::requestToken(bool refresh, const ZBString& code, ZBString* error)
{
    Fields form;
    std::string url;
    if (!makeTokenForm(refresh, code, refreshToken, bmq::clientId(getConfig()), getConfig().get("ClientSecret"),
                       bmq::redirectUri(getConfig()), &form, error) ||
        !serviceURL(bmq::kTokenPath, &url, error))
        return false;
    cJSON* reply = nullptr;
    if (!sendRequest(url, nullptr, &form, std::string(), nullptr, &reply, ZBCurlRequest::Post, true, error, false, true))
        return false;
    // The tokens are used after the tree is freed, so ZBTokenReply must hold its own text and not
    // point into reply.
    const ZBTokenReply tokens = readTokenReply(reply);
    cJSON_Delete(reply);
    return takeTokenReply(tokens, clock().wallSeconds(), {&accessToken, &refreshToken, &tokenExpiresAt, settings.get()},
                          error);
}

// Serves as the refresh callback of sendRequest; its result tells whether there are new tokens to
// resend with. The error text stays local and goes no further than the log.
bool ZBBmq::refreshSignIn()
{
    ZBString error;
    if (requestToken(true, ZBString(), &error))
        return true;
    // A network failure is no revocation: the next heartbeat tries again.
    if (state.load() == 1 && refreshRefused(refreshToken, webRequest.get())) {
        ZBLOG("bmq: the service refused the sign-in ('%s'), signing out", error.toStdString().c_str());
        disconnect(false, nullptr);
    }
    // Reached after a network failure as well as after a refusal: either way there is no new
    // token, so the waiting request has to fail.
    return false;
}

// Checks the types of the five fields before it writes the first one, so a malformed reply leaves
// the known account data as it was.
bool ZBBmq::requestUser(ZBString* error, bool verbose)
{
    std::string url;
    if (!serviceURL(bmq::kUserPath, &url, error))
        return false;
    cJSON* reply = nullptr;
    if (!sendRequest(url, nullptr, nullptr, std::string(), nullptr, &reply, ZBCurlRequest::Get, false, error, verbose,
                     false))
        return false;
    // A field the client reads that holds another type is a reply it cannot trust: signing in
    // with it would leave the venue unknown while the state says connected.
    const auto holdsOtherType = [reply](const char* name, cJSON_bool (*expected)(const cJSON*)) {
        // A missing field and a JSON null both pass. A venue_id of null is accepted and keeps the
        // old value, while "12" in quotes is refused.
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(reply, name);
        return item && !cJSON_IsNull(item) && !expected(item);
    };
    if (holdsOtherType("venue_id", cJSON_IsNumber) || holdsOtherType("songbook_id", cJSON_IsNumber) ||
        holdsOtherType("name", cJSON_IsString) || holdsOtherType("nickname", cJSON_IsString) ||
        holdsOtherType("email", cJSON_IsString)) {
        ZBLOG("bmq: the user reply holds fields of the wrong type");
        if (error)
            *error = ZBString("failed to parse server response data");
        cJSON_Delete(reply);
        return false;
    }
    // Taken after the request has finished, so threads reading the account do not wait on the
    // network.
    std::lock_guard guard(accountLock);
    const auto copyText = [reply](const char* name, std::string* out) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(reply, name);
        if (cJSON_IsString(item) && item->valuestring)
            *out = item->valuestring;
    };
    const auto copyNumber = [reply](const char* name, int32_t* out) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(reply, name);
        // cJSON clamps valueint to the int range: 3000000000 arrives as 2147483647, and 12.7 as
        // 12.
        if (cJSON_IsNumber(item))
            *out = item->valueint;
    };
    copyText("name", &userName);
    copyText("nickname", &nickname);
    copyText("email", &email);
    copyNumber("venue_id", &venueId);
    // Starts from the current id, so a reply without songbook_id stores the same number back: 7
    // stays 7.
    int32_t songbook = songbookId.load();
    copyNumber("songbook_id", &songbook);
    songbookId.store(songbook);
    if (verbose)
        ZBLOG("bmq: userName='%s', nickname='%s', email='%s', venueId=%d, songbookId=%d", userName.c_str(),
              nickname.c_str(), email.c_str(), venueId, songbook);
    cJSON_Delete(reply);
    return true;
}
