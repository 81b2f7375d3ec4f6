/*
 * Makes pages through a function looked up by name in a shared module, so the program needs no
 * link to that module.
 */
#include "integrations/runtime/ZBWebPage.h"

#include "platform/ZBSharedModule.h"

namespace {

const char* const kWebModule = "libnorvik_webview.so";

std::string& webModuleFile()
{
    // Returned by reference, so that setWebModuleForTesting changes the name the next makeWebPage
    // looks up.
    static std::string file = kWebModule;
    return file;
}

}  // namespace

std::unique_ptr<ZBWebPage> makeWebPage(const ZBWebPageSetup& setup, std::string* why)
{
    void* symbol = platform::findSharedModuleSymbol(webModuleFile(), "norvik_make_web_page", why);
    if (!symbol)
        return nullptr;
    // The pointer type follows the header's declaration; the name in the lookup above is plain
    // text and must be kept equal to it by hand.
    auto* make = reinterpret_cast<decltype(&norvik_make_web_page)>(symbol);
    return std::unique_ptr<ZBWebPage>(make(setup, why));
}

void setWebModuleForTesting(const char* fileName)
{
    webModuleFile() = fileName ? fileName : kWebModule;
}
