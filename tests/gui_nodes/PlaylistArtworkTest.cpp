/*
 * Follows a picture from the request of a playlist row to the cell that shows it. Drawing a frame
 * makes the visible rows ask the cache, runTick() loads what was asked for, and the next frame
 * hands the results to the cells, whose imageState then goes from 1 to 2. The tests compare the
 * cache's counts of loads, cancels and entries with the number of visible cells. A node has to go
 * before the cache it uses, in TearDown() as well as where a test brings a cache of its own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gui_nodes/ZBArtworkCache.h"
#include "gui/ZBTableView.h"
#include "gui/ZBTableViewCell.h"
#include "tests/common/TempFolder.h"
#include "tests/gui_nodes/CoverFixtures.h"
#include "tests/gui_nodes/NodeTestSupport.h"
#include "tests/gui_nodes/PlaylistNodeTestSupport.h"

namespace {

using nodetest::attributesOf;

// With rows of 42, a height of 300 holds seven full rows and 6 units of an eighth.
constexpr float kLeft = 10, kTop = 20, kWidth = 600, kHeight = 300;

// A track list of tagged MP3s with covers, taking its pictures from a cache whose worker the test
// runs by hand.
class PlaylistArtworkTest : public PlaylistFixture {
protected:
    void SetUp() override
    {
        PlaylistFixture::SetUp();
        const CoverFixtures& fixtures = CoverFixtures::get();
        ASSERT_TRUE(CoverFixtures::exists(fixtures.withCover)) << "ffmpeg made no track";
        // The copies share one cover but differ in path, and the path is the image key, so every
        // row needs a load of its own.
        for (int n = 0; n < 100; ++n) {
            files.push_back(folder / ("track" + std::to_string(n) + ".mp3"));
            std::filesystem::copy_file(fixtures.withCover, files.back());
        }
    }

    void TearDown() override
    {
        PlaylistFixture::TearDown();   // the nodes go first: they withdraw their requests
        cache.reset();
    }

    ZBNodePlaylist* coveredList()
    {
        ZBNodePlaylist* node = addNode(kLeft, kTop, kWidth, kHeight, attributesOf({{"linesize", "42"}}));
        node->setArtworkCache(cache.get());
        ZBList* list = makeList();
        for (const std::string& file : files) {
            const int id = addTrack("Artist", "Title", [&](TZBDatabaseTrack& track) {
                track.tags[TAG_FILENAME] = ZBString(file);
            });
            list->insertItem(ZBListItem(id), -1, false, true);
        }
        ZBSkin::LockGuard guard(*skin);
        node->setList(list);
        return node;
    }

    // State 2 is a row that has its picture; state 1 is a row still without one.
    std::set<int32_t> visibleRows(ZBNodePlaylist* node, int32_t state) const
    {
        std::set<int32_t> rows;
        for (const auto& cell : node->getTableView()->getVisibleCells())
            if (cell->imageState == state)
                rows.insert(cell->row);
        return rows;
    }

    // The guard's scope closes before frame(), so the test does not hold this lock while the frame
    // is drawn.
    void scrollTo(ZBNodePlaylist* node, int32_t row)
    {
        {
            ZBSkin::LockGuard guard(*skin);
            node->getTableView()->scrollToRow(row);
        }
        frame();
    }

    TempFolder folder;
    std::vector<std::string> files;
    // A member of this class would be destroyed before the nodes of the base class, which is why
    // TearDown() fixes the order by hand.
    std::unique_ptr<ZBArtworkCache> cache = std::make_unique<ZBArtworkCache>(ZBArtworkCacheSettings{}, false);
};

TEST_F(PlaylistArtworkTest, EveryVisibleRowEndsWithItsPictureWhileScrollingToTheBottom)
{
    ZBNodePlaylist* node = coveredList();
    frame();
    const auto& cells = node->getTableView()->getVisibleCells();
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cache->getLoadRequestCount(), cells.size()) << "one request per visible row";
    EXPECT_TRUE(visibleRows(node, 2).empty());

    // Steps of 5 are shorter than the rows in view, so neighbouring positions share rows that
    // already have their picture.
    for (int32_t row = 0; row < 100; row += 5) {
        SCOPED_TRACE(row);
        scrollTo(node, row);
        cache->runTick();
        frame();
        EXPECT_TRUE(visibleRows(node, 1).empty()) << "every requested picture arrived";
        EXPECT_EQ(visibleRows(node, 2).size(), cells.size());
        for (const auto& cell : cells) {
            // The covers look alike, so the key is what reveals a picture that landed on the wrong
            // row.
            EXPECT_EQ(cell->imageKey.toStdString(), files[size_t(cell->row)]);
            EXPECT_EQ(cell->imagePixelWidth, node->pictureSide());
            ASSERT_NE(cell->imageTexture, nullptr);
            EXPECT_EQ(cell->imageTexture->format, ZBTexture::kFormatRGB) << "a JPEG cover has no alpha";
        }
    }

    // Back at the top the pictures are in the cache: the rows show them as they are painted.
    const uint64_t requestsBefore = cache->getLoadRequestCount();
    // This relies on the default cache settings keeping the first rows' entries through the loads
    // made further down.
    scrollTo(node, 0);
    EXPECT_EQ(visibleRows(node, 2).size(), cells.size());
    EXPECT_EQ(cache->getLoadRequestCount(), requestsBefore);
}

TEST_F(PlaylistArtworkTest, RowsScrolledAwayBeforeTheirPicturesCameWithdrawTheirRequests)
{
    ZBNodePlaylist* node = coveredList();
    frame();
    const auto& cells = node->getTableView()->getVisibleCells();
    // The size is copied before scrolling because cells is a reference that is read again after
    // the view has moved.
    const size_t atTop = cells.size();
    scrollTo(node, 40);
    const size_t atForty = cells.size();
    scrollTo(node, 80);
    const size_t shown = cells.size();
    EXPECT_EQ(cache->getCancelRequestCount(), atTop + atForty) << "rows 0.. and 40.. left before a tick";
    cache->runTick();
    EXPECT_EQ(cache->getEntryCount(), shown) << "only the rows still shown were loaded";
    frame();
    EXPECT_EQ(visibleRows(node, 2).size(), shown);
}

TEST_F(PlaylistArtworkTest, TheColumnViewAsksForNoPictures)
{
    ZBNodePlaylist* node = coveredList();
    {
        ZBSkin::LockGuard guard(*skin);
        // The mode is set before the first frame, so no row was drawn in the artwork view and had
        // a chance to ask.
        node->setViewMode(ZBNodePlaylist::ColumnView);
    }
    frame();
    scrollTo(node, 50);
    EXPECT_EQ(cache->getLoadRequestCount(), 0u);
    EXPECT_EQ(cache->getCancelRequestCount(), 0u);
    EXPECT_TRUE(visibleRows(node, 2).empty());
}

TEST_F(PlaylistArtworkTest, ANodeDestroyedWithLoadsPendingNeverReceivesThem)
{
    // Erasing the owning pointer destroys the node while the lock is held; the caller's raw
    // pointer dangles afterwards.
    const auto destroy = [this](ZBNodePlaylist* node) {
        ZBSkin::LockGuard guard(*skin);
        std::erase_if(nodes, [node](const auto& owned) { return owned.get() == node; });
    };

    // Gone before the worker ran: its rows withdrew their loads.
    ZBNodePlaylist* node = coveredList();
    frame();
    const uint64_t asked = cache->getLoadRequestCount();
    ASSERT_GT(asked, 0u);
    destroy(node);
    EXPECT_EQ(cache->getCancelRequestCount(), asked);
    // A tick after the withdrawal must load nothing, which shows that the cancels reached the
    // queue and not just the counter.
    cache->runTick();
    EXPECT_EQ(cache->getEntryCount(), 0u);

    // Gone with its pictures loaded but not yet taken: they are freed with its queue.
    node = coveredList();
    frame();
    cache->runTick();
    destroy(node);
    cache->runTick();

    // Gone while a worker of its own loads them: the worker may deliver at any moment, into a
    // queue the node no longer reads.
    auto threaded = std::make_unique<ZBArtworkCache>(ZBArtworkCacheSettings{}, true);
    // The rounds scroll to rows 10, 40 and 70. Nothing is counted, because how far the worker gets
    // before destroy() differs from run to run.
    for (int round = 0; round < 3; ++round) {
        node = coveredList();
        {
            ZBSkin::LockGuard guard(*skin);
            node->setArtworkCache(threaded.get());
        }
        frame();
        scrollTo(node, 30 * round + 10);
        destroy(node);
    }
    threaded->shutdown();
    EXPECT_FALSE(threaded->isRunning());
}

}  // namespace
