/*
 * Gives a shader layer test a data folder of its own and a record of the layer's events. While a
 * ShaderFolder lives, XDG_DATA_HOME points to its temporary folder, and the files written through
 * it go to the shaders folder looked up under that setting. The variable belongs to the whole
 * process, so overlapping objects must be destroyed in reverse order of creation. Events gathers
 * what its listener is called with until drain() hands it over.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ZBAppFolders.h"
#include "common/ZBDispatchQueueSimple.h"
#include "opengl_directx/ZBOverlayGraphicsShaderLayer.h"
#include "tests/common/TempFolder.h"

namespace shadertest {

// A data folder of its own for one test (XDG_DATA_HOME), with its shaders folder made.
class ShaderFolder {
public:
    ShaderFolder()
    {
        // The value is copied before setenv(), which may invalidate the pointer from getenv();
        // hadOld keeps an unset variable apart from an empty one.
        const char* old = std::getenv("XDG_DATA_HOME");
        hadOld = old != nullptr;
        oldValue = old ? old : "";
        setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
        resetAppDataFoldersForTesting();
        std::filesystem::create_directories(shadersPath());
    }
    ~ShaderFolder()
    {
        if (hadOld)
            setenv("XDG_DATA_HOME", oldValue.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        resetAppDataFoldersForTesting();
    }
    ShaderFolder(const ShaderFolder&) = delete;
    ShaderFolder& operator=(const ShaderFolder&) = delete;

    std::string shadersPath() const
    {
        std::string path = getShadersFolder().toStdString();
        if (!path.empty() && path.back() != '/')
            path += '/';
        return path;
    }
    std::string listPath() const { return shadersPath() + "shaders.xml"; }
    std::string write(const std::string& name, const std::string& content) const
    {
        const std::string path = shadersPath() + name;
        // The temporary stream is closed at the end of this statement, before the path is
        // returned; an existing file of that name is overwritten.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    // A list file of these entries (name, identifier, file name) and that selection.
    void writeList(const std::vector<ZBShaderEntry>& entries, int32_t current) const
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<shaders version=\"1\" "
                           "currentShader=\"" + std::to_string(current) + "\">\n";
        for (const ZBShaderEntry& entry : entries)
            text += "<shader shaderID=\"" + entry.shaderID.toStdString() + "\" name=\"" + entry.name.toStdString() +
                    "\" filename=\"" + entry.filename.toStdString() + "\" />\n";
        write("shaders.xml", text + "</shaders>\n");
    }
    std::string read(const std::string& name) const { return TempFolder::read(shadersPath() + name); }

private:
    TempFolder folder;
    bool hadOld = false;
    std::string oldValue;
};

// The listener's calls, delivered on the test's own queue.
struct Events {
    ZBOverlayGraphicsShaderLayer::Listener listener()
    {
        // Captures this, so the Events object must stay in place for as long as the listener can
        // be called.
        return [this](int32_t event) {
            seen.push_back(event);
            return true;
        };
    }
    // Runs the queued calls and answers the events they carried, oldest first.
    std::vector<int32_t> drain()
    {
        // Run first, so that the queued calls land in seen; the swap then leaves it empty for the
        // next drain.
        queue.runPending();
        std::vector<int32_t> events;
        events.swap(seen);
        return events;
    }
    ZBDispatchQueueSimple queue{"events", false};
    std::vector<int32_t> seen;
};

}  // namespace shadertest
