/*
 * Checks the plugin base class, its lookups by type id and track URL, the reading and caching of
 * logos, and the table of makers that builds the plugins. A recording host and recording plugins
 * stand in for the program and log the calls that pass between them. The logo and preference tests
 * run in a fixture that builds a program folder in a temporary place and points the home variables
 * there. Decoder, makers and preferences are shared by the whole process, so whoever sets them has
 * to put them back before the next test.
 */
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include "common/ZBAppFolders.h"
#include "common/ZBPreferences.h"
#include "database/ZBBrowserPluginMakers.h"
#include "gui/ZBBrowserLogoDecoding.h"
#include "gui/ZBImageLoading.h"
#include "tests/common/TempFolder.h"
#include "tests/support/BrowserTestSupport.h"
#include "tests/gui/ImageTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Only what a plugin must write: everything else keeps the base's body.
class BarePlugin : public ZBBrowserPlugin {
public:
    using ZBBrowserPlugin::ZBBrowserPlugin;
    ZBString getDescription() override { return ZBString("bare plugin"); }
    bool supportsSearch() override { return false; }
    void search(ZBString) override {}
    void createRootNode(int32_t) override {}
    void onNodeActivated(int32_t, bool, float, float) override {}
    bool ownsTrackUrl(const ZBString&) override { return false; }
    bool resolvesTrackUrls() override { return false; }
    bool prepareTracks(const std::list<ZBString>&, bool) override { return false; }
};

TEST(BrowserPlugin, BaseBodies)
{
    // None of the calls below needs a host, so the plugin is built with a null one. A base body
    // that starts to use the host would fail here first.
    BarePlugin plugin(nullptr);
    EXPECT_EQ(plugin.getTypeId(), 0);
    EXPECT_EQ(plugin.getRootNodeId(), -1);
    EXPECT_FALSE(plugin.getFlag());
    EXPECT_TRUE(plugin.isInitDone());
    EXPECT_TRUE(plugin.isDeinitDone());
    EXPECT_EQ(plugin.getLogoFileName(), nullptr);
    // Init and deinit already read as done before this cycle, and deinit still does after it, so
    // code that polls these flags has nothing to wait for in a plugin that keeps the base bodies.
    plugin.start(0);
    plugin.init(0);
    plugin.deinit();
    plugin.stop();
    plugin.onMenuCommand(580);
    EXPECT_TRUE(plugin.isDeinitDone());
    // Without a logo file name there is no logo at any size.
    for (int32_t size : {2, 16, 64})
        EXPECT_EQ(plugin.getLogo(size, size, false, -1), nullptr) << size;
}

TEST(BrowserPlugin, FindByTypeIdGivesTheFirstConstructed)
{
    // Declared before the plugins, so it is destroyed after them and their host pointers stay
    // valid for their whole life.
    RecordingBrowserHost host;
    EXPECT_EQ(ZBBrowserPlugin::findByTypeId(5), nullptr);
    RecordingBrowserPlugin first(&host, "first", 5);
    // Shares type id 5 with the plugin above. The lookup compares addresses, so the order of
    // construction decides which of the two is found.
    RecordingBrowserPlugin second(&host, "second", 5);
    RecordingBrowserPlugin other(&host, "other", 11);
    EXPECT_EQ(ZBBrowserPlugin::findByTypeId(5), &first);
    EXPECT_EQ(ZBBrowserPlugin::findByTypeId(11), &other);
    EXPECT_EQ(ZBBrowserPlugin::findByTypeId(7), nullptr);
    {
        // Constructing a plugin is enough to make it findable, here under the base's type id 0,
        // and its destruction at the end of the block takes it out again.
        BarePlugin base(&host);
        EXPECT_EQ(ZBBrowserPlugin::findByTypeId(0), &base);
    }
    // A plugin that went is never found again.
    EXPECT_EQ(ZBBrowserPlugin::findByTypeId(0), nullptr);
    // Held on the heap so that its life can end in the middle of the test, while the other three
    // plugins remain registered.
    auto gone = std::make_unique<RecordingBrowserPlugin>(&host, "gone", 9);
    gone.reset();
    EXPECT_EQ(ZBBrowserPlugin::findByTypeId(9), nullptr);
}

TEST(BrowserPlugin, FindByTrackUrlSkipsPluginsThatDoNotResolve)
{
    RecordingBrowserHost host;
    // Built first and given the same prefix as the next plugin, but resolves is left at its
    // default. A lookup that looked at the prefix alone would stop here and return the wrong
    // plugin.
    RecordingBrowserPlugin silent(&host, "silent", 6);
    silent.prefix = "kcp://track/";
    RecordingBrowserPlugin resolving(&host, "resolving", 10);
    resolving.prefix = "kcp://track/";
    resolving.resolves = true;
    RecordingBrowserPlugin muvika(&host, "muvika", 4);
    muvika.prefix = "muvika://track/";
    muvika.resolves = true;

    // Expected results are compared by address, so each row names the exact plugin that must
    // answer, or null when no prefix fits.
    const struct {
        const char* url;
        ZBBrowserPlugin* expected;
    } cases[] = {{"kcp://track/12", &resolving},
                 {"/songs/kcp://track/12", &resolving},   // a link anywhere in the location
                 {"muvika://track/42", &muvika},
                 {"tidal://track/1", nullptr},
                 {"", nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(ZBBrowserPlugin::findByTrackUrl(ZBString(c.url)), c.expected) << c.url;
    // Whether a plugin resolves is asked at each lookup and not remembered. With the flag off, the
    // same URL that was found above finds nothing, and it does not fall back to the silent plugin
    // either.
    resolving.resolves = false;
    EXPECT_EQ(ZBBrowserPlugin::findByTrackUrl(ZBString("kcp://track/12")), nullptr);
}

TEST(BrowserPlugin, RowsMenusAndNamesGoThroughTheHost)
{
    RecordingBrowserHost host;
    // The first node of the tree gets id 0, so the plugin's own root, created below it, becomes
    // node 1. The numbers in the rest of the test depend on this.
    host.tree.addNode(ZBBrowserItem(), true, -1, -1);
    RecordingBrowserPlugin plugin(&host, "service", 11);
    plugin.createRootNode(0);
    ASSERT_EQ(plugin.getRootNodeId(), 1);
    const ZBBrowserTreeNode* root = host.tree.findNode(1);
    EXPECT_EQ(root->item.owner, &plugin);
    EXPECT_EQ(root->item.type, -1);

    ZBBrowserItem listRow;
    listRow.type = -1;
    listRow.childrenLoaded = 1;
    listRow.owner = &plugin;
    // Starts at a value that is no node id, so that a node id written by addList can be told from
    // an untouched variable.
    int32_t listNode = -5;
    // Three results come back from one call: the return value is the list slot, the slot is also
    // written into listRow, and the new node's id goes to listNode.
    EXPECT_EQ(host.addList(ZBString("Search"), false, plugin.getRootNodeId(), &listRow, true, &listNode, -1, -1,
                           ZBBrowserHost::kListKindPluginSearch, nullptr),
              0);
    EXPECT_EQ(listRow.listSlot, 0);
    EXPECT_NE(host.getListBySlot(0), nullptr);
    host.setItemName(plugin.getRootNodeId(), ZBString("Service (connected)"), true);
    EXPECT_EQ(host.tree.findNode(1)->item.name.toStdString(), "Service (connected)");
    EXPECT_TRUE(host.tree.findNode(1)->expanded);
    EXPECT_TRUE(host.isTreeChanged());

    // The visible rows are given as node ids from top to bottom. Row 2 is therefore the list node,
    // and getVisibleRow has to return its id together with the item that carries slot 0.
    host.rows = {0, 1, listNode};
    ZBBrowserItem item;
    int32_t nodeId = -1;
    ASSERT_TRUE(host.getVisibleRow(2, &item, &nodeId));
    EXPECT_EQ(nodeId, listNode);
    EXPECT_EQ(item.listSlot, 0);
    // A right click on the plugin's root at 30,40 leaves two traces: the plugin logs the
    // activation and the host logs the request for a menu, with the plugin's type id 11 in front
    // of the position.
    plugin.onNodeActivated(1, true, 30, 40);
    plugin.onMenuCommand(580);
    // Each log is compared as a whole, so an extra call or a changed order fails too. Creating the
    // root row leaves no entry in the host's log, only in the plugin's.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"addList Search kind 8", "setItemName 1 Service (connected)",
                                                    "menu 11 at 30,40"}));
    EXPECT_EQ(*plugin.calls, (std::vector<std::string>{"service createRootNode 0", "service activated 1 right",
                                                       "service menu 580"}));
}

// A program folder with an "images" folder, set up as start-up sets it up.
class BrowserPluginFoldersTest : public ::testing::Test {
protected:
    // Must stay the first member: the paths below are built from it in the order of declaration,
    // and it is destroyed after them.
    TempFolder temp;
    std::string program = temp / "program";
    std::string images = program + "/images/";
    std::string home = temp / "home";
    std::vector<std::pair<const char*, std::string>> savedEnv;

    void SetUp() override
    {
        fs::create_directories(program + "/languages");
        fs::create_directories(images);
        fs::create_directories(home);
        // The old values are copied into strings before the first setenv, because a later change
        // of the environment may invalidate what getenv returned. The one-character mark stands
        // for a variable that was not set, which keeps it apart from one that was set to nothing.
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* old = std::getenv(name);
            savedEnv.emplace_back(name, old ? old : "\x01");
        }
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        // A failure here skips the test body, but TearDown still runs. The environment has been
        // saved by then, so it can be restored in that case too.
        ASSERT_TRUE(createAppDataFolders(ZBString(program + "/norvikdecks")));
        initTestImageHandlers();
    }
    void TearDown() override
    {
        // Undoes what SetUp and the tests changed for the whole process. A decoder or preference
        // store left behind would be seen by the next test.
        setBrowserLogoDecoder(nullptr);
        deletePreferences();
        resetAppDataFoldersForTesting();
        for (const auto& [name, value] : savedEnv)
            if (value == "\x01")
                unsetenv(name);
            else
                setenv(name, value.c_str(), 1);
    }

    // Encodes a square picture in memory and stores the bytes in the images folder. The assertion
    // only leaves this helper, so after a failed encoding the calling test goes on without the
    // file.
    void writePng(const std::string& name, int size, const PixelMaker& maker)
    {
        wxMemoryOutputStream out;
        ASSERT_TRUE(makeImage(size, size, maker, true).SaveFile(out, wxBITMAP_TYPE_PNG));
        std::string bytes(out.GetLength(), '\0');
        out.CopyTo(bytes.data(), bytes.size());
        temp.write("program/images/" + name, bytes);
    }
};

// Counts the decodes, each of which follows one read of the file.
int logoReads = 0;

// Counts before it decodes, so a picture that fails to decode counts as well. The channel count
// and the size outputs are needed by the loader's signature and are dropped; only the pixels and
// the result go back to the plugin.
bool countingDecoder(const uint8_t* data, size_t size, int32_t width, int32_t height, bool swap,
                     std::vector<uint8_t>& pixels)
{
    ++logoReads;
    uint8_t fourChannels = 0;
    uint32_t w = 0, h = 0;
    size_t bytes = 0;
    return loadImageFromMemory(data, size, true, pixels, fourChannels, w, h, bytes, width, height, swap);
}

TEST_F(BrowserPluginFoldersTest, LogoIsReadOncePerSizeAndOnlyForTheRootRow)
{
    writePng("logo.png", 8, solid(200, 100, 50));
    setBrowserLogoDecoder(countingDecoder);
    logoReads = 0;
    RecordingBrowserHost host;
    RecordingBrowserPlugin plugin(&host, "service", 11);
    plugin.logoFile = "logo.png";
    // The root id is set by hand, without a tree, because getLogo only compares it with the node
    // id it is given.
    plugin.setRootNodeId(4);

    // The steps build on each other and must keep their order. The cache holds one size at a time:
    // 16x16 is read as number 1, 24x12 replaces it as number 2, and going back to 16x16 costs read
    // number 3. Node id -1 names no row and gets the logo as the root does.
    const struct {
        int32_t width, height, nodeId;
        bool pixels;
        int reads;   // reads so far
    } steps[] = {
        {1, 16, 4, false, 0},    // size below 2: nothing read
        {16, 0, -1, false, 0},
        {16, 16, 7, false, 0},   // a row that is not the plugin's root
        {16, 16, 4, true, 1},
        {16, 16, -1, true, 1},   // same size: the cached picture
        {16, 16, 4, true, 1},
        {24, 12, 4, true, 2},    // another size: read again
        {16, 16, 4, true, 3},
        {1, 1, 4, false, 3},     // refused without touching the cache
        {16, 16, 4, true, 3},
    };
    for (const auto& s : steps) {
        const uint8_t* logo = plugin.getLogo(s.width, s.height, false, s.nodeId);
        EXPECT_EQ(logo != nullptr, s.pixels) << s.width << "x" << s.height << " node " << s.nodeId;
        EXPECT_EQ(logoReads, s.reads) << s.width << "x" << s.height << " node " << s.nodeId;
    }
}

TEST_F(BrowserPluginFoldersTest, LogoDecodedByTheToolkitsDecoder)
{
    writePng("logo.png", 8, solid(200, 100, 50));
    installBrowserLogoDecoder();
    RecordingBrowserHost host;
    RecordingBrowserPlugin plugin(&host, "service", 11);
    plugin.logoFile = "logo.png";
    // The 8x8 picture is scaled to 4x4, which gives 16 pixels of four bytes each. It has one
    // colour, so scaling cannot change the values, and every pixel must be opaque.
    const uint8_t* logo = plugin.getLogo(4, 4, false, -1);
    ASSERT_NE(logo, nullptr);
    for (int pixel = 0; pixel < 16; ++pixel) {
        EXPECT_EQ(logo[pixel * 4], 200);
        EXPECT_EQ(logo[pixel * 4 + 1], 100);
        EXPECT_EQ(logo[pixel * 4 + 2], 50);
        EXPECT_EQ(logo[pixel * 4 + 3], 255);
    }
    // Asks for another size, so the cached 4x4 picture cannot answer. Swapping exchanges the first
    // and third byte of a pixel: 200, 100, 50 becomes 50, 100, 200. The earlier pointer is not
    // used after this call, since the cached picture may have been replaced.
    const uint8_t* swapped = plugin.getLogo(6, 6, true, -1);
    ASSERT_NE(swapped, nullptr);
    EXPECT_EQ(swapped[0], 50);
    EXPECT_EQ(swapped[2], 200);

    // A file that is not a picture fails once per size, and the failure is remembered.
    temp.write("program/images/broken.png", "not a picture");
    plugin.logoFile = "broken.png";
    EXPECT_EQ(plugin.getLogo(8, 8, false, -1), nullptr);
    EXPECT_EQ(plugin.getLogo(8, 8, false, -1), nullptr);
}

TEST_F(BrowserPluginFoldersTest, MissingLogoIsLookedForAtMostOnceASecond)
{
    setBrowserLogoDecoder(countingDecoder);
    logoReads = 0;
    ManualBrowserClock clock;
    RecordingBrowserHost host;
    RecordingBrowserPlugin plugin(&host, "service", 11);
    // Set before the first getLogo, so that the time of the failed attempt already comes from the
    // manual clock.
    plugin.setClockForTesting(&clock);
    plugin.logoFile = "late.png";

    EXPECT_EQ(plugin.getLogo(16, 16, false, -1), nullptr);
    // From here on the file exists. The null results in the loop therefore come from the waiting
    // time and not from the disk.
    writePng("late.png", 8, solid(1, 2, 3));
    // Frames within the second do not open the file again.
    for (int frame = 0; frame < 50; ++frame) {
        clock.now += 16;
        ASSERT_EQ(plugin.getLogo(16, 16, false, -1), nullptr) << frame;
    }
    EXPECT_EQ(logoReads, 0);
    // The 50 frames of 16 add up to 800, and 200 more make exactly 1000, the point at which the
    // plugin looks again.
    clock.now += 200;
    EXPECT_NE(plugin.getLogo(16, 16, false, -1), nullptr);
    EXPECT_EQ(logoReads, 1);
}

TEST(BrowserPluginMakers, EachFilledPositionWhoseMakerAgreesGetsItsPlugin)
{
    RecordingBrowserHost host;
    std::vector<int32_t> asked;
    // Each maker keeps its own copy of position but refers to the one vector in this test, which
    // is why the makers must be cleared before the vector goes away.
    for (int32_t position : {2, 10, 13})
        setBrowserPluginMaker(position, [&asked, position](ZBBrowserHost& forHost) -> std::unique_ptr<ZBBrowserPlugin> {
            // Noted before the maker decides, so position 13 shows up in the list although it
            // yields no plugin.
            asked.push_back(position);
            if (position == 13)
                return nullptr;   // a service that is not configured
            // The position doubles as the type id, which lets the checks below see that each
            // plugin landed at the position of its own maker.
            return std::make_unique<RecordingBrowserPlugin>(&forHost, "p" + std::to_string(position), position);
        });
    // These two return nothing and do not write to asked, so they leave no trace in the checks
    // below; the calls themselves just have to go through.
    setBrowserPluginMaker(16, [](ZBBrowserHost&) { return std::unique_ptr<ZBBrowserPlugin>(); });
    setBrowserPluginMaker(-1, [](ZBBrowserHost&) { return std::unique_ptr<ZBBrowserPlugin>(); });

    ZBBrowserPlugins plugins = makeBrowserPlugins(host);
    EXPECT_EQ(asked, (std::vector<int32_t>{2, 10, 13}));
    for (int32_t position = 0; position < kBrowserPluginPositions; ++position) {
        const bool filled = position == 2 || position == 10;
        ASSERT_EQ(plugins[size_t(position)] != nullptr, filled) << position;
        if (filled) {
            EXPECT_EQ(plugins[size_t(position)]->getTypeId(), position);
            EXPECT_EQ(plugins[size_t(position)]->getBrowser(), &host);
        }
    }
    // The list holds plain pointers while plugins keeps the ownership, so it is usable only as
    // long as plugins lives. An empty position stays in it as null, which keeps the indexes equal.
    const auto list = browserPluginList(plugins);
    EXPECT_EQ(list[10], plugins[10].get());
    EXPECT_EQ(list[13], nullptr);

    // Affects only what is made afterwards: the plugins built above stay alive in their own array.
    clearBrowserPluginMakers();
    ZBBrowserPlugins none = makeBrowserPlugins(host);
    for (const auto& plugin : none)
        EXPECT_EQ(plugin, nullptr);
}

TEST_F(BrowserPluginFoldersTest, ServiceMakersAgreeOnlyWhenConfiguredAndEnabled)
{
    EXPECT_FALSE(isBrowserServiceEnabled("ServiceTidalApiBase", "DisableTidal"));   // no store yet
    loadPreferences();
    ZBPreferences* preferences = getPreferences();
    ASSERT_NE(preferences, nullptr);
    // The second and third case share the address and differ only in the disable setting, so that
    // setting alone is enough to turn a configured service off.
    const struct {
        const char* address;
        int32_t disabled;
        bool enabled;
    } cases[] = {{"", 0, false}, {"https://127.0.0.1:9/", 0, true}, {"https://127.0.0.1:9/", 1, false}};
    for (const auto& c : cases) {
        // The settings are changed in place and read again at each call, so no reload is needed
        // between the cases.
        preferences->setString("ServiceTidalApiBase", c.address, false, ZBPreferences::Program);
        preferences->setInt("DisableTidal", c.disabled, false, ZBPreferences::Program);
        EXPECT_EQ(isBrowserServiceEnabled("ServiceTidalApiBase", "DisableTidal"), c.enabled)
            << c.address << " " << c.disabled;
    }
}

}  // namespace
