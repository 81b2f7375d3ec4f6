/*
 * Turns a client's error text into a sentence for the user by comparing it with fixed texts.
 * serviceFailureText tries the unreachable texts, the missing address and the ended sign-in in
 * turn, and passes other text through behind the service's name. The whole text must match, letter
 * case included, so a client error that is reworded without changing the lists here falls through
 * to that last branch.
 */
#include "integrations/runtime/ZBServiceMessages.h"

#include <string>

#include "integrations/runtime/ZBServiceConfig.h"

namespace {

// What the clients answer when no connection could be made or nothing came back.
const char* const kUnreachableErrors[] = {"no Internet or server not responding", "no Internet access",
                                          "not connected (no-account/offline)"};
// What they answer when the service refused the stored sign-in or none is left.
const char* const kSignedOutErrors[] = {"unauthorized", "refresh token is empty", "not connected",
                                        "you are not logged-in"};

// N is deduced from the array, so a text added to a list is compared without a count to update.
template <size_t N>
bool isOneOf(const std::string& text, const char* const (&texts)[N])
{
    for (const char* known : texts)
        if (text == known)
            return true;
    return false;
}

}  // namespace

ZBString serviceUnreachableText(const char* service)
{
    return ZBString(std::string(service) +
                    " cannot reach its server. Please check that this computer is connected to the Internet "
                    "and try again later.");
}

ZBString serviceSignedOutText(const char* service)
{
    return ZBString(std::string("You are signed out of ") + service + ". Please sign in to " + service + " again.");
}

ZBString serviceNotConfiguredText(const char* service, const char* missing)
{
    return ZBString(std::string(service) + " is not configured: it needs " + missing + ". The " + service +
                    " section of docs/services.md says where to set it.");
}

ZBString serviceFailureText(const char* service, const ZBString& clientError)
{
    const std::string error = clientError.toStdString();
    if (isOneOf(error, kUnreachableErrors))
        return serviceUnreachableText(service);
    if (error == kServiceNotConfigured)
        return serviceNotConfiguredText(service, "the address of its server");
    if (isOneOf(error, kSignedOutErrors))
        return serviceSignedOutText(service);
    // Without this case the user would read "TIDAL: " with nothing after it.
    if (error.empty())
        return ZBString(std::string(service) + ": the request failed. Please try again later.");
    return ZBString(std::string(service) + ": " + error);
}
