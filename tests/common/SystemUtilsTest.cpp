/*
 * Checks the helpers that reach outside the program: commands, battery and processor load,
 * dialogs, application folders, identifiers and the clock. Battery and system load are read from
 * small files in a TempFolder whose path is passed in, so the expected figures do not depend on
 * the machine. The dialog handler and the environment belong to the whole process, so the tests
 * that change them restore them at their end. Processor load needs two calls that share one state
 * object, as it is worked out from the difference between readings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <string>

#include "common/ZBAppFolders.h"
#include "common/ZBSystemUtils.h"
#include "tests/common/TempFolder.h"

TEST(SystemUtils, RunCommandPassesArgumentsUntouchedAndCapturesBothStreams)
{
    TempFolder temp;
    // This file appears only if some shell expands the $(touch ...) argument.
    const std::string marker = temp / "should-not-exist";
    // Shell syntax in an argument is plain text: nothing is substituted or run.
    const std::string output = runCommand({"sh", "-c", "printf '%s|' \"$@\"; echo err >&2", "sh",
                                           "two words", "$(touch " + marker + ")", "a;b"});
    EXPECT_EQ(output, "two words|$(touch " + marker + ")|a;b|err\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The output comes back as written, with no line end added.
    EXPECT_EQ(runCommand({"/bin/echo", "-n", "x"}), "x");
    // A program that cannot be started and an empty command both give empty output.
    EXPECT_EQ(runCommand({"no-such-program-norvik"}), "");
    EXPECT_EQ(runCommand({}), "");
}

TEST(SystemUtils, BatteryLevelFromPowerSupplies)
{
    // A null field means that its file is not written, the way a mains adapter has no capacity
    // file.
    struct Supply { const char* name; const char* type; const char* online; const char* status; const char* capacity; };
    // Mains power that is online wins over the battery's own charge, so 42 percent reads as 0.42
    // unplugged but as 1.0 plugged in. With no supply at all the level is full, while a battery
    // without a capacity reads as empty.
    struct Case { const char* label; std::vector<Supply> supplies; float level; } cases[] = {
        {"desktop on mains", {{"AC", "Mains", "1", nullptr, nullptr}}, 1.0f},
        {"laptop unplugged", {{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Discharging", "42"}}, 0.42f},
        {"laptop plugged in", {{"AC", "Mains", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Charging", "42"}}, 1.0f},
        {"charge unknown", {{"BAT0", "Battery", nullptr, "Discharging", nullptr}}, 0.0f},
        {"no supplies", {}, 1.0f},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that a supply from the case before cannot be found again.
        TempFolder temp;
        for (const Supply& s : c.supplies) {
            const std::string folder = std::string(s.name) + "/";
            temp.write(folder + "type", std::string(s.type) + "\n");
            if (s.online) temp.write(folder + "online", std::string(s.online) + "\n");
            if (s.status) temp.write(folder + "status", std::string(s.status) + "\n");
            if (s.capacity) temp.write(folder + "capacity", std::string(s.capacity) + "\n");
        }
        // -1 lies outside the range of levels, so a call that left the output alone would show.
        float level = -1;
        getBatteryLevel(&level, temp.path().c_str());
        EXPECT_FLOAT_EQ(level, c.level) << c.label;
    }
    float level = -1;
    getBatteryLevel(&level, "/nonexistent/power_supply");
    EXPECT_FLOAT_EQ(level, 1.0f);
}

TEST(SystemUtils, CPUUsageFromTwoReadings)
{
    // The "cpu0" line is there to be passed over: only the first line holds the totals of all
    // processors.
    TempFolder temp;
    // user nice system idle iowait irq softirq steal
    const std::string stat = temp.write("stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3\n");
    ZBCPUUsageState state;
    float system = -1, process = -1;
    // The first call has nothing to compare with, so it reports zero and only stores its reading
    // for the next one.
    EXPECT_EQ(getCPUUsage(&state, &system, &process, stat.c_str()), 0.0f);
    EXPECT_EQ(system, 0.0f);
    EXPECT_EQ(process, 0.0f);
    EXPECT_TRUE(state.hasPrevious);

    // The counters only grow, so the load comes from the differences: user 150, nice 50 and system
    // 100 are busy, idle 600 and iowait 100 are not. That makes 300 / 1000 = 0.3; counting iowait
    // as busy would give 0.4.
    temp.write("stat", "cpu  250 50 200 1400 100 0 0 0 0 0\n");   // 300 busy of 1000 ticks
    getCPUUsage(&state, &system, &process, stat.c_str());
    EXPECT_NEAR(system, 0.3f, 1e-4);
    // The share of the test process itself is real and varies, so only its range can be checked.
    EXPECT_GE(process, 0.0f);
    EXPECT_LE(process, 1.0f);

    // A failed reading must not count as a previous one, or the next call would measure against
    // numbers never read.
    ZBCPUUsageState unreadable;
    EXPECT_EQ(getCPUUsage(&unreadable, &system, &process, (temp / "none").c_str()), 0.0f);
    EXPECT_FALSE(unreadable.hasPrevious);
}

TEST(SystemUtils, RegistryFindsNothingAndDialogsWithoutWindowsDecline)
{
    // The old text shows that a failed lookup clears the output instead of leaving it.
    ZBString value("stale");
    EXPECT_FALSE(readRegistryString(ZBRegistryRoot::CurrentUser,
                                    ZBString("Software/Microsoft/Windows"), ZBString("My Music"), value));
    EXPECT_TRUE(value.isEmpty());
    EXPECT_TRUE(isPlatform64Bit());
    // With no handler installed a question is answered with no, and a text prompt gives an empty
    // string, not the initial text "x".
    EXPECT_FALSE(showMessageDialog(ZBString("Sure?"), ZBString()));
    EXPECT_TRUE(getTextFromUser(ZBString("Name"), ZBString("Singer"), ZBString("x")).isEmpty());
}

namespace {

// Answers at once in place of real windows and keeps the last caption and address, so a test can
// see what the free functions passed on. Returning the offered text from getTextFromUser shows
// that the initial value arrives unchanged.
class RecordingHandler : public ZBDialogHandler {
public:
    bool showMessageDialog(const ZBString&, const ZBString& caption, wxWindow*) override
    {
        lastCaption = caption.toStdString();
        return true;
    }
    void showMessageBox(const ZBString&, const ZBString&, wxWindow*) override {}
    ZBString getTextFromUser(const ZBString&, const ZBString&, const ZBString& text, wxWindow*) override { return text; }
    bool openURL(const ZBString& url) override
    {
        lastURL = url.toStdString();
        return true;
    }
    std::string lastCaption;
    std::string lastURL;
};

} // namespace

TEST(SystemUtils, DialogsGoToTheInstalledHandler)
{
    RecordingHandler handler;
    // The handler is a local object, so it has to be uninstalled before the test returns. The
    // checks in between are all EXPECT, since a failing ASSERT would leave early and skip that.
    setDialogHandler(&handler);
    EXPECT_TRUE(showMessageDialog(ZBString("Exit?"), ZBString()));
    // An empty caption is replaced before the handler is called; the next call shows that a given
    // one is kept.
    EXPECT_EQ(handler.lastCaption, "SOLVO 3 RE x64");
    EXPECT_TRUE(showMessageDialog(ZBString("Exit?"), ZBString("Confirm")));
    EXPECT_EQ(handler.lastCaption, "Confirm");
    EXPECT_EQ(getTextFromUser(ZBString("Name"), ZBString(), ZBString("Anna")).toStdString(), "Anna");
    EXPECT_TRUE(openURL(ZBString("https://example.com")));
    EXPECT_EQ(handler.lastURL, "https://example.com");
    setDialogHandler(nullptr);
}

TEST(AppFolders, DataFolderFollowsXdgDataHome)
{
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    // The values are copied because setenv may invalidate what getenv returned. From here on the
    // two pointers only tell whether the variable was set.
    const std::string keepXdg = savedXdg ? savedXdg : "";
    const std::string keepHome = savedHome ? savedHome : "";

    setenv("XDG_DATA_HOME", "/data/xdg", 1);
    EXPECT_EQ(getAppDataFolder().toStdString(), "/data/xdg/KOVA-QUA3/");
    // The logs path has no slash at its end, unlike the other three, so a file name cannot simply
    // be appended to it.
    EXPECT_EQ(getLogsFolder().toStdString(), "/data/xdg/KOVA-QUA3/Logs");
    EXPECT_EQ(getSamplesFolder().toStdString(), "/data/xdg/KOVA-QUA3/Samples/");
    EXPECT_EQ(getStripesFolder().toStdString(), "/data/xdg/KOVA-QUA3/Stripes/");
    // A relative XDG_DATA_HOME counts as unset, and the folder then comes from HOME.
    setenv("XDG_DATA_HOME", "relative/ignored", 1);
    setenv("HOME", "/home/dj", 1);
    EXPECT_EQ(getAppDataFolder().toStdString(), "/home/dj/.local/share/KOVA-QUA3/");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(getLogsFolder().toStdString(), "/home/dj/.local/share/KOVA-QUA3/Logs");

    // XDG_DATA_HOME was unset just above, so it needs work only if it had a value; HOME still
    // holds the test's value and needs both branches.
    if (savedXdg) setenv("XDG_DATA_HOME", keepXdg.c_str(), 1);
    if (savedHome) setenv("HOME", keepHome.c_str(), 1); else unsetenv("HOME");
}

TEST(SystemUtils, IdentifiersAreRandomVersionFourTextsAndTheClockCountsMillisecondsSince1970)
{
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = createUUIDString();
        ASSERT_EQ(id.size(), 36u) << id;
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23. The length is
        // asserted first, so these positions exist.
        for (size_t at : {8u, 13u, 18u, 23u})
            ASSERT_EQ(id[at], '-') << id;
        for (char c : id)
            ASSERT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << id;
        // Position 14 opens the third group, where the version digit stands.
        ASSERT_EQ(id[14], '4') << "random identifiers are version 4: " << id;
        seen.insert(id);
    }
    // A set drops duplicates, so a single repeated identifier would leave fewer than 1000.
    EXPECT_EQ(seen.size(), 1000u);

    using namespace std::chrono;
    const int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const int64_t now = getUnixTimeMs();
    const int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
    EXPECT_GT(now, int64_t(1'600'000'000'000));  // a time after 2020, in milliseconds
}
