// Language files: the check the chooser runs, the folder scan, and loading. Whatever the file
// holds, every translated string stays within the longest value kept.

#include <string>

#include "common/ZBLanguage.h"
#include "common/ZBVocabulary.h"
#include "fuzz/support/FuzzSupport.h"

namespace {

void checkLength(const ZBString& text)
{
    // The limit is in bytes, not characters, so the length is taken from the std::string.
    FUZZ_CHECK(text.toStdString().size() <= size_t(kZBMaxLanguageValueBytes), "a translated string is too long");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzzsupport::scratchPath("languages");
    const std::string path = folder + "/fuzzed.xml";
    // create_directories returns false when the folder already exists, as after an earlier run, so
    // is_directory settles that case; being static, the result is worked out once per process.
    static const bool made = std::filesystem::create_directories(folder) || std::filesystem::is_directory(folder);
    FUZZ_CHECK(made, "cannot make the language folder");
    fuzzsupport::writeFile(path, data, size);

    // The result is not used: the scan and the load below run even on a file this check refuses.
    validateLanguageFile(ZBString(path), false);
    // Each input overwrites the same fuzzed.xml, so the scan can count 1 if it keeps the file and
    // 0 if not.
    const int found = findLanguageFiles(ZBString(folder));
    FUZZ_CHECK(found == 0 || found == 1, "the folder scan found files that are not there");
    ZBLanguageFileInfo info;
    if (getLanguageFileInfo(0, info))
        FUZZ_CHECK(info.targetVersion >= kZBOldestLanguageVersion, "the scan kept a file of an old version");

    // Texts are checked only after a successful load.
    if (loadLanguageFile(ZBString(path))) {
        for (int32_t id = 0; id < kZBActionCount; ++id) {
            checkLength(getActionLabel(id));
            checkLength(getActionHint(id));
        }
        for (int32_t id = 0; id < kZBTextIdCount; ++id)
            checkLength(getLanguageText(id));
    }
    return 0;
}
