// Refreshes the made parts of the controller scripting guide: the action and value lists from the
// program's tables and the copies of the example scripts from their files.
//
//   scriptguide <guide.md>            rewrites the guide in place (examples from examples/ beside it)
//   scriptguide --check <guide.md>    changes nothing; exits 1 when the guide is out of date

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/scriptguide/ScriptGuide.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: scriptguide [--check] <guide.md>\n");
    return 2;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (argc != (check ? 3 : 2))
        return usage();
    const std::string path = argv[argc - 1];
    std::ifstream input(path, std::ios::binary);
    if (!input) {
        std::fprintf(stderr, "scriptguide: cannot read %s\n", path.c_str());
        return 2;
    }
    std::ostringstream guide;
    guide << input.rdbuf();
    input.close();

    std::string refreshed, error;
    if (!refreshScriptingGuide(guide.str(), folderOf(path) + "/examples", refreshed, error)) {
        std::fprintf(stderr, "scriptguide: %s: %s\n", path.c_str(), error.c_str());
        return 2;
    }
    if (refreshed == guide.str())
        return 0;
    if (check) {
        std::fprintf(stderr, "scriptguide: %s is out of date\n", path.c_str());
        return 1;
    }
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output << refreshed;
    if (!output) {
        std::fprintf(stderr, "scriptguide: cannot write %s\n", path.c_str());
        return 2;
    }
    std::printf("scriptguide: %s refreshed\n", path.c_str());
    return 0;
}
