/*
 * Test code sets the public fields, runs the view, and then reads back what the view asked for.
 * The fields up to pending steer the answers, and those after it collect the calls. Filling
 * heights switches from one shared row height to a height per row, and the row count follows the
 * table. Clearing recordCalls stops only painted, stateWhenPainted and recycled; clicks, swipes
 * and the two counters go on regardless.
 */
#pragma once

// A table-view delegate that answers from a row count with 20-unit rows or a table of heights and
// records every call the view makes, for the table view's tests and benchmark.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/ZBString.h"
#include "gui/ZBDrawContext.h"
#include "gui/ZBTableView.h"
#include "gui/ZBTableViewCell.h"
#include "gui/ZBTableViewDelegate.h"

class FakeRowDelegate : public ZBTableViewDelegate {
public:
    struct Click {
        int32_t row;
        float x, yInRow;
        int32_t button;
    };
    // A picture to hand over at the next requestRowImages.
    struct Picture {
        int32_t row;
        std::string key;
        int32_t width, height;
        bool fourBytes;
    };

    int32_t rowCount(ZBTableView*) override { return heights.empty() ? count : int32_t(heights.size()); }
    bool hasUniformRowHeight(ZBTableView*) override { return heights.empty(); }
    int32_t rowHeight(int32_t row, ZBTableView*) override
    {
        // Counted in both height modes. With a table, row must lie between 0 and heights.size() -
        // 1.
        ++heightCalls;
        return heights.empty() ? uniformHeight : heights[size_t(row)];
    }
    void drawRow(ZBRenderContext*, ZBTableViewCell* cell, ZBTableView*) override
    {
        // Recorded before the picture branch below sets imageState to 1, so stateWhenPainted keeps
        // the state the view handed in. Entry n of one list belongs to entry n of the other.
        if (recordCalls) {
            painted.push_back(cell->row);
            stateWhenPainted.push_back(cell->imageState);
        }
        if (paintPixels) {
            cell->canvas->clearTransparent();
            cell->canvas->setFillColor(float(cell->row % 7) / 7.0f, 0.5f, 0.5f, 1.0f);
            cell->canvas->fillRectangle(0, 0, float(cell->width), float(cell->height));
        }
        if (wantsPictures) {
            cell->imageKey = ZBString(keyOf(cell->row).c_str());
            cell->imageState = 1;
        }
    }
    void rowClicked(int32_t row, float x, float yInRow, int32_t button, ZBTableView*) override
    {
        clicks.push_back({row, x, yInRow, button});
    }
    void rowSwiped(int32_t row, ZBTableView*) override { swipes.push_back(row); }
    void requestRowImages(ZBRenderContext* renderContext, ZBTableView* view) override
    {
        ++imageRequests;
        for (const Picture& picture : pending) {
            // Four or three bytes a pixel with no row padding: 10 by 5 at three bytes gives 150.
            // The buffer starts zeroed, and its ownership moves to the view.
            const size_t bytes = size_t(picture.width) * size_t(picture.height) * (picture.fourBytes ? 4 : 3);
            std::unique_ptr<uint8_t[]> pixels(new uint8_t[bytes]());
            view->setRowImage(renderContext, picture.row, ZBString(picture.key.c_str()), std::move(pixels),
                              picture.width, picture.height, picture.fourBytes);
        }
        // Each picture is handed over once; a later request finds nothing unless the test refills
        // the list.
        pending.clear();
    }
    void cellRecycled(ZBTableViewCell* cell, ZBTableView*) override
    {
        if (recordCalls)
            recycled.push_back(cell->row);
    }

    static std::string keyOf(int32_t row) { return "picture " + std::to_string(row); }

    int32_t count = 0;
    int32_t uniformHeight = 20;
    std::vector<int32_t> heights;   // when not empty: one height per row, and rows differ
    bool paintPixels = true;
    bool wantsPictures = false;
    bool recordCalls = true;
    std::vector<Picture> pending;

    std::vector<int32_t> painted;
    std::vector<int32_t> stateWhenPainted;
    std::vector<int32_t> recycled;
    std::vector<Click> clicks;
    std::vector<int32_t> swipes;
    int32_t imageRequests = 0;
    int64_t heightCalls = 0;
};
