#pragma once

#include <string>

#include "controllers/ZBJavaScriptV8Host.h"

// The V8 engine lives in a module of its own (libnorvik_v8.so) that is loaded when the first
// engine is made, so a program binds libnode, one of its largest libraries, only once it runs a
// script. A loaded module stays for the life of the process: V8 cannot be shut down and started
// again.
class ZBJavaScriptV8Module {
public:
    // Loads the module at path and finds its factory; when either fails, logs the loader's reason
    // once. Any thread.
    explicit ZBJavaScriptV8Module(const std::string& path);
    ZBJavaScriptV8Module(const ZBJavaScriptV8Module&) = delete;
    ZBJavaScriptV8Module& operator=(const ZBJavaScriptV8Module&) = delete;

    // The module every createJavaScriptEngine call uses, loaded by the first one. Any thread.
    static ZBJavaScriptV8Module& shared();
    // A program of the build tree loads the module built with it; an installed program the one
    // installed under its prefix.
    static std::string defaultPath();

    bool isLoaded() const { return factory != nullptr; }
    // An engine over text; without the module, one whose isOk is false and whose calls all fail
    // with the caller's defaults. Any thread.
    ZBJavaScript* createEngine(const char* text) const;
    // The shared heap's use; false without the module or before its first engine. Any thread.
    bool heapUsage(ZBJavaScriptV8HeapUsage& usage) const;

private:
    decltype(&norvikCreateV8Engine) factory = nullptr;
    decltype(&norvikV8HeapUsage) heapUsageFunction = nullptr;
};
