/*
 * Exercises the request and reply module in memory, with a test service object standing at the far
 * end. A session is created with the service's key texts, a built URL is cut down to its query and
 * opened by the service, and the reply the service makes is printed as JSON and parsed by the same
 * session. The session carries the request number and, once session_open is answered, the token
 * and agreed key, so openSession has to run before a test that depends on these. Failures are
 * checked by return code and by the last error text, which is kept per thread. The tests at the
 * end need no session and cover the method table, the timestamp, the error text and the JSON
 * member readers.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "integrations/muvika/MuvikaApi.h"
#include "tests/support/MuvikaTestService.h"

namespace {

// The tests pass a URL's query straight to the service object, so this address matters only as the
// text before the question mark.
const char* const kEndpoint = "https://127.0.0.1:9/cgi-bin/partytymeserver/MuvikaServer";

// A text the module allocated, released with free.
struct Owned {
    // Starts as null so that a call which hands out nothing leaves a pointer that free accepts.
    // Keep one Owned per text: a copy would share the pointer and free it twice.
    char* text = nullptr;
    ~Owned() { std::free(text); }
    // A null text reads as an empty string, so a caller who must tell the two apart has to look at
    // text itself.
    std::string str() const { return text ? text : ""; }
};

std::string queryOf(const std::string& url)
{
    const size_t question = url.find('?');
    return question == std::string::npos ? std::string() : url.substr(question + 1);
}

// The URL-safe text with one bit of its first byte flipped (the lowest bit of the first
// character's six).
std::string withFlippedBit(const std::string& base64)
{
    // The position of a character here is its six-bit value, so the order must stay that of
    // URL-safe Base64.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string flipped = base64;
    // The text must not be empty and must begin with a character of the alphabet, otherwise the
    // index falls outside it.
    const size_t value = size_t(std::strchr(kAlphabet, flipped[0]) - kAlphabet);
    // The last bit picks the neighbour in a pair: "A" (0) becomes "B" (1), and "9" (61) becomes
    // "8" (60). The length stays the same, so the text still decodes and the damage is met only
    // when the content is checked.
    flipped[0] = kAlphabet[value ^ 1];
    return flipped;
}

// Gives each test a fresh service and a session created with that service's keys, but not yet
// opened. The helpers play one exchange: send builds a request and lets the service read it, parse
// feeds a reply back into the session.
class MuvikaApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both ends must start from the same initial key, and the peer key is the one against
        // which the session checks the service's signature. A failed assertion here makes
        // GoogleTest skip the test body.
        session = muvikaApiSessionCreate(kEndpoint, service.clientVersion.c_str(), service.clientHash.c_str(),
                                         service.initialKeyText().c_str(), service.peerKeyText().c_str(),
                                         &publicKey.text);
        ASSERT_NE(session, nullptr) << muvikaApiGetLastError();
    }
    void TearDown() override
    {
        // Freeing the session clears its contents but not the handle, which is a separate
        // allocation released by the next line. The order matters, because the handle has to be
        // readable while it is cleared.
        muvikaApiSessionFree(session);
        std::free(session);
        // A case that opens sessions again (TearDown, SetUp) gets a new key text each time.
        std::free(publicKey.text);
        // Without this the destructor of Owned would free the same text a second time.
        publicKey.text = nullptr;
    }

    // Builds a request and opens it as the service does.
    MuvikaTestService::Request send(int method, const char* data)
    {
        Owned url;
        int32_t number = 0;
        // Expectations rather than assertions, since GoogleTest's fatal assertions cannot be used
        // in a function that returns a value.
        EXPECT_EQ(muvikaApiBuildRequest(session, method, data, &url.text, &number), kMuvikaOk);
        // Copied because url releases its text when the function returns.
        lastUrl = url.str();
        MuvikaTestService::Request request;
        // The service reads only the query, as a server would, and its view of the request number
        // is then compared with the one the session handed out.
        EXPECT_TRUE(service.openRequest(queryOf(lastUrl), &request));
        EXPECT_TRUE(request.authentic);
        EXPECT_EQ(request.requestId, number);
        return request;
    }

    // Returns the module's code and, if asked, the opened data. The method and number are dropped,
    // so tests that check those call the module directly. When no text is handed out, data becomes
    // an empty string and does not keep its old value.
    int parse(const std::string& reply, std::string* data = nullptr)
    {
        Owned opened;
        int method = -1;
        int32_t number = 0;
        const int code = muvikaApiParseResponse(session, reply.c_str(), &opened.text, &method, &number);
        if (data)
            *data = opened.str();
        return code;
    }

    // Opens the session: session_open out, the service's signed reply in.
    void openSession()
    {
        // Base64 characters need no escaping in JSON, so the key text can be pasted between the
        // quotes.
        const std::string data = std::string(R"({"session_public_key":")") + publicKey.str() + "\"}";
        const auto request = send(kMuvikaSessionOpen, data.c_str());
        // A failed assertion leaves only this helper; the calling test goes on with a session that
        // is not open.
        ASSERT_EQ(parse(MuvikaTestService::print(service.sessionOpenReply(request))), kMuvikaOk)
            << muvikaApiGetLastError();
    }

    MuvikaTestService service;
    MuvikaApiSession* session = nullptr;
    Owned publicKey;
    // The whole URL of the latest send, kept for tests that check the order of its parameters.
    std::string lastUrl;
};

// Creates its own sessions instead of using the fixture, because most rows change one of the
// arguments that the fixture fixes.
TEST(MuvikaApiKeys, KeyTextsDecodeToExactly32BytesAndTheSigningKeyMustBeAUsablePoint)
{
    MuvikaTestService service;
    const std::string initial = service.initialKeyText();
    const std::string peer = service.peerKeyText();
    // 32 bytes are 256 bits, which at six bits a character need 43 characters; padding would make
    // 44.
    ASSERT_EQ(initial.size(), 43u);
    const std::string zeroKey = muvikaBase64(std::string(32, '\0').data(), 32);
    // 42 characters carry 252 bits, which is only 31 whole bytes.
    const std::string shortPeer = peer.substr(0, 42);
    struct Case {
        const char* name;
        std::string endpoint, initialKey;
        // A plain pointer because one row passes null. The strings behind it must outlive the
        // table, which is why the changed keys are named variables and not temporaries.
        const char* peerKey;
        const char* error;  // null: accepted
    };
    // Each row departs from the first in one argument, so the expected error can come only from
    // that. Repeated 0xfb bytes encode as "+/v7" in the standard alphabet, so that row really
    // contains the two characters in which the alphabets differ. The endpoint rows sit on both
    // sides of the limit: 127 characters fit, 128 do not.
    const Case cases[] = {
        {"43 characters", kEndpoint, initial, peer.c_str(), nullptr},
        {"44 with padding", kEndpoint, initial + "=", peer.c_str(), nullptr},
        {"standard alphabet", kEndpoint, muvikaBase64(std::string(32, '\xfb').data(), 32, false), peer.c_str(), nullptr},
        {"42 characters", kEndpoint, initial.substr(0, 42), peer.c_str(), "Invalid initial shared key"},
        {"empty initial key", kEndpoint, "", peer.c_str(), "Invalid initial shared key"},
        {"no signing key", kEndpoint, initial, nullptr, "Invalid peer public auth key"},
        {"empty signing key", kEndpoint, initial, "", "Invalid peer public auth key"},
        {"zero signing key", kEndpoint, initial, zeroKey.c_str(), "Invalid peer public auth key"},
        {"short signing key", kEndpoint, initial, shortPeer.c_str(), "Invalid peer public auth key"},
        {"127-character endpoint", std::string(127, 'h'), initial, peer.c_str(), nullptr},
        {"128-character endpoint", std::string(128, 'h'), initial, peer.c_str(), "Invalid endpoint"},
    };
    for (const Case& c : cases) {
        char* publicKey = nullptr;
        MuvikaApiSession* session = muvikaApiSessionCreate(c.endpoint.c_str(), "1.0", service.clientHash.c_str(),
                                                           c.initialKey.c_str(), c.peerKey, &publicKey);
        if (c.error) {
            EXPECT_EQ(session, nullptr) << c.name;
            EXPECT_STREQ(muvikaApiGetLastError(), c.error) << c.name;
            // A refused creation must not leave a key text behind for the caller to release.
            EXPECT_EQ(publicKey, nullptr) << c.name;
        } else {
            ASSERT_NE(session, nullptr) << c.name << ": " << muvikaApiGetLastError();
            // An accepted row that follows refused ones, such as the 127-character endpoint, shows
            // that success clears the earlier message.
            EXPECT_STREQ(muvikaApiGetLastError(), "") << c.name;
            EXPECT_EQ(std::strlen(publicKey), 43u) << c.name;
            // The number is raised before it is used, so a session at 0 sends its first request as
            // 1.
            EXPECT_EQ(session->requestId, 0) << c.name;
            EXPECT_EQ(std::string(session->url), c.endpoint) << c.name;
        }
        // Runs for refused rows too, where both pointers are null and the three calls do nothing.
        std::free(publicKey);
        muvikaApiSessionFree(session);
        std::free(session);
    }
}

TEST_F(MuvikaApiTest, FirstRequestIsNumberOneWithoutTokenSealedUnderTheInitialKey)
{
    const auto request = send(kMuvikaAccountGet, "{}");
    EXPECT_EQ(request.requestId, 1);
    EXPECT_EQ(request.method, "account_get");
    EXPECT_FALSE(request.hasToken);
    EXPECT_EQ(request.opened, "{}");
    // Sealing keeps the length: the two bytes of "{}" become three Base64 characters, with the tag
    // travelling apart as the signature.
    EXPECT_EQ(request.data.size(), 3u);
    // A 16-byte tag is 128 bits, which takes 22 characters without padding.
    EXPECT_EQ(request.signature.size(), 22u);
    EXPECT_EQ(request.clientHash, service.clientHash);
    EXPECT_EQ(request.timestamp.size(), 14u);
    // Spells out the order of the parameters. There is no session_token here, since the service
    // gives the token out only in its reply to session_open.
    const std::string prefix = std::string(kEndpoint) + "?method=account_get&request_id=1&timestamp=" +
                               request.timestamp + "&client_version=" + service.clientVersion +
                               "&client_hash=" + service.clientHash + "&signature=" + request.signature + "&data=";
    EXPECT_EQ(lastUrl, prefix + request.data);
    // Empty and missing data are sealed as "{}" too.
    EXPECT_EQ(send(kMuvikaAccountGet, "").opened, "{}");
    EXPECT_EQ(send(kMuvikaAccountGet, nullptr).opened, "{}");
    // Three requests were built and no reply was parsed, so the number counts building and not
    // completed exchanges.
    EXPECT_EQ(session->requestId, 3);
}

// Covers the change of state after a verified session_open: later requests carry the token, and
// both directions use the agreed key. That the service can open the second request shows both ends
// reached the same key.
TEST_F(MuvikaApiTest, VerifiedSessionOpenSwitchesToTheAgreedKeyAndTheToken)
{
    openSession();
    ASSERT_NE(session->sessionState->sessionToken, nullptr);
    EXPECT_EQ(std::string(session->sessionState->sessionToken), service.token);
    const auto request = send(kMuvikaAccountLogin, R"({"username":"a@b.test"})");
    EXPECT_EQ(request.requestId, 2);
    EXPECT_TRUE(request.hasToken);
    EXPECT_EQ(request.opened, R"({"username":"a@b.test"})");
    // The token stands directly before the data parameter.
    EXPECT_NE(lastUrl.find("&session_token=" + service.token + "&data=" + request.data), std::string::npos);
    // The reply, sealed under the agreed key, opens.
    std::string data;
    EXPECT_EQ(parse(MuvikaTestService::print(service.replyObject(request, R"({"account":{"id":7}})")), &data),
              kMuvikaOk);
    EXPECT_EQ(data, R"({"account":{"id":7}})");
}

// Replies the service should never send, one row each: how the reply is spoiled, the code and
// the last error.
struct ReplyFault {
    const char* name;
    // Chooses how the test builds the reply. Rows with true have no spoil function and are
    // recognised by their name.
    bool sessionOpen;  // the fault is in the reply to session_open
    // Changes a finished, valid reply in place. It may be null only where sessionOpen is true,
    // since calling an empty std::function throws.
    std::function<void(cJSON*, MuvikaTestService&, const MuvikaTestService::Request&)> spoil;
    // In this table 101 stands for a member that is missing or of the wrong type, 6 for a failed
    // tag or signature, and 3 for a member that is present but not acceptable.
    int code;
    const char* error;
};

// The reply takes over the new item and cJSON deletes the old one. The member must already exist,
// since this replaces and does not add.
void replaceString(cJSON* reply, const char* name, const std::string& value)
{
    cJSON_ReplaceItemInObject(reply, name, cJSON_CreateString(value.c_str()));
}

// Returns a copy, which the flipped-bit rows rely on: replacing the member destroys the text it
// was read from. The member must exist and be a string.
std::string stringOf(cJSON* reply, const char* name)
{
    return cJSON_GetObjectItem(reply, name)->valuestring;
}

// Well-formed Base64 that decodes to exactly size bytes, so a row can be wrong in length alone.
// For example, 15 bytes give 20 characters and 17 give 23.
std::string base64OfSize(size_t size)
{
    return muvikaBase64(std::string(size, 'x').data(), size);
}

// The reply to session_open whose opened data is plain, sealed under the initial key.
cJSON* sessionOpenData(MuvikaTestService& service, const MuvikaTestService::Request& request, const std::string& plain)
{
    return service.replyObject(request, plain);
}

// Each row spoils one thing, so the reply should pass the other checks and fail at the one named.
// "sing_along" is not in the method table, while "account_get" is a known method that merely
// differs from the account_login that was sent; the two therefore end in different errors.
const ReplyFault kReplyFaults[] = {
    {"flipped data bit", false,
     [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "data", withFlippedBit(stringOf(r, "data"))); },
     6, "Decryption failed"},
    {"flipped signature bit", false,
     [](cJSON* r, MuvikaTestService&, const auto&) {
         // The tag keeps its 16 bytes, so this reaches the decryption check and not the length
         // check of the rows further down.
         replaceString(r, "signature", withFlippedBit(stringOf(r, "signature")));
     },
     6, "Decryption failed"},
    {"client hash in other case", false,
     [](cJSON* r, MuvikaTestService& s, const auto&) {
         // Works on a copy because the service needs its own hash unchanged. The hash must contain
         // a lower-case letter for this row to alter anything.
         std::string upper = s.clientHash;
         for (char& c : upper)
             c = char(std::toupper(c));
         replaceString(r, "client_hash", upper);
     },
     3, "Invalid client_hash"},
    {"other client version", false,
     [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "client_version", "9.9"); }, 3,
     "Invalid client_version"},
    {"15-byte signature", false, [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "signature", base64OfSize(15)); },
     3, "Invalid base64 encoded signature"},
    {"17-byte signature", false, [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "signature", base64OfSize(17)); },
     3, "Invalid base64 encoded signature"},
    {"empty data", false, [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "data", ""); }, 3,
     "Failed to base64 decode data section"},
    {"missing timestamp", false, [](cJSON* r, MuvikaTestService&, const auto&) { cJSON_DeleteItemFromObject(r, "timestamp"); },
     101, "Missing value timestamp"},
    {"missing data", false, [](cJSON* r, MuvikaTestService&, const auto&) { cJSON_DeleteItemFromObject(r, "data"); }, 101,
     "Missing value data"},
    {"request number as text", false,
     [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "request_id", "1"); }, 101,
     "Invalid value type for request_id"},
    {"signature as number", false,
     [](cJSON* r, MuvikaTestService&, const auto&) { cJSON_ReplaceItemInObject(r, "signature", cJSON_CreateNumber(4)); },
     101, "Invalid value type for signature"},
    {"unknown method", false, [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "method", "sing_along"); }, 3,
     "Unknown method sing_along"},
    {"other request number", false,
     [](cJSON* r, MuvikaTestService&, const auto& q) {
         // The session is new for each row, so the request is number 1 and the reply claims 2.
         cJSON_ReplaceItemInObject(r, "request_id", cJSON_CreateNumber(q.requestId + 1));
     },
     3, "Reply does not match request"},
    {"other method", false, [](cJSON* r, MuvikaTestService&, const auto&) { replaceString(r, "method", "account_get"); }, 3,
     "Reply does not match request"},
    {"refusal to another request", false,
     [](cJSON* r, MuvikaTestService&, const auto& q) {
         // The reply claims number 0 for request 1. A refusal is handed out without decrypting, so
         // the comparison with the request has to happen for refusals as well.
         cJSON_ReplaceItemInObject(r, "request_id", cJSON_CreateNumber(q.requestId - 1));
         cJSON_AddItemToObject(r, "error", cJSON_Parse(R"({"string":"no"})"));
     },
     3, "Reply does not match request"},
    {"other signer", true, nullptr, 6, "Peer authentication failed"},
    {"signed over another token", true, nullptr, 6, "Peer authentication failed"},
    {"session data without auth", true, nullptr, 101, "Missing value auth"},
    {"session data not JSON", true, nullptr, 3, "Failed to parse data part"},
    {"session key of 31 bytes", true, nullptr, 3, "Invalid session public key"},
    {"session key of small order", true, nullptr, 3, "Invalid session public key"},
    {"auth of 63 bytes", true, nullptr, 3, "Invalid peer auth"},
    {"token of 49 characters", true, nullptr, 3, "Session token too long"},
};

TEST_F(MuvikaApiTest, SpoiledRepliesAreRefusedWithTheirCodeAndText)
{
    // Both have the right length but are filler, so the rows using them fail on the part that was
    // made wrong on purpose.
    const std::string key32 = base64OfSize(32);
    const std::string auth64 = base64OfSize(64);
    const std::string token = service.token;
    for (const ReplyFault& fault : kReplyFaults) {
        SCOPED_TRACE(fault.name);
        // A new session for each row, since the request number and any state left by the row
        // before would change which check fails first.
        TearDown();
        SetUp();
        service.endSession();
        // Undoes the long token set by the last branch below, so the order of the rows does not
        // matter.
        service.token = token;
        // A std::string makes the comparisons below look at the characters and not at the
        // addresses.
        const std::string name = fault.name;
        cJSON* reply = nullptr;
        if (!fault.sessionOpen) {
            const auto request = send(kMuvikaAccountLogin, R"({"username":"x"})");
            reply = service.replyObject(request, R"({"ok":true})");
            fault.spoil(reply, service, request);
        } else {
            const std::string data = std::string(R"({"session_public_key":")") + publicKey.str() + "\"}";
            const auto request = send(kMuvikaSessionOpen, data.c_str());
            // The names must match the table exactly. A new session_open row without a branch of
            // its own would fall into the last one and be tested with the long token.
            if (name == "other signer")
                reply = service.sessionOpenReply(request, true);
            else if (name == "signed over another token")
                reply = service.sessionOpenReply(request, false, "tok-other");
            else if (name == "session data without auth")
                reply = sessionOpenData(service, request, R"({"session_public_key":")" + key32 + "\"}");
            else if (name == "session data not JSON")
                reply = sessionOpenData(service, request, "<html>");
            else if (name == "session key of 31 bytes")
                reply = sessionOpenData(service, request,
                                        R"({"session_public_key":")" + base64OfSize(31) + R"(","auth":")" + auth64 + "\"}");
            else if (name == "session key of small order")
                reply = sessionOpenData(service, request,
                                        R"({"session_public_key":")" + muvikaBase64(std::string(32, '\0').data(), 32) +
                                            R"(","auth":")" + auth64 + "\"}");
            else if (name == "auth of 63 bytes")
                reply = sessionOpenData(service, request,
                                        R"({"session_public_key":")" + key32 + R"(","auth":")" + base64OfSize(63) + "\"}");
            else {
                // Set before the reply is built, so the service makes its signed reply with a
                // token of 49 characters and the length is what gets refused.
                service.token = std::string(49, 't');
                reply = service.sessionOpenReply(request);
            }
        }
        EXPECT_EQ(parse(MuvikaTestService::print(reply)), fault.code);
        EXPECT_STREQ(muvikaApiGetLastError(), fault.error);
    }
}

TEST_F(MuvikaApiTest, RepliesThatAreNoObjectFailToParse)
{
    // Leaves a request waiting for its answer, so the refusals below are due to the text alone.
    send(kMuvikaAccountGet, "{}");
    // "[1,2]" and the quoted text are valid JSON but not objects, and they are refused with the
    // same message as broken JSON.
    for (const char* text : {"<html><body>502 Bad Gateway</body></html>", "", "[1,2]", "\"text\"", "{\"method\":"}) {
        EXPECT_EQ(parse(text), kMuvikaInvalidReply) << text;
        EXPECT_STREQ(muvikaApiGetLastError(), "JSON parsing failed") << text;
    }
    Owned opened;
    int method = 0;
    int32_t number = 0;
    // Called directly because the parse helper takes a std::string, which cannot be made from
    // null.
    EXPECT_EQ(muvikaApiParseResponse(session, nullptr, &opened.text, &method, &number), kMuvikaInvalidReply);
}

TEST_F(MuvikaApiTest, AfterTheSessionOpenedAReplyWithAnotherTokenIsRefused)
{
    openSession();
    const auto request = send(kMuvikaAccountGet, "{}");
    cJSON* reply = service.replyObject(request, "{}");
    // Only the token differs from a valid reply. The session has to be open first, as it has no
    // token to compare with before that.
    replaceString(reply, "session_token", "tok-stolen");
    EXPECT_EQ(parse(MuvikaTestService::print(reply)), kMuvikaTokenMismatch);
    EXPECT_STREQ(muvikaApiGetLastError(), "Session token mismatch");
}

TEST_F(MuvikaApiTest, SignatureAndDataInTheStandardAlphabetAreAccepted)
{
    const auto request = send(kMuvikaAccountGet, "{}");
    // Bytes that Base64 writes with "+" and "/" in the standard alphabet.
    const std::string plain = "{\"x\":\"\xfb\xff\xfe\xfb\xff\xfe\"}";
    std::string tag, sealed;
    // The tag and the sealed text come from one call and replace both members together, because a
    // tag fits only the text it was made with.
    service.seal(request.requestId, "20260101120000", plain, &tag, &sealed, false);
    cJSON* reply = service.replyObject(request, plain);
    replaceString(reply, "signature", tag);
    replaceString(reply, "data", sealed);
    std::string data;
    EXPECT_EQ(parse(MuvikaTestService::print(reply), &data), kMuvikaOk) << muvikaApiGetLastError();
    EXPECT_EQ(data, plain);
}

// A refusal still returns kMuvikaOk, with an object holding the "error" member as its data. A
// caller therefore has to look for that member and cannot rely on the code alone.
TEST_F(MuvikaApiTest, ARefusalIsHandedOutAsItsErrorObjectWithoutDecrypting)
{
    const auto request = send(kMuvikaAccountLogin, "{}");
    std::string data;
    Owned opened;
    int method = -1;
    int32_t number = 0;
    const std::string reply =
        MuvikaTestService::print(service.refusalReply(request, R"({"string":"Bad login","details":"x","code":12})"));
    // Calls the module directly because the method and number handed out are checked too.
    ASSERT_EQ(muvikaApiParseResponse(session, reply.c_str(), &opened.text, &method, &number), kMuvikaOk);
    EXPECT_EQ(method, kMuvikaAccountLogin);
    EXPECT_EQ(number, request.requestId);
    cJSON* parsed = cJSON_Parse(opened.text);
    const cJSON* error = cJSON_GetObjectItem(parsed, "error");
    ASSERT_TRUE(cJSON_IsObject(error));
    EXPECT_STREQ(cJSON_GetObjectItem(error, "string")->valuestring, "Bad login");
    EXPECT_EQ(cJSON_GetObjectItem(error, "code")->valueint, 12);
    cJSON_Delete(parsed);
    EXPECT_NE(std::string(opened.text).find('\n'), std::string::npos) << "printed with indentation";
}

TEST_F(MuvikaApiTest, AQueryBaseOf256CharactersIsRefusedButTheNumberIsUsedUp)
{
    // With this version, the method, number, timestamp and version parameters already take 18 + 13
    // + 25 + 176 = 232 characters before the client hash is added. The null at the end shows that
    // a caller may do without the public key text.
    MuvikaApiSession* wide = muvikaApiSessionCreate(kEndpoint, std::string(160, 'v').c_str(), service.clientHash.c_str(),
                                                    service.initialKeyText().c_str(), service.peerKeyText().c_str(),
                                                    nullptr);
    ASSERT_NE(wide, nullptr);
    Owned url;
    int32_t number = 0;
    EXPECT_EQ(muvikaApiBuildRequest(wide, kMuvikaAccountGet, "{}", &url.text, &number), kMuvikaQueryTooLong);
    EXPECT_STREQ(muvikaApiGetLastError(), "Failed to create query base part");
    // No URL is handed out on failure, yet the number is, and the session keeps it as used.
    EXPECT_EQ(url.text, nullptr);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(wide->requestId, 1);
    muvikaApiSessionFree(wide);
    std::free(wide);
}

TEST_F(MuvikaApiTest, FreeingWipesTheHandleAndIgnoresNull)
{
    openSession();
    // Keeps the state pointer from before the release, to show that there was a state to clear.
    // After the free it must not be followed.
    MuvikaApiSession copy = *session;
    muvikaApiSessionFree(session);
    EXPECT_EQ(session->sessionState, nullptr);
    // The number was 1 after session_open, so 0 here is the result of wiping.
    EXPECT_EQ(session->requestId, 0);
    EXPECT_EQ(session->url[0], 0);
    EXPECT_NE(copy.sessionState, nullptr);
    muvikaApiSessionFree(session);  // a handle without state
    muvikaApiSessionFree(nullptr);
}

TEST(MuvikaApiTable, MethodNamesAndLookups)
{
    // The position in this list is the method number, so the order is part of what is checked.
    const char* const names[] = {"session_open",        "session_close",       "account_create",
                                 "account_login",       "account_get",         "account_update",
                                 "account_logout",      "catalog_url_get",     "download_url_get",
                                 "track_log_set",       "products_get",        "subscription_create",
                                 "subscription_cancel", "subscription_activate", "subscription_update",
                                 "debug"};
    // Goes both ways for each of the 16 names, number to name and back.
    for (int method = 0; method < 16; ++method) {
        EXPECT_STREQ(muvikaApiMethodName(method), names[method]);
        EXPECT_EQ(muvikaApiMethodLookup(names[method]), method);
    }
    // Numbers just outside the table give an empty string and not null, so the result can be
    // printed unchecked.
    EXPECT_STREQ(muvikaApiMethodName(16), "");
    EXPECT_STREQ(muvikaApiMethodName(-1), "");
    // Method names are matched by exact case, unlike the member names in
    // MemberReadersNameTheMember.
    EXPECT_EQ(muvikaApiMethodLookup("Session_Open"), -1);
    EXPECT_EQ(muvikaApiMethodLookup(nullptr), -1);
}

TEST(MuvikaApiTable, TimestampIsTheLocalTimeInFourteenDigits)
{
    char buffer[32];
    // The clock may tick during the call, so the time is taken on both sides and either second is
    // accepted. With 12:00:00 before and 12:00:01 after, a stamp ending in 120000 or 120001
    // passes.
    const std::time_t before = std::time(nullptr);
    const std::string stamp = muvikaApiTimestamp(buffer);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(stamp.size(), 14u);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos);
    std::string expected[2];
    const std::time_t moments[2] = {before, after};
    for (int i = 0; i < 2; ++i) {
        std::tm local = {};
        localtime_r(&moments[i], &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
        expected[i] = text;
    }
    EXPECT_TRUE(stamp == expected[0] || stamp == expected[1]) << stamp;
}

TEST(MuvikaApiTable, TheLastErrorBelongsToTheThreadAndIsCutAt511Characters)
{
    muvikaApiSetLastError("Decryption failed");
    // Starts with a text the module would not return, so an empty result proves that the other
    // thread read its own empty error.
    std::string seenElsewhere = "unset";
    std::thread other([&] { seenElsewhere = muvikaApiGetLastError(); });
    // The join must come before the string is read, since the thread writes to it.
    other.join();
    EXPECT_EQ(seenElsewhere, "");
    EXPECT_STREQ(muvikaApiGetLastError(), "Decryption failed");
    // 600 characters are cut to 511, which with the terminator makes 512 bytes.
    muvikaApiSetLastError(std::string(600, 'e').c_str());
    EXPECT_EQ(std::strlen(muvikaApiGetLastError()), 511u);
    // Null clears the message and is not an error itself.
    muvikaApiSetLastError(nullptr);
    EXPECT_STREQ(muvikaApiGetLastError(), "");
}

TEST(MuvikaApiTable, MemberReadersNameTheMember)
{
    // The member is spelled "Method" and is looked up as "method", so the readers ignore the case
    // of member names.
    cJSON* object = cJSON_Parse(R"({"Method":"debug","request_id":"7","n":3})");
    const char* text = nullptr;
    EXPECT_EQ(muvikaApiGetStringMember(object, "method", &text), 1);
    EXPECT_STREQ(text, "debug");
    EXPECT_EQ(muvikaApiGetStringMember(object, "n", &text), 0);
    EXPECT_STREQ(muvikaApiGetLastError(), "Invalid value type for n");
    EXPECT_EQ(muvikaApiGetStringMember(object, "gone", &text), 0);
    EXPECT_STREQ(muvikaApiGetLastError(), "Missing value gone");
    int32_t number = 0;
    // The text "7" is refused and not converted, although it looks like a number.
    EXPECT_EQ(muvikaApiGetRequestId(object, &number), 0);
    EXPECT_STREQ(muvikaApiGetLastError(), "Invalid value type for request_id");
    cJSON_Delete(object);
}

}  // namespace
