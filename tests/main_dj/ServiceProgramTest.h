#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ZBDispatchQueueSimple.h"
#include "database/ZBList.h"
#include "dsp/engine/CSoundSource.h"
#include "gui/ZBSkin.h"
#include "gui_nodes/ZBNodeBrowser.h"
#include "gui_nodes/ZBNodePlaylist.h"
#include "main_dj/shell/ControlInvoker.h"
#include "main_dj/shell/EngineGlobals.h"
#include "tests/main_dj/HeadlessProgramTest.h"

// The program beside a streaming client: the client's tracks go into a track list the skin shows,
// and deck A loads them from there like any file. Subclasses start the program, create their
// client, then show the results list; they free the client after stopServiceProgram.
class ServiceProgramTest : public HeadlessProgramTest {
protected:
    ZBList* playlist = nullptr;

    // Call with ASSERT_NO_FATAL_FAILURE, once the client is registered: the browser shows it.
    void showResultsList(const char* listName)
    {
        if (auto* browser = dynamic_cast<ZBNodeBrowser*>(invoker().node("browser", -1))) {
            ZBSkin::LockGuard guard(*window->getSkin());
            browser->update();
        }
        playlist = ZBList::create(ZBString(listName), false, 0, 0);
        ASSERT_NO_FATAL_FAILURE(showList(playlist));
        activeListNode = invoker().node("playlist", -1);
    }
    // Safe to call again: a test that closes the program itself leaves tear-down nothing to do.
    void stopServiceProgram()
    {
        if (programStopped)
            return;
        programStopped = true;
        activeListNode = nullptr;
        if (window)
            showList(nullptr);
        if (playlist) {
            ZBList::unregister(playlist);
            delete playlist;
            playlist = nullptr;
        }
        stopProgram();
    }

    void showList(ZBList* list)
    {
        auto* node = dynamic_cast<ZBNodePlaylist*>(invoker().node("playlist", -1));
        ASSERT_NE(node, nullptr);
        ZBSkin::LockGuard guard(*window->getSkin());
        node->setList(list);
        node->applyPendingList();
    }

    // Puts the track at the top of the list, under the cursor, and presses deck A's load button.
    bool loadOnDeckA(const ZBListItem& track)
    {
        playlist->insertItem(track, -1, true, true);
        playlist->setCursor(0, false);
        return invoker().callSlot("deck_load", 0, ZBSlot::Release, 0);
    }

    // Runs frames until deck A holds link whole, decoded to its end; a client whose answers are
    // queued on queue gets them meanwhile.
    bool deckALoaded(const std::string& link, ZBDispatchQueueSimple* queue = nullptr)
    {
        CSoundSource* deck = deckPlayers[0];
        return framesUntil([&] {
            if (queue)
                queue->runPending();
            return deck->getLoadedPath().toStdString() == link && deck->getLengthSamples() > 0 &&
                   deck->getDecodedFrames() == deck->getLengthSamples();
        });
    }

    // Plays deck A for frames sample frames and gives the loudest sample it rendered.
    float playDeckA(int frames)
    {
        CSoundSource* deck = deckPlayers[0];
        deck->playPause(1);
        std::vector<float> block(2 * 512);
        float loudest = 0;
        for (int rendered = 0; rendered < frames; rendered += 512) {
            deck->render(block.data(), 512);
            for (float sample : block)
                loudest = std::max(loudest, std::fabs(sample));
        }
        return loudest;
    }

    // Runs the program's frames, delivering the client's answers queued on queue, until done holds.
    bool framesDraining(ZBDispatchQueueSimple& queue, const std::function<bool()>& done)
    {
        return framesUntil([&] {
            queue.runPending();
            return done();
        });
    }

private:
    bool programStopped = false;
};
