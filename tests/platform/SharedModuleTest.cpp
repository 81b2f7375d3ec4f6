#include <limits.h>
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/ZBSharedModule.h"

namespace {

// The test programs live in the build folder, where the modules are built.
std::string programFolder()
{
    char path[PATH_MAX];
    if (!realpath("/proc/self/exe", path))
        return "";
    const std::string program = path;
    return program.substr(0, program.rfind('/'));
}

TEST(SharedModule, AProgramOfTheBuildTreeLooksInTheBuildFolder)
{
    EXPECT_EQ(platform::sharedModuleFolder(), programFolder());
}

TEST(SharedModule, AMissingModuleOrSymbolGivesNullAndSaysWhy)
{
    struct Case {
        const char* module;
        const char* symbol;
        bool found;
        const char* why;   // a part of the reason when not found
    };
    const Case cases[] = {
        {"libnorvik_webview.so", "norvik_make_web_page", true, ""},
        {"libnorvik_webview.so", "norvik_no_such_entry", false, "libnorvik_webview.so has no norvik_no_such_entry"},
        {"libnorvik_no_such_module.so", "norvik_make_web_page", false, "libnorvik_no_such_module.so"},
        // Asked again: the same answer, from the first attempt.
        {"libnorvik_no_such_module.so", "norvik_make_web_page", false, "libnorvik_no_such_module.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + c.symbol);
        std::string why;
        void* address = platform::findSharedModuleSymbol(c.module, c.symbol, &why);
        EXPECT_EQ(address != nullptr, c.found) << why;
        if (c.found)
            EXPECT_EQ(address, platform::findSharedModuleSymbol(c.module, c.symbol, &why));
        else
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

}  // namespace
