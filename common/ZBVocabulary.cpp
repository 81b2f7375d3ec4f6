#include "common/ZBVocabulary.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

struct ZBActionRow {
    const char* name;
    int32_t controlType;
    int32_t label;
    int32_t global;
};

#include "common/ZBVocabularyData.inc"

// Name lookups must stay well under a microsecond (scripts resolve names while running), so each
// table gets a sorted index built once. Names are unique, so the result is the same as a scan
// from the start.
struct NameIndex {
    std::vector<std::pair<std::string_view, int32_t>> entries;

    template <typename NameOf>
    NameIndex(int32_t count, NameOf nameOf)
    {
        entries.reserve(count);
        for (int32_t id = 0; id < count; ++id) {
            if (const char* name = nameOf(id))
                entries.emplace_back(name, id);
        }
        std::sort(entries.begin(), entries.end());
    }

    int32_t find(const char* name, int32_t notFound) const
    {
        std::string_view key(name);
        auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const auto& entry, std::string_view k) { return entry.first < k; });
        return (it != entries.end() && it->first == key) ? it->second : notFound;
    }
};

const NameIndex& actionIndex()
{
    static const NameIndex index(kZBActionCount, [](int32_t id) { return kActionRows[id].name; });
    return index;
}

const NameIndex& textIndex()
{
    static const NameIndex index(kZBTextIdCount, [](int32_t id) { return kTextNames[id]; });
    return index;
}

const NameIndex& scalableIndex()
{
    static const NameIndex index(static_cast<int32_t>(std::size(kScalableSkinAttributes)),
                                 [](int32_t id) { return kScalableSkinAttributes[id]; });
    return index;
}

} // namespace

int32_t getActionId(const char* name)
{
    return name ? actionIndex().find(name, kZBActionNone) : kZBActionNone;
}

const char* getActionName(int32_t id)
{
    const char* name = kActionRows[id].name;
    return name ? name : "";
}

int32_t getActionControlType(int32_t id) { return kActionRows[id].controlType; }
int32_t getActionLabelFlag(int32_t id) { return kActionRows[id].label; }
int32_t getActionFlag(int32_t id) { return kActionRows[id].global; }

int32_t getControlTypeByKey(const char* key)
{
    if (!key)
        return ZBControlNone;
    for (int32_t type = 0; type < kZBControlTypeCount; ++type) {
        if (std::strcmp(kControlTypeKeys[type], key) == 0)
            return type;
    }
    return ZBControlNone;
}

int32_t getTextId(const char* name)
{
    return name ? textIndex().find(name, -1) : -1;
}

bool isScalableSkinAttribute(const char* name)
{
    return name && scalableIndex().find(name, -1) >= 0;
}
