/*
 * Checks the fourteen-digit local time value and the schedule windows that are expressed in it. A
 * time is one integer laid out as year, month, day, hour, minute and second, so comparing two
 * integers compares two moments. The schedule tests wrap window elements in a small XML page, pass
 * its root to loadFromXML, which returns the number of windows kept, and then ask isActive about
 * chosen moments. The source of the current time is shared by the whole process, so the test that
 * replaces it also puts the default back.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include <libxml/parser.h>

#include "common/ZBDateTime.h"
#include "common/ZBSchedule.h"
#include "common/ZBXMLHelpers.h"
#include "tests/support/CapturedLog.h"

namespace {

// The page element of a one-page document, kept alive with its document.
class PageElement {
public:
    // Malformed text gives a null document, and get() then returns null as well.
    explicit PageElement(const std::string& schedules)
    {
        const std::string xml = "<page>" + schedules + "</page>";
        document = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, 0);
    }
    ~PageElement() { freeXMLDoc(document); }
    // The node belongs to the document, so it must not be used once this object is gone.
    xmlNodePtr get() const { return xmlDocGetRootElement(document); }

private:
    xmlDocPtr document = nullptr;
};

ZBDateTimeValue fixedNow() { return 20261215143000; }

}  // namespace

TEST(DateTime, NowIsTheLocalTimeAsFourteenDigits)
{
    // Each field is zero-padded, so 9 March sorts before 10 December as a number too. Fourteen
    // digits do not fit in 32 bits, hence stoll.
    const auto localDigits = [] {
        const time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        char digits[32];
        strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &local);
        return std::stoll(digits);
    };
    // Bracketing the call between two readings keeps the test right when a second ticks over in
    // the middle.
    const long long before = localDigits();
    const ZBDateTimeValue now = getDateTimeNow();
    EXPECT_GE(now, before);
    EXPECT_LE(now, localDigits());

    setDateTimeNowSource(fixedNow);
    EXPECT_EQ(getDateTimeNow(), 20261215143000);
    setDateTimeNowSource(nullptr);
    const long long restored = localDigits();
    EXPECT_GE(getDateTimeNow(), restored);
}

TEST(DateTime, DigitsParseOnlyAsFourteen)
{
    EXPECT_EQ(parseDateTimeDigits("20261215143000"), 20261215143000);
    EXPECT_EQ(parseDateTimeDigits("00000000000001"), 1);
    // In order: thirteen digits, fifteen digits, separators, fourteen digits with a letter after
    // them, and nothing. Digits alone cannot give a negative number, so -1 is free to mean
    // failure.
    for (const char* bad : {"2026121514300", "202612151430000", "2026-12-15 14:30", "2026121514300x", ""})
        EXPECT_EQ(parseDateTimeDigits(bad), -1) << bad;
    EXPECT_EQ(parseDateTimeDigits(nullptr), -1);
}

TEST(Schedule, WindowsIncludeTheirStartAndExcludeTheirEnd)
{
    // The second window runs past midnight; as the date is part of the number, 20261225015959
    // still lies between its two ends.
    PageElement page("<schedules>"
                     "<schedule starttime='20261215120000' endtime='20261215130000'/>"
                     "<schedule starttime='20261224180000' endtime='20261225020000'/>"
                     "</schedules>");
    ZBSchedule schedule;
    EXPECT_EQ(ZBSchedule::loadFromXML(page.get(), &schedule), 2);
    const struct {
        ZBDateTimeValue now;
        bool active;
    } cases[] = {
        {20261215115959, false}, {20261215120000, true},  {20261215125959, true},  {20261215130000, false},
        {20261224235959, true},  {20261225015959, true},  {20261225020000, false}, {20270101000000, false},
    };
    for (const auto& one : cases)
        EXPECT_EQ(schedule.isActive(one.now), one.active) << one.now;
}

TEST(Schedule, NoWindowMeansAlways)
{
    ZBSchedule schedule;
    // This window would make both moments below inactive, so the checks pass only if loading drops
    // the old windows even when it finds no new ones.
    schedule.addWindow(1, 2);
    PageElement page("<items/>");
    EXPECT_EQ(ZBSchedule::loadFromXML(page.get(), &schedule), 0);
    EXPECT_TRUE(schedule.isActive(20261215143000));
    EXPECT_EQ(ZBSchedule::loadFromXML(nullptr, &schedule), 0);
    EXPECT_TRUE(schedule.isActive(0));
}

TEST(Schedule, OpenEndsAndMalformedWindows)
{
    PageElement page("<schedules>"
                     "<schedule starttime='20261215120000'/>"                            // from then on
                     "<schedule endtime='20260101000000'/>"                              // until then
                     "<schedule starttime='2026-12-01' endtime='20261202000000'/>"       // left out
                     "<schedule starttime='20261210000000' endtime='20261209000000'/>"   // left out
                     "</schedules>");
    ZBSchedule schedule;
    std::string log = capturedLog([&] { EXPECT_EQ(ZBSchedule::loadFromXML(page.get(), &schedule), 2); });
    EXPECT_TRUE(logContains(log, "schedule window left out")) << log;
    // The first two checks sit on either side of the window without a start. Noon on 1 December
    // would be active if the dashed start were read as a date or as an open one, and noon on 9
    // December if the reversed ends were swapped.
    EXPECT_TRUE(schedule.isActive(20251231235959));
    EXPECT_FALSE(schedule.isActive(20260101000000));
    EXPECT_FALSE(schedule.isActive(20261201120000));
    EXPECT_FALSE(schedule.isActive(20261209120000));
    EXPECT_TRUE(schedule.isActive(20261215120000));
    EXPECT_TRUE(schedule.isActive(99991231235959));
}

TEST(Schedule, KeepsThirtyWindows)
{
    // Thirty-one windows, one for each day of December from 10:00 to 11:00. The first thirty in
    // document order stay, so the 30th is active at 10:30 and the 31st is not.
    std::string windows = "<schedules>";
    for (int day = 1; day <= 31; ++day) {
        const std::string date = "202612" + std::string(day < 10 ? "0" : "") + std::to_string(day);
        windows += "<schedule starttime='" + date + "100000' endtime='" + date + "110000'/>";
    }
    PageElement page(windows + "</schedules>");
    ZBSchedule schedule;
    std::string log = capturedLog([&] { EXPECT_EQ(ZBSchedule::loadFromXML(page.get(), &schedule), 30); });
    EXPECT_TRUE(logContains(log, "schedule holds 30 windows")) << log;
    EXPECT_TRUE(schedule.isActive(20261230103000));
    EXPECT_FALSE(schedule.isActive(20261231103000));
}
