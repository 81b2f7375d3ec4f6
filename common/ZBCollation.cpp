/*
 * Gives each thread a pair of ICU collators and builds sort keys with them. When no collator can
 * be made, keys fall back to raw code units, so sorting still has a defined order.
 */
#include "common/ZBCollation.h"

#include <cstring>
#include <memory>

#include <unicode/locid.h>

namespace {

struct Collators {
    std::unique_ptr<icu::Collator> caseSensitive;
    std::unique_ptr<icu::Collator> caseInsensitive;

    Collators()
    {
        icu::Locale locale = icu::Locale::getDefault();
        // ICU's POSIX variant sorts by code point, hence the switch to the root collation.
        if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        caseSensitive.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !caseSensitive) {
            // ICU calls return at once when status already holds a failure, so it is reset before
            // the second try.
            status = U_ZERO_ERROR;
            caseSensitive.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (caseSensitive) {
            caseSensitive->setStrength(icu::Collator::TERTIARY);
            caseInsensitive.reset(caseSensitive->clone());
            // Secondary strength treats "a" and "A" as equal but still tells "a" from "á".
            caseInsensitive->setStrength(icu::Collator::SECONDARY);
        }
    }
};

} // namespace

icu::Collator* threadCollator(bool ignoreCase)
{
    // Built on a thread's first call and destroyed when it ends, so the returned pointer must not
    // outlive the thread.
    thread_local Collators instance;
    return ignoreCase ? instance.caseInsensitive.get() : instance.caseSensitive.get();
}

std::string collationSortKey(const char16_t* text, int length, bool ignoreCase)
{
    std::string key;
    const icu::Collator* collator = threadCollator(ignoreCase);
    if (!collator) {
        // Big-endian units: byte order then equals code-unit order.
        key.reserve(size_t(length) * 2);
        for (int i = 0; i < length; ++i) {
            key.push_back(char(text[i] >> 8));
            key.push_back(char(text[i] & 0xff));
        }
        return key;
    }
    key.resize(size_t(length) * 2 + 16);
    int32_t needed = collator->getSortKey(text, length, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    // getSortKey returns the full size needed even when the buffer is too small, so one retry is
    // enough.
    if (needed > int32_t(key.size())) {
        key.resize(size_t(needed));
        needed = collator->getSortKey(text, length, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
    }
    key.resize(size_t(needed));
    return key;
}
