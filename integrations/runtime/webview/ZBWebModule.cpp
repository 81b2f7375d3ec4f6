// The web module's entry point (integrations/runtime/ZBWebPage.h).

#include "integrations/runtime/ZBWebPage.h"
#include "integrations/runtime/webview/ZBWebModuleLog.h"
#include "integrations/runtime/webview/ZBWxWebPage.h"

// Installs the log function before making the page, so lines logged during ZBWxWebPage::make
// already reach it; C linkage keeps the exported name findable by its plain text.
extern "C" __attribute__((visibility("default"))) ZBWebPage* norvik_make_web_page(const ZBWebPageSetup& setup,
                                                                                 std::string* why)
{
    setWebModuleLog(setup.log);
    return ZBWxWebPage::make(setup, why);
}
