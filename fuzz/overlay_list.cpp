// Overlay list: the bytes as the user's overlay list to ZBOverlayList::loadFromXml. A refused file
// changes nothing; a loaded one has no more entries than the file has elements and one row each
// in the editor, and its list written out (toXml, the bytes the save writes) loads back with as
// many entries and, once written, writes out again byte for byte.

#include <algorithm>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "opengl_directx/ZBOverlayList.h"

namespace {

class CountedRows : public ZBOverlayListRows {
public:
    void appendRow(const ZBString&, bool) override { ++rows; }
    int rows = 0;
};

void writeText(const std::string& path, const std::string& text)
{
    fuzzsupport::writeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLogs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = fuzzsupport::scratchPath("overlays.xml");
    const std::string written = fuzzsupport::scratchPath("written.xml");
    const ZBString base(fuzzsupport::scratchFolder() + "/");
    fuzzsupport::writeFile(input, data, size);

    ZBOverlayList list;
    list.addNewItem(true, -1);
    const std::string before = list.toXml();
    // A file the user picked by hand: a refused one stays where it is.
    if (!list.loadFromXml(ZBString(input), base, false)) {
        FUZZ_CHECK(list.toXml() == before && list.getLoadCount() == 0, "a refused file changed the list");
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(data);
    FUZZ_CHECK(size_t(list.getCount()) <= size_t(std::count(text, text + size, '<')),
               "more entries than elements");
    CountedRows rows;
    list.fillListBox(&rows);
    FUZZ_CHECK(rows.rows == list.getCount(), "not one row per entry");

    const std::string first = list.toXml();
    writeText(written, first);
    ZBOverlayList reloaded;
    FUZZ_CHECK(reloaded.loadFromXml(ZBString(written), base, false), "a written list does not load");
    FUZZ_CHECK(reloaded.getCount() == list.getCount(), "entries lost on the way");
    const std::string second = reloaded.toXml();
    writeText(written, second);
    FUZZ_CHECK(reloaded.loadFromXml(ZBString(written), base, false) && reloaded.toXml() == second,
               "a list written out twice differs");
    return 0;
}
