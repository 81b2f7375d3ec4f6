/*
 * Builds markdown from the controller action table, the controller value table and the example
 * scripts, and puts it into the guide between marker lines. refreshScriptingGuide copies the guide
 * line by line; where beginKey finds a marker, makeBlock chooses the source by the key, and the
 * old text up to the matching end marker is dropped. Nothing is kept between calls, so a guide
 * that is up to date comes out unchanged, which is what a comparison of old and new text relies
 * on.
 */
#include "tools/scriptguide/ScriptGuide.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "common/ZBVocabulary.h"
#include "controllers/ZBControllerAction.h"
#include "controllers/ZBControllerValue.h"

namespace {

// A begin marker is this start, the key and kBeginEnd. The end marker shares the start, so a
// change here applies to both.
constexpr const char* kMarkerStart = "<!-- ";
constexpr const char* kBeginEnd = ":begin -->";
constexpr const char* kExamplePrefix = "example:";

std::string code(const std::string& name)
{
    return "`" + name + "`";
}

// What a call of the action needs after its name.
std::string actionValues(const ZBControllerAction& row)
{
    std::string values;
    // A per-deck action with minParams 2 shows "deck, value"; with 1 it shows "deck[, value]", the
    // brackets marking the part that may be left out.
    if (row.global)
        values = "value";
    else
        values = row.minParams >= 2 ? "deck, value" : "deck[, value]";
    // -1 means there is no default to mention. A defaultValue of 0 adds "; a value left out is 0".
    if (row.defaultValue != -1)
        values += "; a value left out is " + std::to_string(row.defaultValue);
    return values;
}

// position is the row's index in the whole action table, because the handler is looked up by it. A
// row with a handler is described by that alone, whatever its kind.
std::string actionEffect(const ZBControllerAction& row, int32_t position)
{
    if (getControllerActionHandlerName(position))
        return "its own function (see above)";
    const std::string control = code(getActionName(row.actionId));
    switch (row.kind) {
    case 1: return "presses " + control;
    case 3: return "switches " + control + " on (value not 0) or off";
    case 4: return "moves " + control;
    default: return "drives " + control;
    }
}

std::string actionTable(bool global)
{
    int32_t count = 0;
    const ZBControllerAction* rows = getControllerActions(&count);
    std::string table = "| action | values after the name | what it does |\n|---|---|---|\n";
    // k counts the skipped rows too, since actionEffect needs the index in the full table.
    for (int32_t k = 0; k < count; ++k)
        if (rows[k].global == global)
            table += "| " + code(rows[k].name) + " | " + actionValues(rows[k]) + " | " + actionEffect(rows[k], k) +
                     " |\n";
    return table;
}

// The names of the table, each once (a per-deck name has an entry for every deck), in table order.
std::string valueNames(bool global, bool events, int32_t& listed)
{
    const ZBControllerValue* table = getControllerValueTable();
    std::vector<std::string> names;
    for (int32_t k = 0; k < getControllerValueCount(); ++k) {
        const ZBControllerValue& entry = table[k];
        // With events set, global is ignored and the one-shot entries of both sorts are taken.
        // Those entries also appear in the per-deck or global list, which does not look at
        // oneShot.
        const bool wanted = events ? entry.oneShot : (entry.deck < 0) == global;
        // Only the last name taken is compared, so the entries of one name must stand together in
        // the table; otherwise it would be listed and counted again.
        if (wanted && (names.empty() || names.back() != entry.name))
            names.push_back(entry.name);
    }
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + code(name);
    listed = int32_t(names.size());
    return text;
}

std::string readFile(const std::string& path, bool& ok)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    // Copying through the buffer leaves the stream's own state alone, so this reports whether the
    // file opened. An empty file counts as read.
    ok = bool(stream);
    return text.str();
}

// An example named by a marker: a plain file name in the examples folder.
bool isPlainFileName(const std::string& name)
{
    // A name such as "sub/a.js" or ".." is refused, which keeps the path in the examples folder;
    // makeBlock then reports it as unreadable.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

// The text between the markers of key; false with error when key names nothing we make.
bool makeBlock(const std::string& key, const std::string& examplesFolder, std::string& block, std::string& error)
{
    if (key == "actions") {
        block = scriptActionList();
        return true;
    }
    if (key == "values") {
        block = scriptValueList();
        return true;
    }
    // Searching backwards from position 0 tests for the prefix: "example:play.js" gives the file
    // "play.js".
    if (key.rfind(kExamplePrefix, 0) == 0) {
        const std::string file = key.substr(std::char_traits<char>::length(kExamplePrefix));
        bool read = false;
        std::string text = isPlainFileName(file) ? readFile(examplesFolder + "/" + file, read) : std::string();
        if (!read) {
            error = "cannot read the example '" + file + "' in " + examplesFolder;
            return false;
        }
        // The closing fence must start on a line of its own, so a missing last line break is
        // added.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        block = "```js\n" + text + "```\n";
        return true;
    }
    error = "unknown block '" + key + "'";
    return false;
}

// The key of a begin marker line ("actions" for "<!-- actions:begin -->"); empty for other lines.
std::string beginKey(const std::string& line)
{
    const std::string start = kMarkerStart, end = kBeginEnd;
    // The length test asks for a key of at least one character and keeps start and end from
    // overlapping. "<!-- actions:begin -->" has 22 characters, of which 5 and 10 are the marker
    // parts, leaving 7 for the key.
    if (line.size() <= start.size() + end.size() || line.compare(0, start.size(), start) != 0 ||
        line.compare(line.size() - end.size(), end.size(), end) != 0)
        return {};
    return line.substr(start.size(), line.size() - start.size() - end.size());
}

}  // namespace

std::string scriptActionList()
{
    return "Global actions:\n\n" + actionTable(true) + "\nPer-deck actions:\n\n" + actionTable(false);
}

std::string scriptValueList()
{
    int32_t perDeck = 0, global = 0, events = 0;
    // The three lists are made before the text is put together, because each call also fills in
    // its count.
    const std::string deckNames = valueNames(false, false, perDeck);
    const std::string globalNames = valueNames(true, false, global);
    const std::string eventNames = valueNames(false, true, events);
    return "Per deck (" + std::to_string(perDeck) + " names): " + deckNames + ".\n\nGlobal (" +
           std::to_string(global) + " names): " + globalNames + ".\n\nEvents, sent once and then back to 0: " +
           eventNames + ".\n";
}

bool refreshScriptingGuide(const std::string& guide, const std::string& examplesFolder, std::string& refreshed,
                           std::string& error)
{
    // refreshed must be a different string from guide, as it is emptied before guide is read.
    // After a false return it holds a partly built text that is not to be written out.
    refreshed.clear();
    error.clear();
    std::istringstream lines(guide);
    std::string line;
    while (std::getline(lines, line)) {
        refreshed += line + "\n";
        const std::string key = beginKey(line);
        if (key.empty())
            continue;
        std::string block;
        if (!makeBlock(key, examplesFolder, block, error))
            return false;
        const std::string endMarker = kMarkerStart + key + ":end -->";
        bool closed = false;
        // Testing closed first stops the loop before it reads the line after the end marker. A
        // begin marker of another block met on the way is dropped like the other old text.
        while (!closed && std::getline(lines, line))
            closed = line == endMarker;
        if (!closed) {
            error = "the block '" + key + "' has no end marker";
            return false;
        }
        // The blank lines lie between the markers, so the next refresh replaces them and they do
        // not pile up.
        refreshed += "\n" + block + "\n" + endMarker + "\n";
    }
    // A guide that does not end with a line break keeps it that way.
    if (!guide.empty() && guide.back() != '\n' && !refreshed.empty())
        refreshed.pop_back();
    return true;
}
