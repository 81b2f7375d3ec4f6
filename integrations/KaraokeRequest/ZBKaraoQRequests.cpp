// The KaraoQ client's road to the service: its JSON and SOAP request routines and the SOAP
// operations of the e-mail sign-in.
#include <cjson/cJSON.h>
#include <libxml/parser.h>

#include <cstdio>

#include "common/ZBLogging.h"
#include "integrations/KaraokeRequest/ZBKaraoQ.h"
#include "integrations/KaraokeRequest/ZBKaraoQSoap.h"
#include "integrations/KaraokeRequest/ZBSongRequestShared.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kNotResponding = "no Internet or server not responding";
constexpr const char* kParseFailed = "failed to parse server response data";
constexpr const char* kRateLimited = "rate limit reached";
constexpr const char* kSoapEndpoint = "karaoqwebservice.asmx";
constexpr const char* kSoapContentType = "application/soap+xml; charset=utf-8";

// Callers that want no message pass null, as getSongListForDJ does to put its own text in place of
// the details.
void setError(ZBString* error, const std::string& text)
{
    if (error)
        *error = ZBString(text);
}

// The message of a reply that holds "error": the error's "message" when it has one, else the
// top-level "message"; "unknown error" unless that is a non-empty text. Held whole, however long.
std::string serviceErrorMessage(const cJSON* root, const cJSON* failure)
{
    // The value of "error" itself is not used as text: {"error":"denied"} without a top-level
    // "message" gives "unknown error".
    const cJSON* taken = cJSON_IsObject(failure) && cJSON_HasObjectItem(failure, "message")
                             ? cJSON_GetObjectItemCaseSensitive(failure, "message")
                             : cJSON_GetObjectItemCaseSensitive(root, "message");
    if (cJSON_IsString(taken) && taken->valuestring && taken->valuestring[0])
        return taken->valuestring;
    return "unknown error";
}

}  // namespace

// Sends a JSON, form or plain request and repeats it after a token refresh or a rate-limit wait.
// On true, *reply is a tree that the caller must free with cJSON_Delete; on false it is null.
// noRefresh is set by requestToken, which this method calls itself, so that a refused token
// request ends instead of starting another.
bool ZBKaraoQ::sendRequest(const std::string& url, const Fields* query, const Fields* form, const std::string& body,
                           const cJSON* json, cJSON** reply, int method, bool multipart, ZBString* error,
                           bool verbose, bool noRefresh)
{
    if (reply)
        *reply = nullptr;
    if (!webRequest) {
        ZBLOG("karaoq: error: getting data from '%s' (1)", url.c_str());
        setError(error, kNotResponding);
        return false;
    }
    // A json tree wins over body. The payload is made outside the loop, so repeats send the same
    // bytes.
    const std::string payload = json ? printedJSON(json, false) : body;
    if (verbose && !payload.empty())
        std::printf("postData: %s\n", payload.c_str());

    // One refresh per request and a bounded number of rate-limit waits; a repeated request keeps
    // its kind, so a token request never starts a refresh.
    bool refreshed = false;
    int rateLimitWaits = 0;
    while (true) {
        ZBCurlRequest::Map headers = {{"Accept", "application/json"}};
        // For multipart the header is left out, because libcurl writes it with the boundary that
        // separates the parts.
        if (!multipart)
            headers["Content-type"] = "application/json";
        if (!serviceToken.isEmpty())
            headers["Authorization"] = "Bearer " + serviceToken.toStdString();
        // libcurl's own trace would print the bearer token: verbose stays with this routine.
        const int result = webRequest->perform(url, &headers, method, query, form, payload, false,
                                               unsigned(getConfig().connectTimeoutSeconds), false, false, multipart);
        const int status = webRequest->getResponseCode();
        const bool mayRefresh = !noRefresh && status == 401 && !refreshed;
        // Placed ahead of the test for a failed transfer, so a 401 gets its one refresh whether or
        // not the transfer ended well. The flag is set first, which limits the request to one
        // refresh even when that fails.
        if (mayRefresh) {
            refreshed = true;
            if (requestToken(true, ZBString(), nullptr))
                continue;
        }
        if (result != 0) {
            ZBLOG("karaoq: error: getting data from '%s' (1)", url.c_str());
            setError(error, kNotResponding);
            return false;
        }
        if (verbose)
            printServiceResponse(url, *webRequest);

        const std::string response = webRequest->getResponse();
        if (response.empty()) {
            ZBLOG("karaoq: error: getting data from '%s' (2)", url.c_str());
            setError(error, kNotResponding);
            return false;
        }
        if (status == 403) {
            if (verbose)
                ZBLOG("karaoq: error: getting data from '%s' (4) - forbidden", url.c_str());
            setError(error, "forbidden");
            return false;
        }
        if (status == 429) {
            // The counter lives outside the loop, so the limit holds for the whole request and not
            // for each pass. The destroying flag goes along so that a client being destroyed need
            // not sit out the wait.
            if (waitForRateLimit(*webRequest, &rateLimitWaits, destroying))
                continue;
            // A client that is going ends its request without a message.
            setError(error, destroying.load() ? "" : kRateLimited);
            return false;
        }

        cJSON* root = cJSON_ParseWithLength(response.data(), response.size());
        // Only an object or an array is accepted; a bare value such as true is treated like text
        // that does not parse. In the latter case root is null, which cJSON_Delete accepts.
        if (!root || (!cJSON_IsObject(root) && !cJSON_IsArray(root))) {
            cJSON_Delete(root);
            ZBLOG("karaoq: error: failed to parse response data");
            setError(error, kParseFailed);
            return false;
        }
        if (verbose) {
            const std::string printed = printedJSON(root, true);
            if (printed.empty())
                ZBLOG("karaoq: error printing JSON");
            else
                ZBLOG("karaoq: decoded response:\n%s", printed.c_str());
        }
        // An array cannot hold a named member, so it passes as success. In an object the mere
        // presence of "error" makes the request fail, whatever its value.
        const cJSON* failure = cJSON_IsObject(root) ? cJSON_GetObjectItemCaseSensitive(root, "error") : nullptr;
        if (!failure) {
            // Ownership passes to the caller here; without a reply pointer nobody else would free
            // the tree.
            if (reply)
                *reply = root;
            else
                cJSON_Delete(root);
            setError(error, "");
            return true;
        }
        // The message is copied out while the tree that holds its text still exists.
        const std::string message = serviceErrorMessage(root, failure);
        ZBLOG("karaoq: error: response decoded OK but server returned error: %s", message.c_str());
        cJSON_Delete(root);
        setError(error, message);
        return false;
    }
}

// Posts one SOAP operation and gives back the parsed document with the first node inside its Body.
// On true the caller must free *document with xmlFreeDoc, and only after it is done with *node,
// which points into it. On false both are null and there is nothing to free. Unlike sendRequest it
// makes a single attempt, with no refresh and no rate-limit wait.
bool ZBKaraoQ::sendSoapRequest(const std::string& url, const std::string& operation, std::string* raw,
                               xmlDocPtr* document, xmlNodePtr* node, ZBString* error, bool verbose)
{
    // The outputs are reset before the first way out, so a caller that reuses its variables, as
    // loginByEmail does, cannot meet a document it has already freed.
    if (raw)
        raw->clear();
    *document = nullptr;
    *node = nullptr;
    if (!webRequest) {
        ZBLOG("karaoq: error: getting data from '%s' (1)", url.c_str());
        setError(error, kNotResponding);
        return false;
    }
    ZBCurlRequest::Map headers = {{"Accept", kSoapContentType}, {"Content-type", kSoapContentType}};
    if (!serviceToken.isEmpty())
        headers["Authorization"] = "Bearer " + serviceToken.toStdString();
    const std::string body = karaoq_soap::envelope(operation);
    if (verbose)
        std::printf("postData: %s\n", body.c_str());
    if (webRequest->perform(url, &headers, ZBCurlRequest::Post, nullptr, nullptr, body, false,
                            unsigned(getConfig().connectTimeoutSeconds), false, false, false) != 0) {
        ZBLOG("karaoq: error: getting data from '%s' (1)", url.c_str());
        setError(error, kNotResponding);
        return false;
    }
    if (verbose)
        printServiceResponse(url, *webRequest);
    const std::string response = webRequest->getResponse();
    // Filled before the status and the XML are judged, so a caller that asks for the raw text gets
    // it with a refused or unreadable answer too.
    if (raw)
        *raw = response;
    if (webRequest->getResponseCode() == 403) {
        if (verbose)
            ZBLOG("karaoq: error: getting data from '%s' (4) - forbidden", url.c_str());
        setError(error, "forbidden");
        return false;
    }
    // No network access and no entity expansion while reading what the service sent.
    xmlDocPtr parsed = response.empty() ? nullptr
                                        : xmlReadMemory(response.data(), int(response.size()), nullptr, nullptr,
                                                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    xmlNodePtr root = parsed ? xmlDocGetRootElement(parsed) : nullptr;
    // An empty response, malformed XML and a root other than an envelope all end here. xmlFreeDoc
    // accepts null, so one path serves the three.
    if (!root || !karaoq_soap::findElement(root, "Envelope")) {
        xmlFreeDoc(parsed);
        ZBLOG("karaoq: error: failed to parse response data");
        setError(error, kParseFailed);
        return false;
    }
    // A missing or empty Body still counts as success, with *node null. Callers therefore have to
    // tell an absent result from a failed request themselves.
    const xmlNodePtr soapBody = karaoq_soap::findChild(root, "Body");
    *node = soapBody ? soapBody->children : nullptr;
    *document = parsed;
    setError(error, "");
    return true;
}

// Signs in with an e-mail address in three steps: look up the DJ id, read the venues, then fetch
// the song list for that id and club. The order matters, because the second request needs djId and
// the third needs clubId as well.
bool ZBKaraoQ::loginByEmail(const ZBString& email, const ZBString&, ZBString* error)
{
    if (state.load() == 1)
        return true;
    std::string url;
    if (!serviceURL("ApiBase", kSoapEndpoint, &url, error))
        return false;
    const std::string ns = getConfig().get("SoapNamespace");

    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    // On failure the detailed text from sendSoapRequest is replaced by "cannot login".
    if (sendSoapRequest(url, karaoq_soap::getDJIDByEmail(ns, email.toStdString()), nullptr, &document, &node,
                        error, false)) {
        const xmlNodePtr result = karaoq_soap::descend(node, {"GetDJIDByEmailResponse", "GetDJIDByEmailResult"});
        // A reply without the expected elements gives -1, the same as an unknown account, and the
        // test below turns a negative id into a failed sign-in.
        djId.store(result ? karaoq_soap::nodeInt(result) : -1);
        xmlFreeDoc(document);
    } else {
        setError(error, "cannot login");
        return false;
    }
    if (djId.load() < 0) {
        setError(error, "cannot login");
        return false;
    }

    bool ok = true;
    // The venue list is optional: when its request fails, ok stays true and the sign-in goes on.
    // The null error pointer keeps that failure out of the caller's text.
    if (sendSoapRequest(url, karaoq_soap::getVenueList(ns, djId.load()), nullptr, &document, &node, nullptr,
                        false)) {
        // The rows lie under the diffgram of a .NET data set, so the path goes through "diffgram"
        // and "DocumentElement" to reach them.
        xmlNodePtr row = karaoq_soap::descend(
            node, {"GetVenueListResponse", "GetVenueListResult", "diffgram", "DocumentElement"});
        // The search goes on from row->next, as starting at row itself would find the same venue
        // again.
        for (row = row ? karaoq_soap::findChild(row, "Venue") : nullptr; row;
             row = karaoq_soap::findElement(row->next, "Venue")) {
            Venue venue{karaoq_soap::columnInt(row, "dj_id"), karaoq_soap::columnInt(row, "club_id"),
                        karaoq_soap::columnText(row, "business_name")};
            // Only a club id that is still negative is filled in. With -1 and venues of clubs 12
            // and 15, the first row sets 12 and the second leaves it; a club id set earlier is
            // kept.
            if (clubId.load() < 0)
                clubId.store(venue.clubId);
            ZBLOG("%d business_name='%s', club_id=%lld, dj_id=%lld", int(venues.size()), venue.businessName.c_str(),
                  static_cast<long long>(venue.clubId), static_cast<long long>(venue.djId));
            venues.push_back(std::move(venue));
        }
        xmlFreeDoc(document);
        // Forced, because the state becomes connected only at the end of this method and the call
        // would otherwise answer "not connected".
        ok = getSongListForDJ(true, error);
    }

    {
        // The lock is held for the assignment alone and not during the requests above.
        std::lock_guard guard(emailLock);
        this->email = email;
    }
    setConnected();
    ZBLOG("karaoq: account logged-in OK, djId=%lld, clubId=%lld", static_cast<long long>(djId.load()),
          static_cast<long long>(clubId.load()));
    return ok;
}

// Requests the songs for the current djId and clubId and writes each row to the log. A list
// without rows is a success.
bool ZBKaraoQ::getSongListForDJ(bool force, ZBString* error)
{
    if (!force && state.load() != 1) {
        setError(error, "not connected");
        return false;
    }
    std::string url;
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    // The address has to be made first, and || skips the request when that fails. Both get a null
    // error pointer, so either failure reaches the caller as "cannot get queue".
    if (!serviceURL("ApiBase", kSoapEndpoint, &url, nullptr) ||
        !sendSoapRequest(url, karaoq_soap::getSongListForDJ(getConfig().get("SoapNamespace"), djId, clubId), nullptr,
                         &document, &node, nullptr, false)) {
        setError(error, "cannot get queue");
        return false;
    }
    xmlNodePtr row = karaoq_soap::descend(
        node, {"GetSongListForDJResponse", "GetSongListForDJResult", "diffgram", "DocumentElement"});
    // Without a DocumentElement row starts as null and the loop does not run, so an empty queue
    // needs no case of its own.
    for (row = row ? karaoq_soap::findChild(row, "Songs") : nullptr; row;
         row = karaoq_soap::findElement(row->next, "Songs")) {
        const karaoq_soap::SongRow song = karaoq_soap::readSongRow(row);
        ZBLOG("#%lld '%s %s' (id=%lld) singer='%s' (id=%lld), club_id=%lld, dj_id=%lld, isSynqed=%d, "
              "songbookSongId=%lld",
              static_cast<long long>(song.queuePosition), song.artistName.c_str(), song.songTitle.c_str(),
              static_cast<long long>(song.id), song.performerName.c_str(), static_cast<long long>(song.performerId),
              static_cast<long long>(song.clubId), static_cast<long long>(song.djId), song.isSynqed ? 1 : 0,
              static_cast<long long>(song.songbookSongId));
    }
    // Freed only after the loop, because the rows are nodes of this document.
    xmlFreeDoc(document);
    setError(error, "");
    return true;
}
