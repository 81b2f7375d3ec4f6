#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include <wx/app.h>

#include "common/ZBLayoutKeywords.h"
#include "gui/ZBConstraintLayout.h"
#include "gui/ZBSkin.h"
#include "opengl_directx/ZBRenderWindow.h"
#include "tests/support/ConstraintSkin.h"
#include "tests/tools/ViewerTestSupport.h"
#include "tools/skinviewer/SkinViewer.h"

using namespace constraint_skin;

// The generated 300-node constraint skin in the skin viewer: a real render window whose render
// thread draws the tree while the GUI thread lays it out again for every new window size.
class ConstraintSkinInTheViewer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(viewerDisplayError(), "");
        ASSERT_TRUE(writeConstraintSkin(files));
        // Fixed 1/30 s frame steps and no pacing sleep: frames come as fast as they draw.
        ZBRenderWindow::setFrameClock([step = int64_t(0)]() mutable { return ++step; }, 30);
        ZBRenderWindow::setPacingSleep([](int) {});
        SkinViewer::Options options;
        options.skinFile = files.xml;
        options.log = [](const std::string&) {};
        std::string error;
        viewer = SkinViewer::open(options, error);
        ASSERT_TRUE(viewer) << error;
        window = viewer->getWindow();
        skin = window->getSkin();
        ASSERT_TRUE(pumpUntil([this] { return viewer->getFramesDrawn() > 0; })) << "no frame drawn";
    }

    void TearDown() override
    {
        viewer.reset();
        ZBRenderWindow::setFrameClock({}, 0);
        ZBRenderWindow::setPacingSleep({});
    }

    // As a user dragging the window's edge: the toolkit may report the size at once or leave it
    // to the handler called here. Answers the client width the window got.
    int resize(int width)
    {
        window->SetClientSize(width, 720);
        wxSizeEvent size(window->GetSize());
        window->OnSize(size);
        int clientWidth = 0, clientHeight = 0;
        window->GetClientSize(&clientWidth, &clientHeight);
        return clientWidth;
    }

    // Frames keep coming while the layout changes under them.
    bool drawsOn(int frames)
    {
        const int64_t target = viewer->getFramesDrawn() + frames;
        return pumpUntil([&] { return viewer->getFramesDrawn() >= target; });
    }

    ZBDrawNode* node(const std::string& name) { return skin->findNamedNode(name.c_str(), -2); }

    // Every row fills the width, its children follow each other and the last one ends it; each
    // named node stands where the solver put it. Under the skin lock, as the render thread draws.
    void expectLaidOutAt(int width)
    {
        ZBSkin::LockGuard guard(*skin);
        auto* layout = dynamic_cast<ZBConstraintLayout*>(skin->getLayout());
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(skin->getRoot()->width, width);
        for (int row = 0; row < kRows; ++row) {
            ZBDrawNode* rowNode = node(rowName(row));
            ASSERT_NE(rowNode, nullptr);
            EXPECT_EQ(rowNode->width, width) << rowName(row);
            float edge = 0;
            for (int column = 0; column < kColumns; ++column) {
                ZBDrawNode* cell = node(cellName(row, column));
                ASSERT_NE(cell, nullptr);
                EXPECT_GE(cell->x, edge - 1e-3f) << cellName(row, column);
                EXPECT_NEAR(cell->x, layout->getValue(cell, ZBLayoutAttributeLeading), 1e-3);
                EXPECT_NEAR(cell->width, layout->getValue(cell, ZBLayoutAttributeWidth), 1e-3);
                EXPECT_NEAR(cell->y, layout->getValue(cell, ZBLayoutAttributeTop), 1e-3);
                edge = cell->x + cell->width;
            }
            EXPECT_NEAR(edge, width, 1e-3) << rowName(row);
        }
    }

    ConstraintSkinFiles files;
    std::unique_ptr<SkinViewer> viewer;
    ZBRenderWindow* window = nullptr;
    ZBSkin* skin = nullptr;
};

TEST_F(ConstraintSkinInTheViewer, Resizing1280To1920MovesTheNodesAsSolved)
{
    int width = 0, height = 0;
    window->GetClientSize(&width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
    expectLaidOutAt(1280);
    float looseWidth = 0, lastX = 0;
    {
        ZBSkin::LockGuard guard(*skin);
        looseWidth = node(cellName(0, looseColumn(0)))->width;
        lastX = node(cellName(0, kColumns - 1))->x;
    }

    ASSERT_EQ(resize(1920), 1920);
    ASSERT_TRUE(drawsOn(3));
    expectLaidOutAt(1920);
    ZBSkin::LockGuard guard(*skin);
    // In the plain fill row the child that hugs loosely takes all the new room; the ones after
    // it move right by as much.
    EXPECT_NEAR(node(cellName(0, looseColumn(0)))->width, looseWidth + 640, 1e-3);
    EXPECT_NEAR(node(cellName(0, kColumns - 1))->x, lastX + 640, 1e-3);
}

TEST_F(ConstraintSkinInTheViewer, RelayoutWhileTheRenderThreadDraws)
{
    // The render thread draws the tree while each resize lays it out again on this thread; the
    // skin lock keeps the two apart (the thread sanitizer build runs this too).
    int width = 0;
    for (int step = 0; step < 12; ++step) {
        width = resize(step % 2 == 0 ? 1920 : 1280 + 40 * step);
        ASSERT_TRUE(drawsOn(2)) << "step " << step;
    }
    expectLaidOutAt(width);
}
