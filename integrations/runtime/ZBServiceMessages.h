#pragma once

#include "common/ZBString.h"

// The words in which a service's failure is told to the user. Every text names the service as
// the user knows it ("TIDAL", "Karaoke Cloud Pro"), says what went wrong without the clients'
// internal setting names, and for a service that is not configured points to docs/services.md,
// which says where each setting is set. Any thread.

// The server cannot be reached: no network, or no answer.
ZBString serviceUnreachableText(const char* service);
// The service ended the sign-in (refused or expired); the user signs in again.
ZBString serviceSignedOutText(const char* service);
// A setting the service needs is empty. missing names it in the user's words, as docs/services.md
// does ("the address of its server", "the SoundCloud client id and secret").
ZBString serviceNotConfiguredText(const char* service, const char* missing);

// The text for a failed call of the service's client, from the error text the client answered:
// its fixed texts for an unreachable server, a missing address or an ended sign-in become the
// texts above (the address as "the address of its server"); any other text (the service's own
// message) is shown after the service's name.
ZBString serviceFailureText(const char* service, const ZBString& clientError);
