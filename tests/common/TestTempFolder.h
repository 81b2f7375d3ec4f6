#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it at the end
// of the test.
class TestTempFolder {
public:
    TestTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvik-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder = pattern;
    }
    ~TestTempFolder()
    {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    TestTempFolder(const TestTempFolder&) = delete;
    TestTempFolder& operator=(const TestTempFolder&) = delete;

    const std::filesystem::path& path() const { return folder; }
    std::string file(const std::string& name) const { return (folder / name).string(); }

    // Writes text into name (binary, as given) and returns the full path.
    std::string write(const std::string& name, const std::string& text) const
    {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        out << text;
        return file(name);
    }

private:
    std::filesystem::path folder;
};
