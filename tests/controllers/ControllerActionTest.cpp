/*
 * Checks the controller action table from three sides: against the control vocabulary, against
 * fixed totals, and against hand-written rows. The table is read through getControllerActions,
 * whose row index also selects the handler name, so both lookups have to keep the same order. A
 * row is served either by a control, with a nonzero action id, or by a named handler, with id 0.
 * The last tests cover the name lookup map, its creation from two threads and its hash.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "common/ZBVocabulary.h"
#include "controllers/ZBControllerAction.h"

namespace {

// Totals gathered in one pass over the table. The kind is used directly as an index into byKind.
struct Counts {
    int32_t global = 0, perDeck = 0, handlers = 0;
    int32_t byKind[5] = {};
};

Counts countRows()
{
    Counts counts;
    int32_t n = 0;
    const ZBControllerAction* rows = getControllerActions(&n);
    for (int32_t k = 0; k < n; ++k) {
        (rows[k].global ? counts.global : counts.perDeck)++;
        // A null handler name marks a row that is served by a control.
        if (getControllerActionHandlerName(k))
            ++counts.handlers;
        // A kind outside 0 to 4 is left uncounted, so it would show up as a missing row in the
        // totals instead of writing past the array.
        if (rows[k].kind >= 0 && rows[k].kind < 5)
            ++counts.byKind[rows[k].kind];
    }
    return counts;
}

}  // namespace

TEST(ControllerAction, EveryControlRowNamesAnExistingControlOfTheSameScope)
{
    int32_t n = 0;
    const ZBControllerAction* rows = getControllerActions(&n);
    ASSERT_EQ(n, kControllerActionCount);
    int32_t controlRows = 0;
    for (int32_t k = 0; k < n; ++k) {
        SCOPED_TRACE(rows[k].name);
        // Handler rows have no control to compare with, so they stop here and stay out of
        // controlRows.
        if (getControllerActionHandlerName(k)) {
            EXPECT_EQ(rows[k].actionId, 0);
            continue;
        }
        ++controlRows;
        ASSERT_NE(rows[k].actionId, kZBActionNone) << "no such control";
        // A per-deck action on a global control (or the reverse) would address a missing node.
        EXPECT_EQ(rows[k].global, getActionFlag(rows[k].actionId) == 1) << getActionName(rows[k].actionId);
        // Shape 1 goes with global rows and shape 3 with per-deck rows.
        EXPECT_EQ(rows[k].paramShape, rows[k].global ? 1 : 3);
    }
    // 297 control rows and the 27 handler rows make 324, the same as 92 global plus 232 per-deck
    // rows. Adding an action means changing these totals together.
    EXPECT_EQ(controlRows, 297);
}

TEST(ControllerAction, TheTableHasItsShapeKindsAndHandlers)
{
    const Counts counts = countRows();
    EXPECT_EQ(counts.global, 92);
    EXPECT_EQ(counts.perDeck, 232);
    EXPECT_EQ(counts.handlers, 27);
    // The four expected kinds add up to 63 + 247 + 9 + 5 = 324, the whole table, which leaves no
    // row for kind 2.
    EXPECT_EQ(counts.byKind[4], 63);
    EXPECT_EQ(counts.byKind[1], 247);
    EXPECT_EQ(counts.byKind[3], 9);
    EXPECT_EQ(counts.byKind[0], 5);

    int32_t n = 0;
    const ZBControllerAction* rows = getControllerActions(&n);
    std::set<std::string> names;
    for (int32_t k = 0; k < n; ++k) {
        EXPECT_EQ(rows[k].global, k < 92) << rows[k].name;   // the global rows come first
        EXPECT_TRUE(names.insert(rows[k].name).second) << rows[k].name << " twice";
        if (const char* handler = getControllerActionHandlerName(k)) {
            // The handler name is derived from the action name, so the row "sleep" needs
            // "sleepCallback".
            EXPECT_EQ(std::string(handler), rows[k].name + "Callback");
        }
    }
    EXPECT_EQ(rows[0].name, "setCrossfader");
    EXPECT_EQ(rows[n - 1].name, "deckSyncKeyReset");
}

TEST(ControllerAction, RowsKeepTheirParameterRules)
{
    struct Case {
        const char* name;
        int32_t kind;
        bool global;
        int32_t minParams;
        int32_t defaultValue;
        const char* control;   // null for handler rows
    } cases[] = {
        {"setCrossfader", 4, true, 1, -1, "crossfader"},
        {"minimize", 1, true, 1, -1, "minimize"},
        {"setMicOnAir", 3, true, 1, -1, "onair"},
        {"setDeckVolume", 4, false, 2, -1, "deck_volume"},
        {"moveDeckJogWheel", 4, false, 2, 100, nullptr},
        {"searchDeckJW", 4, false, 2, 100, nullptr},
        {"holdDeckJogWheel", 4, false, 1, -1, nullptr},
        {"deckPlayPause", 1, false, 1, -1, "deck_play_pause"},
        {"deckLoopInstant64ths", 0, false, 1, -1, nullptr},
        {"deckFxBeatwawP2", 4, false, 2, -1, "deck_fx_beatwaw_param2"},
        {"deckCuePos16Clear", 1, false, 1, -1, "deck_clearcuepos_16"},
        {"deckSlicerLoopSetOn", 3, false, 1, -1, "deck_slicerloop_enable"},
        {"sleep", 1, true, 1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZBControllerAction* row = findControllerAction(c.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->kind, c.kind);
        EXPECT_EQ(row->global, c.global);
        EXPECT_EQ(row->minParams, c.minParams);
        EXPECT_EQ(row->defaultValue, c.defaultValue);
        // A control row must carry the id the vocabulary gives for its control name, while a
        // handler row carries 0.
        EXPECT_EQ(row->actionId, c.control ? getActionId(c.control) : 0);
    }
    // Names match byte for byte.
    EXPECT_EQ(findControllerAction("SetCrossfader"), nullptr);
    // A trailing space is not trimmed before the lookup.
    EXPECT_EQ(findControllerAction("setCrossfader "), nullptr);
    EXPECT_EQ(findControllerAction(""), nullptr);
}

TEST(ControllerAction, TwoThreadsAskingFirstFindOneFullMap)
{
    // Each thread writes its own slot and both are joined before the slots are read, so the test
    // adds no data race of its own.
    const ZBControllerActionMap* seen[2] = {};
    std::thread first([&] { seen[0] = &getControllerActionMap(); });
    std::thread second([&] { seen[1] = &getControllerActionMap(); });
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(getControllerActionMap().size(), size_t(kControllerActionCount));
    // A further call must not insert the rows a second time.
    getControllerActionMap();
    EXPECT_EQ(getControllerActionMap().size(), size_t(kControllerActionCount));
}

TEST(ControllerAction, NamesHashWithFnv1a)
{
    const ZBControllerActionNameHash hash;
    // Empty input leaves the FNV-1a offset basis unchanged. The two longer inputs also check the
    // prime and the order of xor before multiply.
    EXPECT_EQ(uint64_t(hash("")), 0xcbf29ce484222325ull);
    EXPECT_EQ(uint64_t(hash("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(uint64_t(hash("foobar")), 0x85944171f73967e8ull);
}
