/*
 * Checks that maskUrlSecrets() replaces the values of the listed query keys with three stars and
 * leaves the rest of the address alone.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/ZBUrlParts.h"

namespace {

TEST(UrlSecretMasking, MasksOnlyTheValuesOfSecretKeys)
{
    const struct {
        const char* url;
        const char* masked;
    } cases[] = {
        {"https://h/p?action=login&md5=abc&username=u%40x", "https://h/p?action=login&md5=***&username=u%40x"},
        {"https://h/p?session_id=s1&cc_number=4111&cc_cvv=123&cc=keep",
         "https://h/p?session_id=***&cc_number=***&cc_cvv=***&cc=keep"},
        {"https://h/p?password=&md5", "https://h/p?password=***&md5"},
        {"https://h/p?md5=a#frag", "https://h/p?md5=***#frag"},
        {"https://h/p?xmd5=a&md5x=b&=c&&", "https://h/p?xmd5=a&md5x=b&=c&&"},
        {"https://h/md5=a", "https://h/md5=a"},
        {"", ""},
    };
    // A trailing star matches by prefix: "cc_*" covers cc_number but not cc. Other names must
    // match whole, so xmd5 stays. An empty value is masked too, but a key without '=' is not.
    for (const auto& c : cases)
        EXPECT_EQ(maskUrlSecrets(c.url, {"md5", "session_id", "password", "cc_*"}), c.masked) << c.url;
}

}  // namespace
