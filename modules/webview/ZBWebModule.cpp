// The web module's entry point (integrations/runtime/ZBWebPage.h).

#include "integrations/runtime/ZBWebPage.h"
#include "modules/webview/ZBWebModuleLog.h"
#include "modules/webview/ZBWxWebPage.h"

// C linkage and default visibility let the function be found by its plain name. The log is set
// first, so make can already use it.
extern "C" __attribute__((visibility("default"))) ZBWebPage* norvik_make_web_page(const ZBWebPageSetup& setup,
                                                                                 std::string* why)
{
    setWebModuleLog(setup.log);
    return ZBWxWebPage::make(setup, why);
}
