/*
 * Holds two constant code-and-name tables and serves them by index and by text. The window fills a
 * choice by walking from 0 to the count minus one, turns the selected index back into a code, and
 * later finds the row again from the kept code. This works only while choice and table keep the
 * same order. Codes, not indices, are kept between windows, so rows may move without spoiling a
 * kept value. Some codes stand in both tables for different places ("AL" is Albania and Alabama),
 * so a find must go to the right table.
 */
#include "integrations/kcp/KCPFormLists.h"

#include <iterator>

#include "integrations/runtime/CodeNameTable.h"

namespace {

// ISO 3166-1 codes, with the withdrawn "AN" (Netherlands Antilles) and "CS" (Serbia and
// Montenegro) kept as the service knows them.
const CodeNameRow kCountries[] = {
    {"US", "United States"}, {"AF", "Afghanistan"}, {"AL", "Albania"}, {"DZ", "Algeria"}, {"AS", "American Samoa"},
    {"AD", "Andorra"}, {"AO", "Angola"}, {"AI", "Anguilla"}, {"AQ", "Antarctica"}, {"AG", "Antigua and Barbuda"},
    {"AR", "Argentina"}, {"AM", "Armenia"}, {"AW", "Aruba"}, {"AU", "Australia"}, {"AT", "Austria"},
    {"AZ", "Azerbaijan"}, {"BS", "Bahamas"}, {"BH", "Bahrain"}, {"BD", "Bangladesh"}, {"BB", "Barbados"},
    {"BY", "Belarus"}, {"BE", "Belgium"}, {"BZ", "Belize"}, {"BJ", "Benin"}, {"BM", "Bermuda"}, {"BT", "Bhutan"},
    {"BO", "Bolivia"}, {"BA", "Bosnia and Herzegovina"}, {"BW", "Botswana"}, {"BV", "Bouvet Island"},
    {"BR", "Brazil"}, {"BN", "Brunei Darussalam"}, {"BG", "Bulgaria"}, {"BF", "Burkina Faso"}, {"BI", "Burundi"},
    {"KH", "Cambodia"}, {"CM", "Cameroon"}, {"CA", "Canada"}, {"CV", "Cape Verde"}, {"KY", "Cayman Islands"},
    {"CF", "Central African Republic"}, {"TD", "Chad"}, {"CL", "Chile"}, {"CN", "China"}, {"CX", "Christmas Island"},
    {"CC", "Cocos (Keeling) Islands"}, {"CO", "Colombia"}, {"KM", "Comoros"}, {"CG", "Congo"}, {"CK", "Cook Islands"},
    {"CR", "Costa Rica"}, {"CI", "Cote D'Ivoire"}, {"HR", "Croatia"}, {"CU", "Cuba"}, {"CY", "Cyprus"},
    {"CZ", "Czech Republic"}, {"DK", "Denmark"}, {"DJ", "Djibouti"}, {"DM", "Dominica"}, {"DO", "Dominican Republic"},
    {"EC", "Ecuador"}, {"EG", "Egypt"}, {"SV", "El Salvador"}, {"GQ", "Equatorial Guinea"}, {"ER", "Eritrea"},
    {"EE", "Estonia"}, {"ET", "Ethiopia"}, {"FK", "Falkland Islands (Malvinas)"}, {"FO", "Faroe Islands"},
    {"FJ", "Fiji"}, {"FI", "Finland"}, {"FR", "France"}, {"GF", "French Guiana"}, {"PF", "French Polynesia"},
    {"TF", "French Southern Territories"}, {"GA", "Gabon"}, {"GM", "Gambia"}, {"GE", "Georgia"}, {"DE", "Germany"},
    {"GH", "Ghana"}, {"GI", "Gibraltar"}, {"GR", "Greece"}, {"GL", "Greenland"}, {"GD", "Grenada"},
    {"GP", "Guadeloupe"}, {"GU", "Guam"}, {"GT", "Guatemala"}, {"GN", "Guinea"}, {"GW", "Guinea-Bissau"},
    {"GY", "Guyana"}, {"HT", "Haiti"}, {"VA", "Holy See (Vatican City State)"}, {"HN", "Honduras"},
    {"HK", "Hong Kong"}, {"HU", "Hungary"}, {"IS", "Iceland"}, {"IN", "India"}, {"ID", "Indonesia"},
    {"IR", "Iran, Islamic Republic of"}, {"IQ", "Iraq"}, {"IE", "Ireland"}, {"IL", "Israel"}, {"IT", "Italy"},
    {"JM", "Jamaica"}, {"JP", "Japan"}, {"JO", "Jordan"}, {"KZ", "Kazakhstan"}, {"KE", "Kenya"}, {"KI", "Kiribati"},
    {"KR", "Korea, Republic of"}, {"KW", "Kuwait"}, {"KG", "Kyrgyzstan"}, {"LV", "Latvia"}, {"LB", "Lebanon"},
    {"LS", "Lesotho"}, {"LR", "Liberia"}, {"LY", "Libyan Arab Jamahiriya"}, {"LI", "Liechtenstein"},
    {"LT", "Lithuania"}, {"LU", "Luxembourg"}, {"MO", "Macao"}, {"MK", "Macedonia"}, {"MG", "Madagascar"},
    {"MW", "Malawi"}, {"MY", "Malaysia"}, {"MV", "Maldives"}, {"ML", "Mali"}, {"MT", "Malta"},
    {"MH", "Marshall Islands"}, {"MQ", "Martinique"}, {"MR", "Mauritania"}, {"MU", "Mauritius"}, {"YT", "Mayotte"},
    {"MX", "Mexico"}, {"MD", "Moldova, Republic of"}, {"MC", "Monaco"}, {"MN", "Mongolia"}, {"MS", "Montserrat"},
    {"MA", "Morocco"}, {"MZ", "Mozambique"}, {"MM", "Myanmar"}, {"NA", "Namibia"}, {"NR", "Nauru"}, {"NP", "Nepal"},
    {"NL", "Netherlands"}, {"AN", "Netherlands Antilles"}, {"NC", "New Caledonia"}, {"NZ", "New Zealand"},
    {"NI", "Nicaragua"}, {"NE", "Niger"}, {"NG", "Nigeria"}, {"NU", "Niue"}, {"NF", "Norfolk Island"},
    {"MP", "Northern Mariana Islands"}, {"NO", "Norway"}, {"OM", "Oman"}, {"PK", "Pakistan"}, {"PW", "Palau"},
    {"PS", "Palestinian Territory, Occupied"}, {"PA", "Panama"}, {"PG", "Papua New Guinea"}, {"PY", "Paraguay"},
    {"PE", "Peru"}, {"PH", "Philippines"}, {"PN", "Pitcairn"}, {"PL", "Poland"}, {"PT", "Portugal"},
    {"PR", "Puerto Rico"}, {"QA", "Qatar"}, {"RE", "Reunion"}, {"RO", "Romania"}, {"RU", "Russian Federation"},
    {"RW", "Rwanda"}, {"SH", "Saint Helena"}, {"KN", "Saint Kitts and Nevis"}, {"LC", "Saint Lucia"},
    {"PM", "Saint Pierre and Miquelon"}, {"WS", "Samoa"}, {"SM", "San Marino"}, {"ST", "Sao Tome and Principe"},
    {"SA", "Saudi Arabia"}, {"SN", "Senegal"}, {"CS", "Serbia and Montenegro"}, {"SC", "Seychelles"},
    {"SL", "Sierra Leone"}, {"SG", "Singapore"}, {"SK", "Slovakia"}, {"SI", "Slovenia"}, {"SB", "Solomon Islands"},
    {"SO", "Somalia"}, {"ZA", "South Africa"}, {"ES", "Spain"}, {"LK", "Sri Lanka"}, {"SD", "Sudan"},
    {"SR", "Suriname"}, {"SJ", "Svalbard and Jan Mayen"}, {"SZ", "Swaziland"}, {"SE", "Sweden"},
    {"CH", "Switzerland"}, {"SY", "Syrian Arab Republic"}, {"TW", "Taiwan, Province of China"}, {"TJ", "Tajikistan"},
    {"TZ", "Tanzania, United Republic of"}, {"TH", "Thailand"}, {"TL", "Timor-Leste"}, {"TG", "Togo"},
    {"TK", "Tokelau"}, {"TO", "Tonga"}, {"TT", "Trinidad and Tobago"}, {"TN", "Tunisia"}, {"TR", "Turkey"},
    {"TM", "Turkmenistan"}, {"TC", "Turks and Caicos Islands"}, {"TV", "Tuvalu"}, {"UG", "Uganda"}, {"UA", "Ukraine"},
    {"AE", "United Arab Emirates"}, {"GB", "United Kingdom"}, {"US", "United States"}, {"UY", "Uruguay"},
    {"UZ", "Uzbekistan"}, {"VU", "Vanuatu"}, {"VE", "Venezuela"}, {"VN", "Viet Nam"},
    {"VG", "Virgin Islands, British"}, {"VI", "Virgin Islands, U.s."}, {"WF", "Wallis and Futuna"},
    {"EH", "Western Sahara"}, {"YE", "Yemen"}, {"ZM", "Zambia"}, {"ZW", "Zimbabwe"},
};

// Postal abbreviations.
const CodeNameRow kStates[] = {
    {"NA", "-Non-US/Canada-"}, {"AL", "Alabama"}, {"AK", "Alaska"}, {"AB", "Alberta"}, {"AZ", "Arizona"},
    {"AR", "Arkansas"}, {"BC", "British Columbia"}, {"CA", "California"}, {"CO", "Colorado"}, {"CT", "Connecticut"},
    {"DC", "District of Columbia"}, {"DE", "Delaware"}, {"FL", "Florida"}, {"GA", "Georgia"}, {"HI", "Hawaii"},
    {"ID", "Idaho"}, {"IL", "Illinois"}, {"IN", "Indiana"}, {"IA", "Iowa"}, {"KS", "Kansas"}, {"KY", "Kentucky"},
    {"LA", "Louisiana"}, {"ME", "Maine"}, {"MB", "Manitoba"}, {"MD", "Maryland"}, {"MA", "Massachusetts"},
    {"MI", "Michigan"}, {"MN", "Minnesota"}, {"MS", "Mississippi"}, {"MO", "Missouri"}, {"MT", "Montana"},
    {"NE", "Nebraska"}, {"NV", "Nevada"}, {"NB", "New Brunswick"}, {"NL", "Newfoundland/Labrador"},
    {"NH", "New Hampshire"}, {"NJ", "New Jersey"}, {"NM", "New Mexico"}, {"NY", "New York"}, {"NC", "North Carolina"},
    {"ND", "North Dakota"}, {"NT", "Northwest Territories"}, {"NS", "Nova Scotia"}, {"NU", "Nunavut"}, {"OH", "Ohio"},
    {"OK", "Oklahoma"}, {"ON", "Ontario"}, {"OR", "Oregon"}, {"PA", "Pennsylvania"}, {"PE", "Price Edward Island"},
    {"QC", "Quebec"}, {"RI", "Rhode Island"}, {"SK", "Saskatchewan"}, {"SC", "South Carolina"},
    {"SD", "South Dakota"}, {"TN", "Tennessee"}, {"TX", "Texas"}, {"UT", "Utah"}, {"VT", "Vermont"},
    {"VA", "Virginia"}, {"WA", "Washington"}, {"WV", "West Virginia"}, {"WI", "Wisconsin"}, {"WY", "Wyoming"},
    {"YT", "Yukon Terr"},
};

} // namespace

// The array's own size is the count, so a new row needs no second change. It is an int because the
// getters and the loop that fills the choice count in int.
int getKCPCountryCount() { return int(std::size(kCountries)); }
// The index is used unchecked: the -1 that a find gives for no match must be sorted out by the
// caller first, as selectedListCode does with its own row. The pointer leads to a string literal,
// so it stays valid for the whole run and nobody frees it.
const char* getKCPCountryCode(int index) { return kCountries[index].code; }
// Same index rule as for the code. "United States" comes back for row 0 and again for its place in
// the alphabet; both rows have the code "US", so it does not matter which one the user picks.
const char* getKCPCountryName(int index) { return kCountries[index].name; }
// The first match wins, so "US" and "United States" both give 0: a user who picked the lower row
// sees the top one selected next time. "AF" gives 1, "af" gives -1. No name in the table is as
// short as a code, so a two-letter text can only match a code.
int findKCPCountryIndex(std::string_view text) { return findCodeNameRow(kCountries, text); }

// The first row, "-Non-US/Canada-", is counted too, so the count is one more than the number of
// real places.
int getKCPStateCount() { return int(std::size(kStates)); }
// Row 0 gives "NA", a real code and not an empty text, so an address outside the US and Canada
// passes the subscribe window's check that a state was chosen.
const char* getKCPStateCode(int index) { return kStates[index].code; }
// The window appends these names in index order, which is what makes a row of the choice a row of
// this table.
const char* getKCPStateName(int index) { return kStates[index].name; }
// A kept "CA" gives 7, California, while the same text in the country table means Canada. An empty
// text matches no row and gives -1, which leaves the choice without a selection.
int findKCPStateIndex(std::string_view text) { return findCodeNameRow(kStates, text); }
