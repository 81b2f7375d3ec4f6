#pragma once

#include <string>

// Our own shared modules (libnorvik_<name>.so): the parts of the program that pull in large
// libraries, loaded only when first needed so that the program starts without them. A module
// links no project library; the program reaches it through one C function.
namespace platform {

// The folder the modules are looked for in: the build folder when the running program lives in
// it, otherwise the installed module folder (<libdir>/norvikdecks).
std::string sharedModuleFolder();

// The address of the C function symbol of the module at path, which is loaded on the first call
// (RTLD_NOW | RTLD_LOCAL) and never unloaded. Null when the module or the symbol is missing, with
// the reason in *why. Any thread; a module that failed to load is not looked for again.
void* findModuleSymbol(const std::string& path, const char* symbol, std::string* why);

// The same for the module fileName ("libnorvik_webview.so") of sharedModuleFolder().
void* findSharedModuleSymbol(const std::string& fileName, const char* symbol, std::string* why);

}  // namespace platform
