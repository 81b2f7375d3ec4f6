#pragma once

// A headless window with track list nodes on its skin, a recording render context and a library
// generated in code, for the track list tests and benchmark.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBAttributeMap.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBTextUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "database/KeyNotation.h"
#include "gui/ZBHeadlessMainWindow.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "gui_nodes/ZBPlaylistServices.h"
#include "tests/gui/RecordingRender.h"
#include "tests/support/HeadlessWindow.h"

inline ZBRowColour colourOf(const char* text)
{
    ZBRowColour colour{};
    parseColour(text, colour.data());
    return colour;
}

// Records what a row painter draws. Texts measure half their size per character.
class RecordingRowPen : public ZBPlaylistRowPen {
public:
    struct Text {
        std::string text;
        ZBRowColour colour;
        float x, y, size;
        int style, alignment, boxWidth, boxHeight;
    };

    void fillBox(const ZBRowColour& fill, const ZBRowColour&, float, float, float, float, bool) override
    {
        fills.push_back(fill);
    }
    void drawRectangle(const ZBRowColour& line, float, float, float, float) override { outlines.push_back(line); }
    void drawLine(const ZBRowColour& line, float x1, float, float, float) override { lines.push_back({x1, line}); }
    void drawText(const ZBRowColour& colour, float x, float y, const ZBString& text, const ZBString&, float size,
                  int style, int alignment, int boxWidth, int boxHeight) override
    {
        texts.push_back({text.toStdString(), colour, x, y, size, style, alignment, boxWidth, boxHeight});
    }
    void measureText(const ZBString& text, const ZBString&, float size, int, float& width, float& height) override
    {
        width = text.isEmpty() ? 0.0f : 0.5f * size * float(text.length()) + 1.0f;
        height = size + 1.0f;
    }

    // The drawn text at an alignment (the row's corners each have their own); null when none.
    const Text* at(int alignment, size_t skip = 0) const
    {
        for (const Text& text : texts)
            if (text.alignment == alignment && skip-- == 0)
                return &text;
        return nullptr;
    }

    std::vector<ZBRowColour> fills;
    std::vector<ZBRowColour> outlines;
    std::vector<std::pair<float, ZBRowColour>> lines;   // x of each vertical line, and its colour
    std::vector<Text> texts;
};

class PlaylistFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setKeyNotation(1, false);
        ZBList::clearAllFilters(true);
        ZBDatabase::getInstance()->removeAllTracks();
        setDialogHandler(&answers);
        resetPlaylistServices();
        window = makeHeadlessWindow("lists");
        skin = window->getSkin();
        // Every press comes a second after the one before: taps never pair into double clicks.
        skin->setClock([this] { return clockTicks += ZBSkin::clockFrequency; });
        root = skin->getRoot();
        root->visible = 1;
        root->enabled = 1;
        root->width = 1280;
        root->height = 720;
        context = makeRecordingContext();
    }

    void TearDown() override
    {
        // Menus hold command numbers of the window: they go before it.
        for (const auto& node : nodes)
            node->dropMenus();
        window.reset();   // the skin first: it may still send leave events to the nodes
        nodes.clear();
        for (ZBList* list : lists) {
            ZBList::unregister(list);
            delete list;
        }
        lists.clear();
        setDialogHandler(nullptr);
        resetPlaylistServices();
        ZBDatabase::getInstance()->removeAllTracks();
    }

    // A list node on the skin at (x, y), read from the attributes and sized.
    ZBNodePlaylist* addNode(float x, float y, float w, float h, const ZBAttributeMap& attributes = ZBAttributeMap())
    {
        auto node = std::make_unique<ZBNodePlaylist>(skin, nullptr, 1.0f, -1, -1);
        node->readAttributes(&attributes);
        node->x = x;
        node->y = y;
        node->visible = 1;
        node->enabled = 1;
        node->setParent(root);
        root->sortChildren();
        node->setMinimumSize(w, h);
        nodes.push_back(std::move(node));
        return nodes.back().get();
    }

    ZBList* makeList(int type = 210)
    {
        lists.push_back(ZBList::create(ZBString("list"), false, type, 0));
        return lists.back();
    }

    void deleteList(ZBList* list)
    {
        std::erase(lists, list);
        ZBList::unregister(list);
        delete list;
    }

    static int addTrack(const std::string& artist, const std::string& title,
                        const std::function<void(TZBDatabaseTrack&)>& more = nullptr)
    {
        static int fileNumber = 0;
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString("/music/track" + std::to_string(++fileNumber) + ".mp3");
        record.tags[TAG_ARTIST] = ZBString(artist);
        record.tags[TAG_TITLE] = ZBString(title);
        record.mediatype = 0;
        if (more)
            more(record);
        return ZBDatabase::getInstance()->addTrack(&record);
    }

    // count entries of distinct tracks "Artist n" / "Title n"; the ids in row order.
    static std::vector<int> fill(ZBList* list, int count)
    {
        std::vector<int> ids;
        for (int n = 0; n < count; ++n) {
            ids.push_back(addTrack("Artist " + std::to_string(n), "Title " + std::to_string(n)));
            list->insertItem(ZBListItem(ids.back()), -1, false, true);
        }
        return ids;
    }

    static std::vector<int> idsOf(ZBList* list)
    {
        std::vector<int> ids;
        for (const ZBListItem& item : list->getItems())
            ids.push_back(item.id);
        return ids;
    }

    // One frame of every node, under the skin lock as the render thread draws.
    void frame()
    {
        ZBSkin::LockGuard guard(*skin);
        for (const auto& node : nodes)
            node->draw(1.0f / 30.0f, context.get(), node->x, node->y);
    }

    void pointer(int32_t kind, float x, float y, int32_t button = 0, bool captured = true, int32_t modifiers = 0)
    {
        skin->processPointerEvent(kind, x, y, button, captured, 0.0f, modifiers);
    }

    ZBDialogAnswerProvider answers;
    int64_t clockTicks = 0;
    std::unique_ptr<ZBHeadlessMainWindow> window;
    ZBSkin* skin = nullptr;
    ZBDrawNode* root = nullptr;
    std::shared_ptr<RecordingRenderContext> context;
    std::vector<std::unique_ptr<ZBNodePlaylist>> nodes;
    std::vector<ZBList*> lists;
};
