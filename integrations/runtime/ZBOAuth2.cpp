/*
 * Supplies the empty default answer for clients without an authorize page.
 */
#include "integrations/runtime/ZBOAuth2.h"

ZBString ZBOAuth2::getAuthorizeURL(const ZBString&)
{
    return ZBString();
}
