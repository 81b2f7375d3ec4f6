/*
 * Builds the client configuration and the canned XML replies that let a KaraoQ client talk to a
 * local test server. The reply builders nest: rows go into a list result, that into a SOAP
 * envelope, and that into an HTTP answer, which routeWebService picks by the operation named in
 * the request. Texts are joined as they stand, without XML escaping, so callers must pass names
 * and rows that are already valid XML.
 */
#pragma once

// A loopback stand-in for the KaraoQ song-request service, shared by the client's tests, the
// program test and the benchmark: the client's configuration pointed at a ServiceTestServer and
// the replies of its SOAP web service and token endpoint.

#include <string>
#include <vector>

#include "integrations/runtime/ZBServiceConfig.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/SongRequestStore.h"

namespace karaoq_service {

// The server paths start with the same /ws/, /auth/ and /site/ prefixes that configFor appends to
// the server's base URL; a prefix changed in one place has to change in the other.
constexpr const char* kSoapPath = "/ws/karaoqwebservice.asmx";
constexpr const char* kTokenPath = "/auth/oauth/token";
constexpr const char* kAuthorizePath = "/auth/oauth/authorize";
constexpr const char* kUploadPath = "/site/connect/api/songbook_upload";
constexpr const char* kRedirect = "znd-karaoq://oauth2-redirect";
// Serves as an XML namespace, an identifier and not an address to fetch. The client's settings and
// the replies share this constant so that their namespaces agree.
constexpr const char* kNamespace = "https://karaoq.test/ws/";
constexpr const char* kSecret = "Hq0Yv6Fm2Ud2Qp1Qd1Sm3Xo7Po0Wd0Wq8Sw9Qk8W";

using song_request_store::openStore;
using song_request_store::storedValue;

inline ZBServiceConfig configFor(const ServiceTestServer& server, int rateLimitWaitMs = 10)
{
    ZBServiceConfig config;
    config.clientName = "KaraoQ";
    config.settings["ServiceKaraoQApiBase"] = server.baseUrl() + "/ws/";
    config.settings["ServiceKaraoQSoapNamespace"] = kNamespace;
    config.settings["ServiceKaraoQWebSite"] = server.baseUrl() + "/site/";
    config.settings["ServiceKaraoQOAuthBase"] = server.baseUrl() + "/auth/";
    config.settings["ServiceKaraoQRedirectUri"] = kRedirect;
    config.settings["ServiceKaraoQClientId"] = "3";
    config.settings["ServiceKaraoQClientSecret"] = kSecret;
    config.caFile = server.caFile();
    config.rateLimitWaitMs = rateLimitWaitMs;
    config.clock = getSystemServiceClock();
    return config;
}

// A SOAP 1.2 reply whose Body holds content.
inline std::string soapReply(const std::string& content)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
           "xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body>" +
           content + "</soap:Body></soap:Envelope>";
}

// A list result as the service's data sets send it: rows inside diffgram / DocumentElement.
inline std::string listReply(const std::string& operation, const std::string& rows)
{
    // For GetVenueList this gives GetVenueListResponse around GetVenueListResult. The empty xmlns
    // on DocumentElement cancels the service's default namespace, so the rows inside belong to no
    // namespace.
    return soapReply("<" + operation + "Response xmlns=\"" + kNamespace + "\"><" + operation +
                     "Result><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" id=\"NewDataSet\"/>"
                     "<diffgr:diffgram xmlns:diffgr=\"urn:schemas-microsoft-com:xml-diffgram-v1\">"
                     "<DocumentElement xmlns=\"\">" +
                     rows + "</DocumentElement></diffgr:diffgram></" + operation + "Result></" + operation +
                     "Response>");
}

inline std::string djIdReply(long long djId)
{
    return soapReply("<GetDJIDByEmailResponse xmlns=\"" + std::string(kNamespace) +
                     "\"><GetDJIDByEmailResult>" + std::to_string(djId) +
                     "</GetDJIDByEmailResult></GetDJIDByEmailResponse>");
}

inline std::string venueRow(long long djId, long long clubId, const std::string& name)
{
    return "<Venue><dj_id>" + std::to_string(djId) + "</dj_id><club_id>" + std::to_string(clubId) +
           "</club_id><business_name>" + name + "</business_name></Venue>";
}

// All ids derive from the position: 3 gives id 1003, songbook song 503, performer 73, "Singer 3"
// and a track path ending in 3.zip. The DJ and club are fixed at 41 and 7, so a test that matches
// songs to a venue needs those ids there too.
inline std::string songRow(int position, const std::string& synqed)
{
    const std::string n = std::to_string(position);
    return "<Songs><id>" + std::to_string(1000 + position) + "</id><dj_id>41</dj_id><club_id>7</club_id>"
           "<is_new>1</is_new><songbook_song_id>" + std::to_string(500 + position) +
           "</songbook_song_id><queue_position>" + n + "</queue_position><performer_id>" +
           std::to_string(70 + position) + "</performer_id><is_synqed>" + synqed +
           "</is_synqed><performer_name>Singer " + n + "</performer_name><artist_name>Artist " + n +
           "</artist_name><song_title>Title " + n + "</song_title><track_path>C:\\karaoke\\" + n +
           ".zip</track_path></Songs>";
}

inline std::string songRows(int count)
{
    std::string rows;
    // Positions start at 0 and odd ones are marked synqed: a count of 3 gives false, true, false.
    // A count of 0 gives no rows, which makes an empty list result.
    for (int i = 0; i < count; ++i)
        rows += songRow(i, i % 2 ? "true" : "false");
    return rows;
}

inline ServiceAnswer soapAnswer(const std::string& body)
{
    // SOAP 1.2 has a media type of its own, application/soap+xml, in place of the text/xml of SOAP
    // 1.1.
    return ServiceAnswer::text(200, body, "application/soap+xml; charset=utf-8");
}

// The web service answering by operation: the DJ id, the venues and the queue given.
inline void routeWebService(ServiceTestServer& server, long long djId, const std::string& venues,
                            const std::string& songs)
{
    // The texts are captured by value because the responder answers requests after this function
    // has returned.
    server.routeResponder("POST", kSoapPath, [djId, venues, songs](const RecordedRequest& request) {
        // The trailing space matches an opening tag that carries attributes, such as its xmlns,
        // and not a longer element name with the same beginning.
        if (request.body.find("<GetDJIDByEmail ") != std::string::npos)
            return soapAnswer(djIdReply(djId));
        if (request.body.find("<GetVenueList ") != std::string::npos)
            return soapAnswer(listReply("GetVenueList", venues));
        // Any operation other than the two above also gets the song list, so a test of another
        // operation needs its own responder.
        return soapAnswer(listReply("GetSongListForDJ", songs));
    });
}

}  // namespace karaoq_service
