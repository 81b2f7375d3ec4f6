#pragma once

#include <cstddef>
#include <string>

struct cJSON;

// The reply convention of the karaoke services' JSON APIs: an answer is one JSON object, and an
// "error" member makes it a failure whatever else it holds; the HTTP status is not looked at.
//
// Judges a transfer's body. On success the parsed object goes to reply (owned by the caller) and
// error is emptied. Fails with "no Internet or server not responding" for an empty body,
// "failed to parse server response data" when the body is no JSON object, and with the
// "error" member's text cut on a character boundary to longestError bytes ("unknown error" when
// that leaves nothing or it is no text). Each failure writes one log line that begins with logPrefix;
// loggedUrl is the request as a log line may show it. Any thread.
bool readKaraokeReply(const char* logPrefix, const std::string& loggedUrl, const std::string& body,
                      size_t longestError, cJSON** reply, std::string* error);
