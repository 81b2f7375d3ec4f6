/*
 * Pins the country, state, province and language tables behind two account forms. One group of
 * tests fixes row counts, language rows and the results of lookups by code or name. The last test
 * compares the KCP codes with the ISO 3166 lists installed on the machine, so it depends on that
 * package. Row positions matter here, since the finders answer with an index that the getters then
 * take.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "integrations/kcp/KCPFormLists.h"
#include "integrations/muvika/MuvikaFormTables.h"

namespace {

TEST(AccountFormTables, HoldTheirRowCounts)
{
    EXPECT_EQ(getCountryCount(), 246);
    EXPECT_EQ(getUSStateCount(), 62);
    EXPECT_EQ(getCanadianProvinceCount(), 13);
    EXPECT_EQ(getLanguageCount(), 8);
    EXPECT_EQ(getKCPCountryCount(), 231);
    EXPECT_EQ(getKCPStateCount(), 65);
}

TEST(AccountFormTables, TheLanguagesAreTheServicesNumbersInOrder)
{
    const char* const expected[][2] = {{"36", "English"}, {"38", "Finnish"}, {"39", "French"},
                                       {"40", "German"},  {"42", "Italian"}, {"49", "Spanish"},
                                       {"50", "Swedish"}, {"59", "Turkish"}};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(getLanguageCode(i), expected[i][0]);
        EXPECT_EQ(getLanguageName(i), expected[i][1]);
    }
    // A finder accepts a name as well as a code, and the case must match: "english" is not found.
    EXPECT_EQ(findLanguageIndex("Finnish"), 1);
    EXPECT_EQ(findLanguageIndex("59"), 7);
    EXPECT_EQ(findLanguageIndex("english"), -1);
}

// The finders share one signature, which lets a single list of cases cover the different tables.
struct FindCase {
    int (*find)(std::string_view);
    const char* text;
    int index;
};

TEST(AccountFormTables, FindsCompareExactlyAndAnswerTheFirstRow)
{
    // The row is found by name, independently of the finder under test. The fallback is -2, so a
    // missing row cannot match the finder's own "not found" of -1.
    const int namibia = [] {
        for (int i = 0; i < getKCPCountryCount(); ++i)
            if (std::string(getKCPCountryName(i)) == "Namibia")
                return i;
        return -2;
    }();
    // The same text may give different rows in different tables: "Georgia" is 12 among the states
    // and 83 among the countries. "Yukon" and "New" fail because the beginning of a name is not
    // enough.
    const FindCase cases[] = {
        {findCountryIndex, "US", 231},
        {findCountryIndex, "United States", 231},
        {findCountryIndex, "CA", 39},
        {findCountryIndex, "GB", -1},
        {findCountryIndex, "us", -1},
        {findCountryIndex, "", -1},
        {findUSStateIndex, "Georgia", 12},
        {findCountryIndex, "Georgia", 83},
        {findCanadianProvinceIndex, "QC", 10},
        {findUSStateIndex, "QC", -1},
        {findKCPCountryIndex, "US", 0},
        {findKCPCountryIndex, "United States", 0},
        {findKCPCountryIndex, "GB", 217},   // the standard code of the United Kingdom
        {findKCPCountryIndex, "us", -1},
        {findKCPCountryIndex, "", -1},
        {findKCPCountryIndex, "united states", -1},
        {findKCPCountryIndex, "NA", namibia},
        {findKCPStateIndex, "NA", 0},
        {findKCPStateIndex, "Yukon Terr", 64},
        {findKCPStateIndex, "YT", 64},
        {findKCPStateIndex, "Yukon", -1},
        {findKCPStateIndex, "New", -1},
        {findKCPStateIndex, "", -1},
    };
    for (const FindCase& test : cases)
        EXPECT_EQ(test.find(test.text), test.index) << test.text;
    // Row 218 carries "US" as well, yet the lookup above answers 0: with duplicates the first row
    // wins.
    EXPECT_EQ(std::string(getKCPCountryCode(218)), "US");
    EXPECT_EQ(std::string(getKCPCountryName(namibia)), "Namibia");
    EXPECT_EQ(std::string(getKCPStateName(0)), "-Non-US/Canada-");
}

// Debian's ISO 3166 lists (package iso-codes).
cJSON* isoList(const std::string& part)
{
    // If the file is missing, the text stays empty and the parse gives null. Otherwise the caller
    // owns the result and must delete it.
    std::ifstream file("/usr/share/iso-codes/json/iso_" + part + ".json");
    std::stringstream text;
    text << file.rdbuf();
    return cJSON_Parse(text.str().c_str());
}

// Collects one string field of the entries that start with the prefix, and cuts the prefix off:
// "US-CA" with "US-" becomes "CA". A list that could not be loaded gives an empty set.
std::set<std::string> isoCodes(const std::string& part, const char* field, const char* prefix = "")
{
    std::set<std::string> codes;
    cJSON* root = isoList(part);
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, cJSON_GetObjectItem(root, part.c_str()))
    {
        const std::string code = cJSON_GetStringValue(cJSON_GetObjectItem(entry, field));
        if (code.rfind(prefix, 0) == 0)
            codes.insert(code.substr(std::string(prefix).size()));
    }
    cJSON_Delete(root);
    return codes;
}

TEST(AccountFormTables, TheKCPCodesAreTheStandardOnes)
{
    const std::set<std::string> countries = isoCodes("3166-1", "alpha_2");
    // Without this stop, a missing package would show up as a failure for nearly every row.
    ASSERT_GT(countries.size(), 200u) << "the iso-codes package is missing";
    std::set<std::string> withdrawn;
    // The four-letter codes of withdrawn countries begin with their former two-letter code, as
    // "AN" in "ANHH".
    for (const std::string& code : isoCodes("3166-3", "alpha_4"))
        withdrawn.insert(code.substr(0, 2));
    for (int i = 0; i < getKCPCountryCount(); ++i) {
        const std::string code = getKCPCountryCode(i);
        // These two codes are looked for among the withdrawn ones, the rest among the current
        // ones.
        const bool old = code == "AN" || code == "CS";
        EXPECT_TRUE(old ? withdrawn.count(code) > 0 : countries.count(code) > 0) << getKCPCountryName(i);
    }
    std::set<std::string> subdivisions = isoCodes("3166-2", "code", "US-");
    subdivisions.merge(isoCodes("3166-2", "code", "CA-"));
    // Starts at 1 because row 0 is the entry for places outside the US and Canada, whose code is
    // no subdivision.
    for (int i = 1; i < getKCPStateCount(); ++i)
        EXPECT_TRUE(subdivisions.count(getKCPStateCode(i)) > 0) << getKCPStateName(i);
}

} // namespace
