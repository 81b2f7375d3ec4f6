#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/ZBPreferences.h"
#include "tests/common/TempFolder.h"

// A process settings store in a folder of its own for tests that run scripts. The script engines
// read their call budget from it when they are made; the product's 50 ms is too tight for a first
// compile on a loaded test machine, so the store starts with a generous budget, and a test of the
// watchdog itself sets the one it measures.
class ScriptSettings {
public:
    static constexpr int32_t kGenerousBudgetMs = 10000;

    ScriptSettings()
    {
        const char* old = std::getenv("XDG_DATA_HOME");
        hadOld = old != nullptr;
        oldValue = old ? old : "";
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        loadPreferences();
        setBudget(kGenerousBudgetMs);
    }
    ~ScriptSettings()
    {
        deletePreferences();
        if (hadOld)
            setenv("XDG_DATA_HOME", oldValue.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }
    ScriptSettings(const ScriptSettings&) = delete;
    ScriptSettings& operator=(const ScriptSettings&) = delete;

    void setBudget(int32_t ms) { getPreferences()->setInt("ScriptCallBudgetMs", ms, false, ZBPreferences::Program); }

private:
    TempFolder folder;
    bool hadOld = false;
    std::string oldValue;
};
