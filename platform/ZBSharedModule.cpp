/*
 * Resolves C functions in libraries opened at run time. A file name is joined to the module
 * folder, the resulting path is looked up in a process-wide table of opened modules, and the
 * symbol is then searched for in that module's handle. The table is keyed by the exact path string
 * and keeps failures too, so a path is opened at most once.
 */
#include "platform/ZBSharedModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <map>
#include <mutex>

namespace platform {

namespace {

struct LoadedModule {
    void* handle = nullptr;
    std::string why;   // when handle is null
};

std::string realPath(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) ? std::string(resolved) : std::string();
}

const LoadedModule& loadedModule(const std::string& path)
{
    static std::mutex lock;
    static std::map<std::string, LoadedModule> modules;
    // Held during dlopen too, so a second thread asking for the same path waits for the finished
    // entry.
    std::lock_guard guard(lock);
    auto [entry, isNew] = modules.try_emplace(path);
    if (isNew) {
        entry->second.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!entry->second.handle) {
            const char* error = dlerror();
            entry->second.why = error ? error : path + ": cannot be loaded";
        }
    }
    // The reference outlives the lock: map entries do not move, and an entry is not changed after
    // its first call.
    return entry->second;
}

}  // namespace

std::string sharedModuleFolder()
{
    // Programs of a build tree sit in the build folder or one of its subfolders.
    const std::string buildFolder = realPath(NORVIK_BUILD_DIR);
    const std::string program = realPath("/proc/self/exe");
    // The added slash keeps /work/build2/app from matching the build folder /work/build.
    if (!buildFolder.empty() && program.rfind(buildFolder + "/", 0) == 0)
        return buildFolder;
    return NORVIK_INSTALL_MODULE_DIR;
}

void* findModuleSymbol(const std::string& path, const char* symbol, std::string* why)
{
    const LoadedModule& module = loadedModule(path);
    if (!module.handle) {
        *why = module.why;
        return nullptr;
    }
    void* address = dlsym(module.handle, symbol);
    if (!address) {
        const char* error = dlerror();
        *why = path + " has no " + symbol + (error ? std::string(" (") + error + ")" : std::string());
    }
    return address;
}

void* findSharedModuleSymbol(const std::string& fileName, const char* symbol, std::string* why)
{
    return findModuleSymbol(sharedModuleFolder() + "/" + fileName, symbol, why);
}

}  // namespace platform
