/*
 * Gives the engine tests nodes that log into one shared list, so the order of events across
 * different nodes is kept as well as the order within each. A test steers a node's answers through
 * its public fields (handles, focusable, acceptsDrop) and can act in the middle of an event
 * through hook. pointer() feeds the skin, and kindsOf() and sequence() read the log.
 */
#pragma once

// Nodes that record what the skin engine sends them, and a fixture with a 1920 × 1080 root.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/ZBSkin.h"
#include "tests/gui/RecordingRender.h"
#include "tests/gui/SkinTestSupport.h"

class EventNode;

struct NodeEvent {
    // Not owned. sequence() reads the label through it, so a node must stay alive while its events
    // are still to be printed.
    const EventNode* node;
    int32_t kind;
    float x, y;
    int32_t pointer;
    int32_t value;
    int32_t keyCode;
};

class EventNode : public ZBDrawNode {
public:
    EventNode(ZBSkin* skin, std::string nodeLabel, std::vector<NodeEvent>* sharedLog)
        : ZBDrawNode(skin, nullptr, 1.0f, -1, -1, -1), label(std::move(nodeLabel)), log(sharedLog)
    {
        // Hit testing passes over hidden and disabled nodes, so both have to be on.
        visible = 1;
        enabled = 1;
    }

    bool onEvent(int32_t kind, int32_t value, float px, float py, int32_t pointer, int32_t keyCode, int32_t,
                 int32_t, int32_t, int32_t, int16_t, int32_t) override
    {
        // Logged before the hook runs, so events set off by the hook come after the one that
        // caused them.
        log->push_back({this, kind, px, py, pointer, value, keyCode});
        if (hook)
            hook(kind);
        return handles;
    }
    bool acceptsFocus() override { return focusable; }
    bool onDrop(ZBDropPayload, float px, float py, bool query) override
    {
        drops.push_back({query, px, py});
        return acceptsDrop;
    }
    void draw(float timeStep, ZBRenderContext* renderContext, float originX, float originY) override
    {
        // Recorded before the base class draws, so a node's entry precedes whatever that call
        // records. With another kind of context nothing is noted.
        if (auto* recording = dynamic_cast<RecordingRenderContext*>(renderContext))
            recording->record("drawNode", nullptr, {originX, originY});
        ZBDrawNode::draw(timeStep, renderContext, originX, originY);
    }

    struct Drop {
        bool query;
        float x, y;
    };
    std::string label;
    std::vector<NodeEvent>* log;
    std::function<void(int32_t kind)> hook;
    bool handles = false;
    bool focusable = false;
    bool acceptsDrop = false;
    std::vector<Drop> drops;
};

// A hint that records its drawing too.
class DrawRecordingHint : public RecordingHint {
public:
    using RecordingHint::RecordingHint;
    void draw(float, ZBRenderContext* renderContext, float originX, float originY) override
    {
        if (auto* recording = dynamic_cast<RecordingRenderContext*>(renderContext))
            recording->record("drawHint", nullptr, {originX, originY});
    }
};

class SkinEngineFixture : public testing::Test {
protected:
    SkinEngineFixture()
    {
        // Set before the skin exists, so that the hint it makes is the recording kind.
        ZBNodeMakers::setHintMaker([](const ZBNodeMakeArgs& args) { return std::make_unique<DrawRecordingHint>(args); });
        skin = std::make_unique<ZBSkin>(&window);
        root = skin->getRoot();
        root->visible = 1;
        root->enabled = 1;
        root->width = 1920;
        root->height = 1080;
    }
    ~SkinEngineFixture() override
    {
        skin.reset();   // before the nodes, which it may still send leave events to
    }

    EventNode* add(const std::string& label, float x, float y, float w, float h, int32_t zorder = 0,
                   ZBDrawNode* parent = nullptr)
    {
        auto node = std::make_unique<EventNode>(skin.get(), label, &events);
        node->x = x;
        node->y = y;
        node->width = w;
        node->height = h;
        node->zorder = zorder;
        ZBDrawNode* into = parent ? parent : root;
        node->setParent(into);
        // zorder is set above because the sort places the child by it.
        into->sortChildren();
        // Moves the owner, not the node, so the returned pointer stays valid while nodes grows.
        nodes.push_back(std::move(node));
        return nodes.back().get();
    }

    void pointer(int32_t kind, float x, float y, int32_t button = 0, bool captured = false)
    {
        skin->processPointerEvent(kind, x, y, button, captured, 0.0f, 0);
    }

    // The kinds node received, in order.
    std::vector<int32_t> kindsOf(const EventNode* node) const
    {
        std::vector<int32_t> kinds;
        for (const NodeEvent& event : events)
            if (event.node == node)
                kinds.push_back(event.kind);
        return kinds;
    }
    // "label:kind" of every event, in order.
    std::vector<std::string> sequence() const
    {
        std::vector<std::string> all;
        for (const NodeEvent& event : events)
            all.push_back(event.node->label + ":" + std::to_string(event.kind));
        return all;
    }

    RecordingMakers makers;
    std::vector<NodeEvent> events;
    std::vector<std::unique_ptr<EventNode>> nodes;
    // Declared before skin because skin is given its address and must be destroyed first.
    FakeSkinWindow window;
    std::unique_ptr<ZBSkin> skin;
    ZBDrawNode* root = nullptr;
};
