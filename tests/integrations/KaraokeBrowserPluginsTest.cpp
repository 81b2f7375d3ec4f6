/*
 * Tests three karaoke browser plugins (the KaraokeNet shop, Karaoke Cloud Pro and Muvika) without
 * a network or real windows. A fixture loads the texts and the library, and a templated fixture on
 * top creates one plugin with a fake client, gives it its root row and runs init. A test then
 * makes the fake client answer a call or change its state, which posts work to mainQueue, and the
 * plugin reacts when the test runs that queue. What is checked is what the plugin leaves behind:
 * row captions, list contents, dialogs, log lines and the calls the client recorded. A check made
 * before the queue has run still sees the old state.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "codecs/TagField.h"
#include "common/ZBAppFolders.h"
#include "common/ZBDialogAnswers.h"
#include "common/ZBHostName.h"
#include "common/ZBLanguage.h"
#include "common/ZBPreferences.h"
#include "common/ZBSystemUtils.h"
#include "database/TZBDatabaseTrack.h"
#include "database/ZBBrowserTree.h"
#include "database/ZBDatabase.h"
#include "database/ZBList.h"
#include "integrations/kcp/ZBBrowserPluginKCP.h"
#include "integrations/karaokenet/ZBBrowserPluginKaraokeNet.h"
#include "integrations/muvika/ZBBrowserPluginMuvikaKaraoke.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BracketedLanguage.h"
#include "tests/support/BrowserPluginGround.h"
#include "tests/support/CapturedLog.h"
#include "tests/support/FakeKaraokeClients.h"

namespace {

// What every karaoke plugin test has: a data folder, "[txt_…]" texts, a recording browser host
// with real lists, the library, a test "main" queue and scripted dialogs.
class KaraokePluginTest : public ::testing::Test, protected BrowserPluginGround {
protected:
    // Id of the "Library" row that SetUp adds, under which the plugins put their own root rows.
    int32_t browserRoot = -1;

    void SetUp() override
    {
        // The texts must be loaded before a plugin makes its rows, since the captions come from
        // them. Each key is its own text in brackets, so "[txt_kcp_name][txt_postfix_connected]"
        // shows exactly which keys a caption was built from.
        ASSERT_TRUE(loadLanguageFile(ZBString(temp.write(
            "test.xml",
            bracketedLanguageFile({"txt_karnet_name_disconnected", "txt_karnet_name_connected", "txt_karnet_catalog",
                                   "txt_kcp_name", "txt_postfix_rclick_to_connect",
                                   "txt_postfix_connected_offline_expired", "txt_postfix_connected_offline",
                                   "txt_postfix_connected_expired", "txt_postfix_connected", "txt_muvika_catalog",
                                   "txt_muvika_name_disconnected", "txt_muvika_name_connected_offline",
                                   "txt_muvika_name_expired", "txt_muvika_name_connected"})))));
        // From here on, questions and message boxes go to the test's recorder, which also supplies
        // the scripted answers.
        setDialogHandler(&dialogs);
        // The program has made its data folder by the time the browser starts its plugins.
        std::filesystem::create_directories(getAppDataFolder().toStdString());
        // The database is a single instance shared by the tests of this process, so tracks from an
        // earlier test would still be in it.
        ZBDatabase::getInstance()->removeAllTracks();
        ZBBrowserItem root;
        root.name = ZBString("Library");
        browserRoot = host.tree.addNode(root, true, -1, -1);
    }
    void TearDown() override
    {
        // Leftover work runs while dialogs is still the handler, so a late message lands in the
        // recorder. In the derived fixture the plugin is already destroyed by now, which means
        // callbacks must cope with a plugin that is gone.
        mainQueue.runPending();
        setDialogHandler(nullptr);
    }

    std::string name(int32_t nodeId) { return host.rowName(nodeId); }
    std::vector<std::string> childNames(int32_t nodeId) { return host.childNames(nodeId); }
    std::string dataFolder(const char* service)
    {
        std::string folder = getAppDataFolder().toStdString();
        // The data folder may come with or without a final slash; adding one only where it is
        // missing makes "/a/b" and "/a/b/" both give "/a/b/KaraokeNet".
        if (folder.back() != '/')
            folder += '/';
        return folder + service;
    }
    // Delivers the queued work as well as catching its log, so effects on captions and dialogs can
    // be checked only after this call. Calling it twice in a row gives the second call nothing of
    // the first one's lines.
    std::string runLogged() { return capturedLog([&] { mainQueue.runPending(); }); }
    // Joins caption and message with "|", so one string covers both. A box without a caption
    // therefore starts with "|", as in the expected texts of the order tests.
    std::vector<std::string> texts(ZBDialogQuestion::Kind kind)
    {
        std::vector<std::string> asked;
        for (const ZBDialogQuestion& question : dialogs.questions(kind))
            asked.push_back(question.caption + "|" + question.message);
        return asked;
    }
};

// A plugin of the test's type, made with its fake client, its root row and init done.
template <class Plugin, class FakeClient>
class ServicePluginTest : public KaraokePluginTest {
protected:
    // Shared with the maker that the plugin calls to get its client. It outlives plugin and
    // client, so its counts of clients made and destroyed can still be read after plugin.reset().
    std::shared_ptr<typename FakeClient::Made> made = std::make_shared<typename FakeClient::Made>();
    // Held by pointer so that a test can destroy the plugin itself and look at what is left.
    std::unique_ptr<Plugin> plugin;

    // The order matters: the base makes browserRoot, the queue must be set before init because
    // init starts calls whose answers are posted to it, and the root row must exist before init
    // hangs the lists under it.
    void SetUp() override
    {
        KaraokePluginTest::SetUp();
        plugin = std::make_unique<Plugin>(&host, FakeClient::maker(made));
        plugin->setCallbackQueue(&mainQueue);
        plugin->createRootNode(browserRoot);
        plugin->init(browserRoot);
        // client() dereferences this pointer unchecked, so a plugin that made no client has to
        // stop the test here. Since deinit destroys the client, tests look at made and not at
        // client() afterwards.
        ASSERT_NE(made->client, nullptr);
    }
    // The plugin goes first because it uses the host and the queue of the base fixture. Resetting
    // is harmless when the test has already done it.
    void TearDown() override
    {
        plugin.reset();
        KaraokePluginTest::TearDown();
    }
    FakeClient& client() { return *made->client; }
};

// --- The song shop ------------------------------------------------------------------------------

// The shop plugin whose card window the test scripts: it records the title and, when the test
// says so, fills the card and confirms.
class ScriptedCardShop : public ZBBrowserPluginKaraokeNet {
public:
    using ZBBrowserPluginKaraokeNet::ZBBrowserPluginKaraokeNet;
    // Records the title even for a cancelled window, so cardTitles counts how often the window was
    // opened. When confirmCard is false the card keeps its old contents and the plugin gets the
    // answer of a cancelled window.
    bool internal_showCreditCardWindow(wxWindow*, const ZBString& title) override
    {
        cardTitles.push_back(title.toStdString());
        if (confirmCard)
            creditCard = {ZBString("A Dj"), ZBString("4111111111111111"), ZBString("12"), ZBString("2030"),
                          ZBString("123")};
        return confirmCard;
    }
    std::vector<std::string> cardTitles;
    bool confirmCard = true;
};

class KaraokeNetBrowserPlugin : public ServicePluginTest<ScriptedCardShop, FakeKaraokeNetClient> {
protected:
    // The plugin hands out slot numbers, and the host turns a slot into its list.
    ZBList* catalog() { return host.getListBySlot(plugin->getCatalogListSlot()); }
    ZBList* cart() { return host.getListBySlot(plugin->getCartListSlot()); }
    // A shop song in the library and at the end of the catalogue list; answers its track id.
    int32_t shopSong(const std::string& songId, float price, int32_t ostatus = ZBBrowserPluginKaraokeNet::kInCatalogue)
    {
        // The shop's song id goes into both the link and the album tag; the library gives the
        // track a separate id of its own, which is what the list row is made from.
        TZBDatabaseTrack record;
        record.tags[TAG_FILENAME] = ZBString("karnet://track/" + songId);
        record.tags[TAG_ALBUM] = ZBString(songId);
        record.shopPrice = price;
        record.ostatus = ostatus;
        const int32_t id = ZBDatabase::getInstance()->addTrack(&record);
        catalog()->insertItem(ZBListItem(id), -1, true, true);
        return id;
    }
    // Reads the record afresh from the library, because that is where a tap changes the state. In
    // these tests 5 is a song in the catalogue, 6 one in the cart and 0 an ordinary file.
    int32_t ostatus(int32_t id)
    {
        TZBDatabaseTrack record;
        ZBDatabase::getInstance()->getTrack(id, &record);
        return record.ostatus;
    }
    bool tap(ZBList* list, int32_t row, float widthShare)
    {
        // The row is 500 wide and the share gives the horizontal position in it: 0.96 taps at 480,
        // 0.95 at 475. The answer tells whether the plugin used up the click or left it to the
        // playlist.
        return plugin->onListRowClicked(row, 500.0f * widthShare, 10, 500, 40, 0, nullptr, list);
    }
    void logIn()
    {
        // The plugin hears of the new state through the queue, so without the run below it would
        // still refuse an order as logged out.
        client().connection.changeState(ZBKaraokeNet::kLoggedIn);
        mainQueue.runPending();
    }
    // The order command as the browser's menu runs it: once the menu's event has returned.
    void order()
    {
        // Answers must be queued before order() is called: the question, the card window and the
        // purchase call are all over when it returns.
        plugin->onMenuCommand(ZBBrowserPluginKaraokeNet::kMenuOrderTracks);
        dialogs.runPending();
    }
};

// Follows the chain that init starts: the catalogue call goes out alone, its answer triggers the
// auto-login, and the answer to that makes init done. Each link needs its own answer and its own
// run of the queue.
TEST_F(KaraokeNetBrowserPlugin, InitMakesTheClientAndThreeOpenListsAndIsDoneOnceTheAutoLoginAnswered)
{
    EXPECT_EQ(plugin->getDescription().toStdString(), "Party Tyme karaoke song store plugin");
    EXPECT_EQ(plugin->getTypeId(), 5);
    EXPECT_FALSE(plugin->supportsSearch());
    EXPECT_TRUE(plugin->resolvesTrackUrls());
    EXPECT_STREQ(plugin->getLogoFileName(), "karaokenetlogo.png");
    EXPECT_EQ(made->folder, dataFolder("KaraokeNet"));
    EXPECT_EQ(made->merchant, "100");

    const int32_t root = plugin->getRootNodeId();
    EXPECT_EQ(name(root), "[txt_karnet_name_disconnected]");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"[txt_karnet_catalog]", "Shopping Cart", "Purchased"}));
    for (int32_t slot : {plugin->getCatalogListSlot(), plugin->getCartListSlot(), plugin->getPurchasedListSlot()}) {
        // A missing list ends the test here, as the next lines dereference it.
        ASSERT_NE(host.getListBySlot(slot), nullptr);
        EXPECT_FALSE(host.getListBySlot(slot)->isLocked());
        EXPECT_EQ(host.slots[size_t(slot)].kind, ZBBrowserHost::kListKindPlugin);
    }
    EXPECT_EQ(client().catalogList, catalog());

    // A failed catalogue still leads to the auto-login; init is done once that answered.
    EXPECT_EQ(client().script.calls, (std::vector<std::string>{"updateCatalog"}));
    EXPECT_FALSE(plugin->isInitDone());
    client().script.answerCall("updateCatalog", false, "no Internet");
    mainQueue.runPending();
    EXPECT_EQ(client().script.calls.back(), "login auto=1 user=");
    EXPECT_FALSE(plugin->isInitDone());
    // This answer means that no login is stored, which is normal on a first start; the plugin logs
    // it and opens no box.
    client().script.answerCall("login", false, ZBKaraokeNet::kNoLoginData);
    // This delivers the login answer too, so it has to come before the checks for boxes and for
    // init being done.
    EXPECT_TRUE(logContains(runLogged(), "auto-login success=0, message='no login data provided'"));
    EXPECT_TRUE(dialogs.questions(ZBDialogQuestion::Box).empty()) << "no stored login is nothing to tell";
    EXPECT_TRUE(plugin->isInitDone());
    EXPECT_FALSE(plugin->isDeinitDone());
}

TEST_F(KaraokeNetBrowserPlugin, TapsAtTheRightEdgeMoveASongIntoAndOutOfTheCart)
{
    const int32_t song = shopSong("101", 1.99f);
    struct Case {
        const char* what;
        bool fromCart;
        float widthShare;
        bool consumed;
        int32_t ostatusAfter;
        int cartCountAfter;
    };
    // The cases build on each other and must stay in this order, as one song travels through them:
    // 450 is left alone, 480 puts it in the cart, 475 in the cart does nothing, 480 takes it out
    // again, and 500 puts it back. The edge is therefore strictly beyond 95 % of the width.
    const Case cases[] = {
        {"catalogue row at 90 %", false, 0.90f, false, 5, 0},
        {"catalogue row at 96 %", false, 0.96f, true, 6, 1},
        {"the cart's copy at 95 % exactly", true, 0.95f, false, 6, 1},
        {"the cart's copy at 96 %", true, 0.96f, true, 5, 0},
        {"catalogue row at 100 %", false, 1.0f, true, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 0 fits both lists, since each holds at most this one song.
        EXPECT_EQ(tap(c.fromCart ? cart() : catalog(), 0, c.widthShare), c.consumed);
        EXPECT_EQ(ostatus(song), c.ostatusAfter);
        EXPECT_EQ(cart()->getCount(), c.cartCountAfter);
    }
    // The catalogue row stays in the catalogue throughout.
    EXPECT_EQ(catalog()->getCount(), 1);
    // A row outside the list, and no list, are left to the playlist.
    EXPECT_FALSE(tap(catalog(), 5, 0.99f));
    EXPECT_FALSE(tap(nullptr, 0, 0.99f));
}

TEST_F(KaraokeNetBrowserPlugin, ASongAlreadyInTheCartOnlyChangesItsStateAndOthersAreLeftAlone)
{
    const int32_t song = shopSong("7", 0.99f);
    // Puts the song in the cart while its state still says catalogue. The tap must then set state
    // 6 without adding a second row, so the count stays 1.
    cart()->insertItem(ZBListItem(song), -1, true, true);
    EXPECT_TRUE(tap(catalog(), 0, 0.99f));
    EXPECT_EQ(cart()->getCount(), 1);
    EXPECT_EQ(ostatus(song), 6);

    // A bought song (an ordinary file) is the playlist's own business.
    shopSong("8", 0.99f, 0);
    // Row 1 is the song just added with state 0. The position is the same as for the tap that
    // worked above, so the state alone decides that the click is refused.
    EXPECT_FALSE(tap(catalog(), 1, 0.99f));
    EXPECT_EQ(cart()->getCount(), 1);
}

TEST_F(KaraokeNetBrowserPlugin, OrderingAsksForTheTotalThenTheCardAndBuysTheCart)
{
    struct Case {
        std::vector<float> prices;
        const char* question;
        const char* cardTitle;
    };
    // The total is the sum of the prices with two decimals, 1.99 + 0.29 + 0.29 = 2.57, and the
    // same total has to appear in the question and in the card window's title. One song is a
    // "track", three are "tracks".
    const Case cases[] = {
        {{1.99f}, "Are you sure you want to order 1 track for $1.99 ?", "Credit card details (total: $1.99)"},
        {{1.99f, 0.29f, 0.29f}, "Are you sure you want to order 3 tracks for $2.57 ?",
         "Credit card details (total: $2.57)"},
    };
    logIn();
    // Runs on across the cases, so the first order holds song 1 and the second songs 2, 3 and 4.
    // The two purchase calls can thus be told apart when they are answered below.
    int songNumber = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        cart()->clear();
        std::string ids;
        for (float price : c.prices) {
            const std::string songId = std::to_string(++songNumber);
            ids += " " + songId;
            cart()->insertItem(ZBListItem(shopSong(songId, price, 6)), -1, true, true);
        }
        // The recorder keeps the questions of earlier cases, so the test compares with the count
        // from before the order to prove that exactly one was added.
        const size_t asked = dialogs.questions(ZBDialogQuestion::Message).size();
        dialogs.queueAnswer({true});
        order();
        const auto questions = texts(ZBDialogQuestion::Message);
        ASSERT_EQ(questions.size(), asked + 1);
        EXPECT_EQ(questions.back(), std::string("Confirm Purchase|") + c.question);
        EXPECT_EQ(plugin->cardTitles.back(), c.cardTitle);
        // The ids follow in cart order; for the second case the call reads "purchaseTracks 2 3 4".
        EXPECT_EQ(client().script.calls.back(), "purchaseTracks" + ids);
        EXPECT_EQ(client().purchasedTo, host.getListBySlot(plugin->getPurchasedListSlot()));
        EXPECT_EQ(client().paidWith.number.toStdString(), "4111111111111111");
    }

    // The last order succeeds: the cart empties and the user hears so.
    client().script.answerCall("purchaseTracks 2", true);
    mainQueue.runPending();
    EXPECT_EQ(cart()->getCount(), 0);
    EXPECT_EQ(texts(ZBDialogQuestion::Box).back(),
              "|Order successful, we are downloading the tracks to the Purchased list/folder. Please note that this "
              "might take a while.");
    // The first one failed: the shop's text, the cart as it was.
    cart()->insertItem(ZBListItem(shopSong("9", 1.0f, 6)), -1, true, true);
    client().script.answerCall("purchaseTracks 1", false, "card declined");
    mainQueue.runPending();
    EXPECT_EQ(texts(ZBDialogQuestion::Box).back(), "|Party Tyme karaoke song store: card declined");
    EXPECT_EQ(cart()->getCount(), 1);
}

// Goes through the stops in front of a purchase one after another: not logged in, question
// refused, card window cancelled, and nothing in the cart.
TEST_F(KaraokeNetBrowserPlugin, NoOrderWhenLoggedOutEmptyOrCancelled)
{
    cart()->insertItem(ZBListItem(shopSong("5", 1.99f, 6)), -1, true, true);
    order();
    EXPECT_EQ(texts(ZBDialogQuestion::Box),
              (std::vector<std::string>{
                  "|You are not connected to Party Tyme karaoke song store, please login or create an account."}));
    EXPECT_TRUE(dialogs.questions(ZBDialogQuestion::Message).empty());
    EXPECT_TRUE(plugin->cardTitles.empty());

    // Logged in from here on, so the later refusals can't come from the connection check.
    logIn();
    // The question cancelled: no card window; the card window cancelled: no order.
    dialogs.queueAnswer({false});
    order();
    EXPECT_TRUE(plugin->cardTitles.empty());
    plugin->confirmCard = false;
    dialogs.queueAnswer({true});
    order();
    EXPECT_EQ(plugin->cardTitles.size(), 1u);
    EXPECT_EQ(cart()->getCount(), 1);
    // The list still holds just init's first call: no purchase went out, and no auto-login either,
    // because the catalogue call was not answered in this test.
    EXPECT_EQ(client().script.calls, (std::vector<std::string>{"updateCatalog"}));

    cart()->clear();
    order();
    EXPECT_EQ(texts(ZBDialogQuestion::Box).back(),
              "|Shopping Cart is empty. Please add/select some tracks from the Catalog.");
}

TEST_F(KaraokeNetBrowserPlugin, PreparedLinksReachTheClientOnlyWithATrackNumber)
{
    // Three of the eight links pass: 12, 34 behind other text, and the one with eighteen digits.
    // Letters, a path, an empty number, another service's link and a twenty-digit number, which is
    // beyond the signed 64-bit maximum of 9223372036854775807, are skipped.
    const std::list<ZBString> links = {ZBString("karnet://track/12"),          ZBString("file karnet://track/34"),
                                       ZBString("karnet://track/abc"),         ZBString("karnet://track/../../x"),
                                       ZBString("karnet://track/"),            ZBString("kcp://track/5"),
                                       ZBString("karnet://track/12345678901234567890"),
                                       ZBString("karnet://track/123456789012345678")};
    // The second argument picks the action: false deletes the purchased tracks, true fetches them.
    // The answer is true even though some links were skipped.
    std::string log = capturedLog([&] { EXPECT_TRUE(plugin->prepareTracks(links, false)); });
    EXPECT_EQ(client().script.calls, (std::vector<std::string>{"updateCatalog", "deletePurchasedTrack 12",
                                                        "deletePurchasedTrack 34",
                                                        "deletePurchasedTrack 123456789012345678"}));
    EXPECT_TRUE(logContains(log, "karnet: skipping track link without a track number 'karnet://track/../../x'"));
    EXPECT_TRUE(plugin->prepareTracks({ZBString("karnet://track/12")}, true));
    EXPECT_EQ(client().script.calls.back(), "getTrack 12 deck -1");
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("x karnet://track/1")));
    EXPECT_FALSE(plugin->ownsTrackUrl(ZBString("kcp://track/1")));
}

TEST_F(KaraokeNetBrowserPlugin, NotificationsRenameTheRootByStateAndLogTheRest)
{
    logIn();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_karnet_name_connected]");
    // A message from the service is written to the log under "unknown" and opens no dialog.
    client().connection.notifyPlugin(ZBKaraokeNet::message, "hello");
    EXPECT_TRUE(logContains(runLogged(), "unknown karnet callbackNotification message='hello'"));
    EXPECT_TRUE(dialogs.questions().empty());
    // This plugin has no caption for state 3, so the connected caption from before must stay in
    // place.
    client().connection.changeState(3);
    EXPECT_TRUE(logContains(runLogged(), "unknown karnet connection type"));
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_karnet_name_connected]");
    client().connection.changeState(0);
    mainQueue.runPending();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_karnet_name_disconnected]");
}

TEST_F(KaraokeNetBrowserPlugin, DeinitLetsTheClientGoWipesTheCardAndDropsLateResults)
{
    plugin->creditCard.number = ZBString("4111111111111111");
    plugin->creditCard.cvv = ZBString("123");
    // Posts the catalogue's result but doesn't run it yet, so that it is still in the queue when
    // deinit lets the client go.
    client().script.answerCall("updateCatalog", true);
    plugin->deinit();
    EXPECT_EQ(plugin->getService(), nullptr);
    EXPECT_TRUE(plugin->isDeinitDone());
    EXPECT_TRUE(plugin->creditCard.number.isEmpty());
    EXPECT_TRUE(plugin->creditCard.cvv.isEmpty());
    mainQueue.runPending();
    // Had the late result been handled, the plugin would have gone on to the auto-login with a
    // client that no longer exists. Init stays unfinished instead.
    EXPECT_FALSE(plugin->isInitDone());
    // Without a client the cart still works; the order does nothing.
    const int32_t song = shopSong("3", 1.0f);
    EXPECT_TRUE(tap(catalog(), 0, 0.99f));
    EXPECT_EQ(ostatus(song), 6);
    // The cart holds a song, yet there is neither a question nor the box about not being
    // connected: without a client the command ends before both.
    order();
    EXPECT_TRUE(dialogs.questions().empty());
}

TEST_F(KaraokePluginTest, TheShopWithoutAClientIsDoneAtOnceAfterInit)
{
    // The maker gives back an empty pointer, so no login answer can ever arrive. Init must count
    // as done at once, or whoever waits for it would wait forever; the three lists are made all
    // the same.
    ZBBrowserPluginKaraokeNet plugin(&host, [](ZBString, ZBString, ZBKaraokeNet::NotificationCallback,
                                               ZBDispatchQueueBase*) { return std::unique_ptr<ZBKaraokeNet>(); });
    plugin.createRootNode(browserRoot);
    plugin.init(browserRoot);
    EXPECT_TRUE(plugin.isInitDone());
    EXPECT_EQ(host.slotsInUse(), 3);
}

// --- Karaoke Cloud Pro ---------------------------------------------------------------------------

using KCPBrowserPlugin = ServicePluginTest<ZBBrowserPluginKCP, FakeKCPClient>;

// Unlike the shop, this plugin is done right after init and sends both calls without waiting for
// the first answer.
TEST_F(KCPBrowserPlugin, InitMakesTheCatalogueAndPostsTheCatalogueThenTheAutoLogin)
{
    EXPECT_EQ(plugin->getDescription().toStdString(), "Karaoke Cloud Pro (KCP) plugin");
    EXPECT_EQ(plugin->getTypeId(), 10);
    EXPECT_STREQ(plugin->getLogoFileName(), "kcp-logo.png");
    EXPECT_TRUE(plugin->isInitDone());
    EXPECT_EQ(made->folder, dataFolder("KaraokeCloudPro"));
    // The value of a card without a chosen type, which deinit puts back as well.
    EXPECT_EQ(plugin->creditCard.CardType, -1);

    const int32_t root = plugin->getRootNodeId();
    EXPECT_EQ(name(root), "[txt_kcp_name][txt_postfix_rclick_to_connect]");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"[txt_muvika_catalog]"}));
    ZBList* catalog = host.getListBySlot(plugin->getCatalogListSlot());
    ASSERT_NE(catalog, nullptr);
    EXPECT_FALSE(catalog->isLocked());
    EXPECT_EQ(client().catalogList, catalog);
    EXPECT_EQ(client().script.calls, (std::vector<std::string>{"updateCatalog", "login auto=1 user="}));

    client().script.answerCall("updateCatalog", false, "no Internet access");
    client().script.answerCall("login", true);
    // One run delivers both answers, so the log is kept and searched twice; a second run would
    // find the queue empty. Neither the failed catalogue nor the login opens a dialog.
    const std::string log = runLogged();
    EXPECT_TRUE(logContains(log, "kcp: start session success=0, message='no Internet access'"));
    EXPECT_TRUE(logContains(log, "kcp: auto-login success=1, message=''"));
    EXPECT_TRUE(dialogs.questions().empty());
}

TEST_F(KCPBrowserPlugin, TheRootCaptionFollowsTheFiveStatesAndOtherNotificationsAreLogged)
{
    // Indexed by the connection state, 0 to 4, so the order of the entries is part of the test.
    const char* const postfixes[] = {"txt_postfix_rclick_to_connect", "txt_postfix_connected_offline_expired",
                                     "txt_postfix_connected_offline", "txt_postfix_connected_expired",
                                     "txt_postfix_connected"};
    // Starts with 3 because the root already shows the caption of state 0 after init; coming back
    // to 0 from another state proves that the caption really changed.
    for (int state : {3, 0, 1, 2, 4}) {
        client().connection.changeState(state);
        mainQueue.runPending();
        EXPECT_EQ(name(plugin->getRootNodeId()), std::string("[txt_kcp_name][") + postfixes[state] + "]");
    }
    // A state beyond the five is logged and must leave the caption of the last valid one, state 4.
    client().connection.changeState(7);
    EXPECT_TRUE(logContains(runLogged(), "unknown kcp connection type"));
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_kcp_name][txt_postfix_connected]");
    client().connection.notifyPlugin(ZBKaraokeCloudPro::message, "renew soon");
    EXPECT_TRUE(logContains(runLogged(), "unknown kcp callbackNotification message='renew soon'"));
    // Only going offline is told, and why: this client has no addresses.
    const auto boxes = dialogs.questions(ZBDialogQuestion::Box);
    // States 1 and 2 both have offline captions and came directly after each other in the loop,
    // yet they give a single box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].message.find("Karaoke Cloud Pro is not configured"), std::string::npos) << boxes[0].message;
    EXPECT_NE(boxes[0].message.find("offline"), std::string::npos) << boxes[0].message;
}

TEST_F(KCPBrowserPlugin, ARightClickPopsTheMenuAndALeftClickDoesNothing)
{
    // Makes the catalogue node row 0 of the browser, the row that both clicks name. The calls
    // recorded while the plugin was being set up are dropped, so the list shows what the clicks
    // did.
    host.rows = {plugin->getCatalogNodeId()};
    host.calls.clear();
    plugin->onNodeActivated(0, false, -1, -1);
    EXPECT_TRUE(host.calls.empty());
    plugin->onNodeActivated(0, true, 40, 70);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"menu 10 at 40,70"}));
}

TEST_F(KCPBrowserPlugin, TrackLinksAreOwnedAnywhereAndPreparedByTheirNumber)
{
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("kcp://track/17")));
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("/music/kcp://track/17")));
    EXPECT_FALSE(plugin->ownsTrackUrl(ZBString("karnet://track/17")));

    // Removes init's catalogue and login calls, so the list below holds only what prepareTracks
    // caused.
    client().script.calls.clear();
    // With false, track 17 is deleted; the other service's link and "x19", which doesn't start
    // with a digit, reach no client call. With true, track 20 is loaded. An empty list is accepted
    // and does nothing.
    EXPECT_TRUE(plugin->prepareTracks({ZBString("kcp://track/17"), ZBString("karnet://track/18"),
                                       ZBString("kcp://track/x19")},
                                      false));
    EXPECT_TRUE(plugin->prepareTracks({ZBString("kcp://track/20")}, true));
    EXPECT_TRUE(plugin->prepareTracks({}, true));
    EXPECT_EQ(client().script.calls,
              (std::vector<std::string>{"deleteDownloadedTrack 17", "loadTrack 20 for later"}));
}

TEST_F(KCPBrowserPlugin, DeinitThenTheDestructorDeleteTheClientOnceAndWipeTheCard)
{
    plugin->creditCard.CardNumber = ZBString("4111111111111111");
    plugin->creditCard.CardType = 2;
    // Posted but not run before deinit. If it were still handled, the root would get the connected
    // caption of state 4.
    client().connection.changeState(4);
    plugin->deinit();
    EXPECT_EQ(made->destroyed, 1);
    EXPECT_EQ(plugin->getService(), nullptr);
    EXPECT_TRUE(plugin->creditCard.CardNumber.isEmpty());
    EXPECT_EQ(plugin->creditCard.CardType, -1);
    // The notification posted before deinit finds no plugin to rename for.
    mainQueue.runPending();
    EXPECT_EQ(name(plugin->getRootNodeId()), "[txt_kcp_name][txt_postfix_rclick_to_connect]");
    // Links are still accepted without a client; there is just nobody to pass them on to.
    EXPECT_TRUE(plugin->prepareTracks({ZBString("kcp://track/1")}, false));
    plugin.reset();
    // The destructor runs after deinit has already deleted the client, so the count must stay at
    // 1. A count of 2 would mean a double delete.
    EXPECT_EQ(made->destroyed, 1);
    EXPECT_EQ(made->count, 1);
}

// --- Party Tyme Karaoke on Muvika -----------------------------------------------------------------

class MuvikaBrowserPlugin : public ServicePluginTest<ZBBrowserPluginMuvikaKaraoke, FakeMuvikaClient> {
protected:
    // The preferences go last, once the plugin is destroyed and the queue has run, and don't carry
    // over into the next test.
    void TearDown() override
    {
        ServicePluginTest::TearDown();
        deletePreferences();
    }
};

TEST_F(MuvikaBrowserPlugin, InitMakesTheClientOnceWithItsTextsAndLogsInWithTheCatalogue)
{
    EXPECT_EQ(plugin->getDescription().toStdString(), "Party Tyme Karaoke (Muvika) plugin");
    EXPECT_EQ(plugin->getTypeId(), 4);
    EXPECT_STREQ(plugin->getLogoFileName(), "ptlogo.png");
    EXPECT_EQ(made->folder, dataFolder("Muvika"));
    EXPECT_EQ(made->softwareName, "SOLVO 3 RE x64");
    EXPECT_EQ(made->softwareVersion, "3.20.7.0");
    // The device name is this computer's host name, and the device id is the one deviceId() works
    // out when it is given no file.
    EXPECT_EQ(made->deviceName, getHostName().toStdString());
    EXPECT_EQ(made->deviceId, ZBBrowserPluginMuvikaKaraoke::deviceId().toStdString());

    const int32_t root = plugin->getRootNodeId();
    EXPECT_EQ(name(root), "[txt_muvika_name_disconnected]");
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"[txt_muvika_catalog]"}));
    ZBList* catalog = host.getListBySlot(plugin->getCatalogListSlot());
    ASSERT_NE(catalog, nullptr);
    EXPECT_FALSE(catalog->isLocked());
    EXPECT_EQ(client().catalogList, catalog);
    // No separate catalogue call is expected here: the login is the single call that init makes.
    EXPECT_EQ(client().script.calls, (std::vector<std::string>{"login auto=1 user="}));
    client().loginAnswer(false, "offline, no stored login");
    EXPECT_TRUE(logContains(runLogged(), "auto-login success=0, message='offline, no stored login'"));
    EXPECT_TRUE(dialogs.questions().empty());

    // A second init keeps the client and adds a second catalogue.
    plugin->init(browserRoot);
    EXPECT_EQ(made->count, 1);
    EXPECT_EQ(childNames(root).size(), 2u);
}

TEST_F(MuvikaBrowserPlugin, TheRootCaptionFollowsTheStatesWithConnectedAsDisconnected)
{
    // Indexed by state. Entries 0 and 2 are the same on purpose, as state 2 is shown like a
    // disconnected one.
    const char* const captions[] = {"[txt_muvika_name_disconnected]", "[txt_muvika_name_connected_offline]",
                                    "[txt_muvika_name_disconnected]", "[txt_muvika_name_expired]",
                                    "[txt_muvika_name_connected]"};
    // States 2 and 0 share a caption, so each comes after a state with a different one (4 and 3).
    // Side by side, a missed change between them would go unnoticed.
    for (int state : {4, 2, 1, 3, 0}) {
        client().connection.changeState(state);
        mainQueue.runPending();
        EXPECT_EQ(name(plugin->getRootNodeId()), captions[state]);
    }
    // Goes offline a second time, which accounts for the second box below, and gives the unknown
    // state 7 a caption that it must leave alone.
    client().connection.changeState(1);
    mainQueue.runPending();
    client().connection.changeState(7);
    EXPECT_TRUE(logContains(runLogged(), "unknown muvkar connection type"));
    EXPECT_EQ(name(plugin->getRootNodeId()), captions[1]);
    client().connection.notifyPlugin(ZBMuvikaKaraoke::kUserMessage, "maintenance");
    EXPECT_TRUE(logContains(runLogged(), "unknown muvkar callbackNotification message='maintenance'"));
    // Each time the client goes offline the user is told why.
    const auto boxes = dialogs.questions(ZBDialogQuestion::Box);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[0].message.find("Party Tyme Karaoke cannot reach its server"), std::string::npos)
        << boxes[0].message;
}

TEST_F(MuvikaBrowserPlugin, LinksWithATrackNumberAreKeptOrDroppedTheRestSkipped)
{
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("muvika://track/42")));
    EXPECT_TRUE(plugin->ownsTrackUrl(ZBString("stored as muvika://track/42")));
    EXPECT_FALSE(plugin->ownsTrackUrl(ZBString("kcp://track/42")));
    std::string log = capturedLog([&] {
        // With true, two of the six links are loaded, 42 and 7. "abc" and "-5" don't begin with a
        // digit, and the last link belongs to another service. Eleven digits are too many here and
        // get a log line of their own, whereas the shop accepts eighteen.
        EXPECT_TRUE(plugin->prepareTracks({ZBString("muvika://track/42"), ZBString("muvika://track/abc"),
                                           ZBString("muvika://track/-5"), ZBString("muvika://track/99999999999"),
                                           ZBString("x muvika://track/7"), ZBString("kcp://track/8")},
                                          true));
    });
    EXPECT_TRUE(logContains(log, "muvkar: skipping track link without a track number 'muvika://track/abc'"));
    EXPECT_TRUE(logContains(log, "muvkar: skipping track number out of range '99999999999'"));
    EXPECT_TRUE(plugin->prepareTracks({ZBString("muvika://track/42")}, false));
    EXPECT_EQ(client().script.calls, (std::vector<std::string>{"login auto=1 user=", "loadTrack 42 for later",
                                                              "loadTrack 7 for later", "deleteDownloadedTrack 42"}));
}

TEST_F(MuvikaBrowserPlugin, ASecondInitAfterDeinitMakesANewClientAndASecondCatalogue)
{
    plugin->creditCard.number = ZBString("4111111111111111");
    plugin->deinit();
    EXPECT_EQ(made->destroyed, 1);
    EXPECT_EQ(plugin->getService(), nullptr);
    EXPECT_TRUE(plugin->creditCard.number.isEmpty());
    // Deinit leaves the catalogue row in the tree, so this init adds another beside it. The count
    // of 2 shows that a new client was made and the deleted one not used again.
    plugin->init(browserRoot);
    EXPECT_EQ(made->count, 2);
    EXPECT_EQ(childNames(plugin->getRootNodeId()),
              (std::vector<std::string>{"[txt_muvika_catalog]", "[txt_muvika_catalog]"}));
    plugin.reset();
    EXPECT_EQ(made->destroyed, 2);
}

TEST_F(KaraokePluginTest, TheMuvikaRootStartsExpandedOnlyWhenThePreferenceSaysSo)
{
    loadPreferences();
    // -1 stands for a preference that was not set and must come first, because a value written in
    // one round would still be there in the next.
    for (int32_t value : {-1, 0, 1}) {
        SCOPED_TRACE(value);
        if (value >= 0)
            getPreferences()->setInt("BrowserExpandedMuvika", value, false, ZBPreferences::Program);
        // A new plugin for each round, as the preference is looked at when the root row is made.
        // Init is not called, so no client comes into play.
        ZBBrowserPluginMuvikaKaraoke plugin(&host);
        plugin.createRootNode(browserRoot);
        EXPECT_EQ(host.tree.findNode(plugin.getRootNodeId())->expanded, value == 1);
    }
    // The fixture used here doesn't remove the preferences in its TearDown, so the test has to do
    // it.
    deletePreferences();
}

TEST(MuvikaDeviceId, IsAStableKeyedHashOfTheMachineIdAndNotTheIdItself)
{
    TempFolder temp;
    const std::string machineId = "4f1c2a9b8e7d4c3ba1f0e9d8c7b6a5f4";
    // The file ends in a newline, but the expected hash below covers the id alone, so deviceId()
    // has to leave the line end out.
    const std::string file = temp.write("machine-id", machineId + "\n");
    const std::string id = ZBBrowserPluginMuvikaKaraoke::deviceId(file.c_str()).toStdString();
    EXPECT_EQ(id, ZBBrowserPluginMuvikaKaraoke::deviceId(file.c_str()).toStdString());
    // SHA-256 gives 32 bytes, written as 64 lower-case hex digits. The checks after this one make
    // sure that the raw machine id doesn't show up in them.
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(id.find(machineId), std::string::npos);

    // libsodium's HMAC-SHA256 under the same key is the reference.
    const std::string key = ZBBrowserPluginMuvikaKaraoke::kDeviceIdKey;
    // The one-call function below takes no key length and reads exactly this many bytes, so a key
    // of another size would be read past its end or cut short.
    ASSERT_EQ(key.size(), crypto_auth_hmacsha256_KEYBYTES);
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256(mac, reinterpret_cast<const unsigned char*>(machineId.data()), machineId.size(),
                           reinterpret_cast<const unsigned char*>(key.data()));
    // Two digits for each byte and one place for the closing zero that sodium_bin2hex writes: 2 *
    // 32 + 1 = 65.
    char hex[2 * sizeof mac + 1];
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    EXPECT_EQ(id, hex);
    // A key longer than a block is hashed first, as the standard says.
    const std::string longKey(100, 'k');
    // The key has 100 bytes and a SHA-256 block 64. The one-call function can't take such a key,
    // so the reference is built in steps, where init accepts a key length.
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(longKey.data()), longKey.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(machineId.data()), machineId.size());
    crypto_auth_hmacsha256_final(&state, mac);
    sodium_bin2hex(hex, sizeof hex, mac, sizeof mac);
    EXPECT_EQ(ZBBrowserPluginMuvikaKaraoke::hmacSha256Hex(longKey, machineId), hex);
}

}  // namespace
