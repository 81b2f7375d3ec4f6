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
        if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        caseSensitive.reset(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !caseSensitive) {
            status = U_ZERO_ERROR;
            caseSensitive.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        if (caseSensitive) {
            caseSensitive->setStrength(icu::Collator::TERTIARY);
            caseInsensitive.reset(caseSensitive->clone());
            caseInsensitive->setStrength(icu::Collator::SECONDARY);
        }
    }
};

} // namespace

icu::Collator* threadCollator(bool ignoreCase)
{
    thread_local Collators instance;
    return ignoreCase ? instance.caseInsensitive.get() : instance.caseSensitive.get();
}
