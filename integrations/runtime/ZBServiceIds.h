#pragma once

#include <string_view>

// Checks for the ids a client splices into the path of an authenticated request. An id comes
// from a track link, a playlist or a server's answer, none of which the client controls: one
// that is not of the service's form could steer the request to another path of the API.

// Decimal digits only, one to nineteen of them (a track number of most services).
bool isDecimalId(std::string_view text);

// Letters, digits, '-' and '_' only, at least one: a name or UUID that stays one path segment.
bool isPathSegmentId(std::string_view text);
