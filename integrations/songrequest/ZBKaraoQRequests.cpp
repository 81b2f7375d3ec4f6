// The KaraoQ client's road to the service: its JSON and SOAP request routines and the SOAP
// operations of the e-mail sign-in.
#include <cjson/cJSON.h>
#include <libxml/parser.h>

#include <cstdio>

#include "common/ZBLogging.h"
#include "integrations/songrequest/ZBKaraoQ.h"
#include "integrations/songrequest/ZBKaraoQSoap.h"
#include "integrations/songrequest/ZBSongRequestShared.h"
#include "net/ZBCurlRequest.h"

namespace {

constexpr const char* kNotResponding = "no Internet or server not responding";
constexpr const char* kSoapEndpoint = "karaoqwebservice.asmx";
constexpr const char* kSoapContentType = "application/soap+xml; charset=utf-8";

void setError(ZBString* error, const std::string& text)
{
    if (error)
        *error = ZBString(text);
}

}  // namespace

// Packs the arguments into a JsonRequest and leaves the retries, status checks and parsing to
// sendJsonRequest. query and form are passed on as pointers, so the caller's maps must live until
// this returns; json, when given, takes the place of body.
bool ZBKaraoQ::sendRequest(const std::string& url, const Fields* query, const Fields* form, const std::string& body,
                           const cJSON* json, cJSON** reply, int method, bool multipart, ZBString* error,
                           bool verbose, bool noRefresh)
{
    JsonRequest call = jsonRequest(url, query, form, body, json, method, multipart, verbose);
    // Asked for on each attempt, so a repeat after a refresh sends whatever serviceToken holds by
    // then.
    call.bearer = [this] { return serviceToken.toStdString(); };
    // A token request never starts another refresh.
    if (!noRefresh)
        call.refresh = [this] { return refreshSignIn(); };
    return sendJsonRequest(webRequest.get(), call, destroying, reply, error);
}

// Called by sendJsonRequest after a 401: true makes it repeat the request once, false lets the 401
// stand.
bool ZBKaraoQ::refreshSignIn()
{
    ZBString error;
    if (requestToken(true, ZBString(), &error))
        return true;
    // A network failure is no revocation: the next request tries again.
    if (state.load() == 1 && refreshRefused(refreshToken, webRequest.get())) {
        ZBLOG("karaoq: the service refused the sign-in ('%s'), signing out", error.toStdString().c_str());
        disconnect(false, nullptr);
    }
    return false;
}

// Posts one SOAP operation and hands back the parsed reply. On success the caller owns *document
// and must free it with xmlFreeDoc; *node points into that document and is invalid afterwards. On
// failure both are null, so nothing is left to free. Success with a null *node is possible: it
// means the Body is missing or has no content.
bool ZBKaraoQ::sendSoapRequest(const std::string& url, const std::string& operation, std::string* raw,
                               xmlDocPtr* document, xmlNodePtr* node, ZBString* error, bool verbose)
{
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
    // Without a token the header is left out rather than sent with an empty bearer.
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
    // Copied out before the status and the XML are checked, so raw also holds the text of a
    // refused or unreadable reply.
    const std::string response = webRequest->getResponse();
    if (raw)
        *raw = response;
    // 403 is the one status judged here. For other codes the content decides: it must parse and
    // have an Envelope as its root.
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
    // The name is compared without its prefix, so "soap:Envelope" and "soap12:Envelope" both
    // match. parsed may be null here, which xmlFreeDoc accepts.
    if (!root || !karaoq_soap::findElement(root, "Envelope")) {
        xmlFreeDoc(parsed);
        ZBLOG("karaoq: error: failed to parse response data");
        setError(error, "failed to parse server response data");
        return false;
    }
    // The first child is often just the whitespace before the response element; descend skips it,
    // because findElement passes over nodes that are not elements.
    const xmlNodePtr soapBody = karaoq_soap::findChild(root, "Body");
    *node = soapBody ? soapBody->children : nullptr;
    *document = parsed;
    setError(error, "");
    return true;
}

// Signs in by looking up the DJ id for the address, then reads the venues and the song queue, and
// only then marks the client connected. A client already connected returns at once, without any
// request.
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
    if (sendSoapRequest(url, karaoq_soap::getDJIDByEmail(ns, email.toStdString()), nullptr, &document, &node,
                        error, false)) {
        // The path starts at the Body's first child: the response element is searched among the
        // siblings there, the result element among its children. A result of "1234" stores 1234; a
        // missing one or "abc" stores -1, which the check below turns into "cannot login".
        const xmlNodePtr result = karaoq_soap::descend(node, {"GetDJIDByEmailResponse", "GetDJIDByEmailResult"});
        // An id that is not a number is no account: 0 would pass for one.
        djId.store(result ? karaoq_soap::nodeInt(result, -1) : -1);
        xmlFreeDoc(document);
    } else {
        setError(error, "cannot login");
        return false;
    }
    if (djId.load() < 0) {
        setError(error, "cannot login");
        return false;
    }

    // A failed venue request does not fail the sign-in: its error is not asked for and ok stays
    // true.
    bool ok = true;
    if (sendSoapRequest(url, karaoq_soap::getVenueList(ns, djId.load()), nullptr, &document, &node, nullptr,
                        false)) {
        xmlNodePtr row = karaoq_soap::descend(
            node, {"GetVenueListResponse", "GetVenueListResult", "diffgram", "DocumentElement"});
        // Goes from one Venue element to the next, skipping the whitespace and other elements
        // between them.
        for (row = row ? karaoq_soap::findChild(row, "Venue") : nullptr; row;
             row = karaoq_soap::findElement(row->next, "Venue")) {
            Venue venue{karaoq_soap::columnInt(row, "dj_id"), karaoq_soap::columnInt(row, "club_id"),
                        karaoq_soap::columnText(row, "business_name")};
            // Only a negative clubId is replaced, so the first venue is taken as the current one
            // and later rows do not override it.
            if (clubId.load() < 0)
                clubId.store(venue.clubId);
            ZBLOG("%d business_name='%s', club_id=%lld, dj_id=%lld", int(venues.size()), venue.businessName.c_str(),
                  static_cast<long long>(venue.clubId), static_cast<long long>(venue.djId));
            // Comes after the log line, since the move leaves venue's text unspecified.
            venues.push_back(std::move(venue));
        }
        xmlFreeDoc(document);
        // force is needed because the state is not yet 1 here; without it the call would stop at
        // "not connected".
        ok = getSongListForDJ(true, error);
    }

    {
        // The block ends the lock before setConnected runs, and the address is in place by then.
        std::lock_guard guard(emailLock);
        this->email = email;
    }
    setConnected();
    ZBLOG("karaoq: account logged-in OK, djId=%lld, clubId=%lld", static_cast<long long>(djId.load()),
          static_cast<long long>(clubId.load()));
    return ok;
}

// Reads the DJ's queue for the current djId and clubId and writes each row to the log; the caller
// gets only success or failure.
bool ZBKaraoQ::getSongListForDJ(bool force, ZBString* error)
{
    if (!force && state.load() != 1) {
        setError(error, "not connected");
        return false;
    }
    std::string url;
    xmlDocPtr document = nullptr;
    xmlNodePtr node = nullptr;
    // serviceURL must come first, as it fills the url that the second call uses. The inner error
    // texts are dropped for the single "cannot get queue", and a failed request leaves no document
    // to free.
    if (!serviceURL("ApiBase", kSoapEndpoint, &url, nullptr) ||
        !sendSoapRequest(url, karaoq_soap::getSongListForDJ(getConfig().get("SoapNamespace"), djId, clubId), nullptr,
                         &document, &node, nullptr, false)) {
        setError(error, "cannot get queue");
        return false;
    }
    xmlNodePtr row = karaoq_soap::descend(
        node, {"GetSongListForDJResponse", "GetSongListForDJResult", "diffgram", "DocumentElement"});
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
    xmlFreeDoc(document);
    setError(error, "");
    return true;
}
