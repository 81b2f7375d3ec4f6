#pragma once

#include <cstdint>

#include "net/cryptoSession.h"

struct cJSON;

// The Muvika API's request protocol as plain functions over one opaque session handle.
//
// Every call is one HTTPS GET whose query carries the method, a request number, a timestamp, the
// client's version and hash, the session token once there is one, a Poly1305 authenticator and
// the call's JSON data sealed with XSalsa20/12-Poly1305. The reply is a JSON object that repeats
// those fields and carries the reply data sealed the same way. A session begins with
// "session_open", sealed with the initial key the service issued; its reply brings the service's
// X25519 session key, the session token and an Ed25519 signature by the service over the agreed
// key and the token. From then on every message is sealed with the agreed key.
//
// A session is used by one thread at a time. The last error is kept per thread, so it describes
// the failing call of the thread that reads it. Texts handed out through out-parameters are
// allocated with malloc; the caller releases them with free. Keys, data and tokens are never
// logged here.

// The key record: client version and hash, the token, the initial key, the random seed of the
// session key pair (sessionSecret), the agreed key and the service's signing key.
using MuvikaApiSessionState = CryptoSession;

struct MuvikaApiSession {
    MuvikaApiSessionState* sessionState;  // owned
    char url[128];                        // the endpoint
    int32_t requestId;                    // the number of the last request built, 0 before one
    int32_t requestMethod;                // the method of that request, -1 before one
};

// Method numbers, in the service's order.
enum MuvikaApiMethod : int {
    kMuvikaSessionOpen = 0,
    kMuvikaSessionClose,
    kMuvikaAccountCreate,
    kMuvikaAccountLogin,
    kMuvikaAccountGet,
    kMuvikaAccountUpdate,
    kMuvikaAccountLogout,
    kMuvikaCatalogUrlGet,
    kMuvikaDownloadUrlGet,
    kMuvikaTrackLogSet,
    kMuvikaProductsGet,
    kMuvikaSubscriptionCreate,
    kMuvikaSubscriptionCancel,
    kMuvikaSubscriptionActivate,
    kMuvikaSubscriptionUpdate,
    kMuvikaDebug,
    kMuvikaMethodCount
};

// Result codes of building, parsing and completing.
enum MuvikaApiResult : int {
    kMuvikaOk = 0,
    kMuvikaQueryTooLong = 1,
    kMuvikaOutOfMemory = 2,
    kMuvikaInvalidReply = 3,
    kMuvikaAuthenticationFailed = 6,
    kMuvikaTokenMismatch = 7,
    kMuvikaMemberFault = 101,
};

// The longest endpoint, session token and refusal message a session or client keeps.
inline constexpr int kMuvikaMaxEndpoint = 127;
inline constexpr int kMuvikaMaxToken = 48;
inline constexpr int kMuvikaMaxMessage = 2047;

// A new session for the endpoint (at most 127 characters) with the keys given as URL-safe or
// standard Base64 of 32 bytes: the initial key, and the service's Ed25519 key, which must be a
// valid point of more than small order (without it the service's signature proves nothing).
// On success publicKey receives the client's session public key in URL-safe Base64 (43
// characters). Null on failure, with the reason in the last error.
MuvikaApiSession* muvikaApiSessionCreate(const char* endpoint, const char* clientVersion, const char* clientHash,
                                         const char* initialKey, const char* peerKey, char** publicKey);

// Builds the URL of the next request: raises the request number (also when a later step fails),
// seals the data ("{}" for null or empty) and composes endpoint?method=...&data=. 0 with url and
// requestId set; 1 when the query's fixed part would need 256 characters or more; 2 when memory
// or encoding fails.
int muvikaApiBuildRequest(MuvikaApiSession* session, int method, const char* data, char** url, int32_t* requestId);

// Checks and opens a reply to the last request built. 0 with the decrypted data text (or, for a
// refusal, {"error": ...} printed with indentation), the reply's method and request number; 3,
// 6, 7 or 101 with the reason in the last error, 2 when memory runs out. A reply whose method or
// request number is not that of the last request is refused. A "session_open" reply completes
// the session (muvikaApiCheckSessionOpen).
int muvikaApiParseResponse(MuvikaApiSession* session, const char* reply, char** data, int* method,
                           int32_t* requestId);

// Completes the session from the decrypted "session_open" reply data: derives the agreed key
// from the service's session public key, keeps the token (at most 48 characters) and checks the
// service's signature over the agreed key and the token. 0; 3 for a malformed reply, 101 for a
// missing member, 6 when the signature does not verify (2 when memory runs out).
int muvikaApiCheckSessionOpen(MuvikaApiSession* session, const char* sessionToken, const char* data);

// The calling thread's last error ("" when none).
const char* muvikaApiGetLastError();
// Copies at most 511 characters of the text into the calling thread's last error; null empties it.
void muvikaApiSetLastError(const char* text);

// Wipes and releases the session's state and texts; the handle itself stays with the caller,
// who releases it with free. Null, or a handle without state, is ignored.
void muvikaApiSessionFree(MuvikaApiSession* session);

// The method's name, "" for a number outside the table; the number of a name, -1 when unknown.
const char* muvikaApiMethodName(int method);
int muvikaApiMethodLookup(const char* name);

// The local time as 14 digits (YYYYMMDDhhmmss) in a buffer of 32 bytes; returns buffer.
char* muvikaApiTimestamp(char* buffer);

// 1 with the text of the object's string member (the name compared without case, the first
// match counting); 0 with "Missing value <name>" or "Invalid value type for <name>" in the last
// error. The text belongs to the object.
int muvikaApiGetStringMember(const cJSON* object, const char* name, const char** out);
// The same for the number "request_id", taken as a 32-bit integer.
int muvikaApiGetRequestId(const cJSON* object, int32_t* out);
