/*
 * Keeps four constant code/name tables and offers the same four operations on each: code by
 * position, name by position, row count, and text back to position. The position ties the two
 * sides together: a row chosen in the form goes through the code getter to the service, and a code
 * goes through the find back to its row. The tables are private to this unit, so callers reach
 * rows by position alone, and inserting a row shifts the positions after it. Counts are taken from
 * the arrays, so a new row needs no second edit.
 */
#include "integrations/muvika/MuvikaFormTables.h"

#include <iterator>

#include "integrations/runtime/CodeNameTable.h"

namespace {

// The service's own codes: ISO 3166-1 and the postal abbreviations, with its additions and older
// forms (AP Azores, EI Ireland (Eire), UK, ZR, NF, YK) kept as the service expects them.
const CodeNameRow kCountries[] = {
    {"AF", "Afghanistan"}, {"AL", "Albania"}, {"DZ", "Algeria"}, {"AS", "American Samoa"}, {"AD", "Andorra"},
    {"AO", "Angola"}, {"AI", "Anguilla"}, {"AQ", "Antarctica"}, {"AG", "Antigua and Barbuda"}, {"AR", "Argentina"},
    {"AM", "Armenia"}, {"AW", "Aruba"}, {"AU", "Australia"}, {"AT", "Austria"}, {"AZ", "Azerbaijan"},
    {"AP", "Azores"}, {"BS", "Bahamas"}, {"BH", "Bahrain"}, {"BD", "Bangladesh"}, {"BB", "Barbados"},
    {"BY", "Belarus"}, {"BE", "Belgium"}, {"BZ", "Belize"}, {"BJ", "Benin"}, {"BM", "Bermuda"}, {"BT", "Bhutan"},
    {"BO", "Bolivia"}, {"BA", "Bosnia Herzegovina"}, {"BW", "Botswana"}, {"BV", "Bouvet Island"}, {"BR", "Brazil"},
    {"IO", "British Indian Ocean Territory"}, {"VG", "British Virgin Islands"}, {"BN", "Brunei Darussalam"},
    {"BG", "Bulgaria"}, {"BF", "Burkina Faso"}, {"BI", "Burundi"}, {"KH", "Cambodia"}, {"CM", "Cameroon"},
    {"CA", "Canada"}, {"CV", "Cape Verde"}, {"KY", "Cayman Islands"}, {"CF", "Central African Republic"},
    {"TD", "Chad"}, {"CL", "Chile"}, {"CN", "China"}, {"CX", "Christmas Island"}, {"CC", "Cocos (Keeling) Islands"},
    {"CO", "Colombia"}, {"KM", "Comoros"}, {"CG", "Congo"}, {"CK", "Cook Islands"}, {"XE", "Corsica"},
    {"CR", "Costa Rica"}, {"CI", "Ivory Coast"}, {"HR", "Croatia"}, {"CU", "Cuba"}, {"CY", "Cyprus"},
    {"CZ", "Czech Republic"}, {"DK", "Denmark"}, {"DJ", "Djibouti"}, {"DM", "Dominica"},
    {"DO", "Dominican Republic"}, {"TP", "East Timor"}, {"EC", "Ecuador"}, {"EG", "Egypt"}, {"SV", "El Salvador"},
    {"GQ", "Equatorial Guinea"}, {"ER", "Eritrea"}, {"EE", "Estonia"}, {"ET", "Ethiopia"},
    {"FK", "Falkland Islands (Malvinas)"}, {"FO", "Faroe Islands"}, {"FJ", "Fiji"}, {"FI", "Finland"},
    {"FR", "France"}, {"FX", "France, Metropolitan"}, {"GF", "French Guiana"}, {"PF", "French Polynesia"},
    {"TA", "Tahiti"}, {"TF", "French Southern Territories"}, {"GA", "Gabon"}, {"GM", "Gambia"}, {"GE", "Georgia"},
    {"DE", "Germany"}, {"GH", "Ghana"}, {"GI", "Gibraltar"}, {"GR", "Greece"}, {"GL", "Greenland"},
    {"GD", "Grenada"}, {"GP", "Guadeloupe"}, {"GU", "Guam"}, {"GT", "Guatemala"}, {"GN", "Guinea"},
    {"GW", "Guinea-Bissau"}, {"GY", "Guyana"}, {"HT", "Haiti"}, {"HM", "Heard And McDonald"},
    {"VA", "Holy See (Vatican City State)"}, {"HN", "Honduras"}, {"HK", "Hong Kong"}, {"HU", "Hungary"},
    {"IS", "Iceland"}, {"IN", "India"}, {"ID", "Indonesia"}, {"IR", "Iran"}, {"IQ", "Iraq"}, {"IE", "Ireland"},
    {"EI", "Ireland (Eire)"}, {"IL", "Israel"}, {"IT", "Italy"}, {"JM", "Jamaica"}, {"JO", "Jordan"},
    {"KZ", "Kazakhstan"}, {"KE", "Kenya"}, {"KI", "Kiribati"}, {"KP", "Korea, North"}, {"KW", "Kuwait"},
    {"KG", "Kyrgyzstan"}, {"LA", "Laos"}, {"LV", "Latvia"}, {"LB", "Lebanon"}, {"LS", "Lesotho"}, {"LR", "Liberia"},
    {"LY", "Libya"}, {"LI", "Liechtenstein"}, {"LT", "Lithuania"}, {"LU", "Luxembourg"}, {"MO", "Macao"},
    {"MK", "Macedonia"}, {"MG", "Madagascar"}, {"ME", "Montenegro"}, {"MW", "Malawi"}, {"MY", "Malaysia"},
    {"MV", "Maldives"}, {"ML", "Mali"}, {"MT", "Malta"}, {"MH", "Marshall Islands"}, {"MQ", "Martinique"},
    {"MR", "Mauritania"}, {"MU", "Mauritius"}, {"YT", "Mayotte"}, {"MX", "Mexico"}, {"FM", "Micronesia"},
    {"MD", "Moldova"}, {"MC", "Monaco"}, {"MN", "Mongolia"}, {"MS", "Montserrat"}, {"MA", "Morocco"},
    {"MZ", "Mozambique"}, {"MM", "Myanmar (Burma)"}, {"NA", "Namibia"}, {"NR", "Nauru"}, {"NP", "Nepal"},
    {"NL", "Netherlands"}, {"AN", "Netherlands Antilles"}, {"NC", "New Caledonia"}, {"NZ", "New Zealand"},
    {"NI", "Nicaragua"}, {"NE", "Niger"}, {"NG", "Nigeria"}, {"NU", "Niue"}, {"NF", "Norfolk Island"},
    {"MP", "N. Mariana Islands"}, {"NO", "Norway"}, {"OM", "Oman"}, {"PK", "Pakistan"}, {"PW", "Palau"},
    {"PS", "Palestinian Territory"}, {"PA", "Panama"}, {"PG", "Papua New Guinea"}, {"PY", "Paraguay"},
    {"PE", "Peru"}, {"PH", "Philippines"}, {"PN", "Pitcairn"}, {"PL", "Poland"}, {"PT", "Portugal"},
    {"PR", "Puerto Rico"}, {"QA", "Qatar"}, {"RE", "Reunion"}, {"RO", "Romania"}, {"RU", "Russian Federation"},
    {"RW", "Rwanda"}, {"KN", "Saint Kitts And Nevis"}, {"SM", "San Marino"}, {"ST", "Sao Tome and Principe"},
    {"SA", "Saudi Arabia"}, {"SN", "Senegal"}, {"RS", "Serbia"}, {"SC", "Seychelles"}, {"SL", "Sierra Leone"},
    {"SG", "Singapore"}, {"SK", "Slovakia"}, {"SI", "Slovenia"}, {"SB", "Solomon Islands"}, {"SO", "Somalia"},
    {"ZA", "South Africa"}, {"GS", "South Georgia"}, {"KR", "Korea, South"}, {"ES", "Spain"}, {"LK", "Sri Lanka"},
    {"NV", "St. Christopher and Nevis"}, {"SH", "St. Helena"}, {"LC", "St. Lucia"},
    {"PM", "St. Pierre and Miquelon"}, {"VC", "St. Vincent and Grenadines"}, {"SD", "Sudan"}, {"SR", "Suriname"},
    {"SJ", "Svalbard And Jan Mayen"}, {"SZ", "Swaziland"}, {"SE", "Sweden"}, {"CH", "Switzerland"}, {"SY", "Syria"},
    {"TW", "Taiwan"}, {"TJ", "Tajikistan"}, {"TZ", "Tanzania"}, {"TH", "Thailand"}, {"TG", "Togo"},
    {"TK", "Tokelau"}, {"TO", "Tonga"}, {"TT", "Trinidad and Tobago"}, {"XU", "Tristan da Cunha"},
    {"TN", "Tunisia"}, {"TR", "Turkey"}, {"TM", "Turkmenistan"}, {"TC", "Turks and Caicos Islands"},
    {"TV", "Tuvalu"}, {"UG", "Uganda"}, {"UA", "Ukraine"}, {"AE", "United Arab Emirates"}, {"UK", "United Kingdom"},
    {"US", "United States"}, {"UY", "Uruguay"}, {"UZ", "Uzbekistan"}, {"VU", "Vanuatu"}, {"XV", "Vatican City"},
    {"VE", "Venezuela"}, {"VN", "Vietnam"}, {"VI", "Virgin Islands (U.S.)"}, {"WF", "Wallis and Furuna Isl."},
    {"EH", "Western Sahara"}, {"WS", "Western Samoa"}, {"YE", "Yemen"}, {"ZR", "Zaire"}, {"ZM", "Zambia"},
    {"ZW", "Zimbabwe"},
};

// The same two letters can stand for different places in different tables: "AL" is Alabama at
// position 0 here but Albania at position 1 among the countries, so a code has to be looked up in
// the table of its own field. The rows are not strictly sorted, since Micronesia (10) comes before
// Florida (11) and the armed-forces rows close the table (59 to 61); a binary search could miss
// entries.
const CodeNameRow kUSStates[] = {
    {"AL", "Alabama"}, {"AK", "Alaska"}, {"AS", "American Samoa"}, {"AZ", "Arizona"}, {"AR", "Arkansas"},
    {"CA", "California"}, {"CO", "Colorado"}, {"CT", "Connecticut"}, {"DE", "Delaware"},
    {"DC", "District Of Columbia"}, {"FM", "Micronesia"}, {"FL", "Florida"}, {"GA", "Georgia"}, {"GU", "Guam"},
    {"HI", "Hawaii"}, {"ID", "Idaho"}, {"IL", "Illinois"}, {"IN", "Indiana"}, {"IA", "Iowa"}, {"KS", "Kansas"},
    {"KY", "Kentucky"}, {"LA", "Louisiana"}, {"ME", "Maine"}, {"MH", "Marshall Islands"}, {"MD", "Maryland"},
    {"MA", "Massachusetts"}, {"MI", "Michigan"}, {"MN", "Minnesota"}, {"MS", "Mississippi"}, {"MO", "Missouri"},
    {"MT", "Montana"}, {"NE", "Nebraska"}, {"NV", "Nevada"}, {"NH", "New Hampshire"}, {"NJ", "New Jersey"},
    {"NM", "New Mexico"}, {"NY", "New York"}, {"NC", "North Carolina"}, {"ND", "North Dakota"},
    {"MP", "N. Mariana Islands"}, {"OH", "Ohio"}, {"OK", "Oklahoma"}, {"OR", "Oregon"}, {"PW", "Palau"},
    {"PA", "Pennsylvania"}, {"PR", "Puerto Rico"}, {"RI", "Rhode Island"}, {"SC", "South Carolina"},
    {"SD", "South Dakota"}, {"TN", "Tennessee"}, {"TX", "Texas"}, {"UT", "Utah"}, {"VT", "Vermont"},
    {"VI", "Virgin Islands"}, {"VA", "Virginia"}, {"WA", "Washington"}, {"WV", "West Virginia"},
    {"WI", "Wisconsin"}, {"WY", "Wyoming"}, {"AA", "Armed Forces Americas"}, {"AE", "Armed Forces"},
    {"AP", "Armed Forces Pacific"},
};

// Newfoundland and Yukon carry the codes listed here: "NF" gives 4 and "YK" gives 12, while "NL"
// and "YT" match no row and give -1. Several codes also occur among the countries with another
// meaning, such as "PE" for Peru and "SK" for Slovakia.
const CodeNameRow kCanadianProvinces[] = {
    {"AB", "Alberta"}, {"BC", "British Columbia"}, {"MB", "Manitoba"}, {"NB", "New Brunswick"},
    {"NF", "Newfoundland"}, {"NT", "Northwest Territories"}, {"NS", "Nova Scotia"}, {"NU", "Nunavut"},
    {"ON", "Ontario"}, {"PE", "Prince Edward Isl."}, {"QC", "Quebec"}, {"SK", "Saskatchewan"}, {"YK", "Yukon"},
};

// The account languages; the codes are the service's language numbers.
const CodeNameRow kLanguages[] = {
    {"36", "English"}, {"38", "Finnish"}, {"39", "French"}, {"40", "German"},
    {"42", "Italian"}, {"49", "Spanish"}, {"50", "Swedish"}, {"59", "Turkish"},
};

}  // namespace

// Indexes the array directly, with no range check, so the -1 of a failed find must be caught by
// the caller before it gets here. Position 39 gives "CA".
std::string getCountryCode(int position) { return kCountries[position].code; }
std::string getCountryName(int position) { return kCountries[position].name; }
// std::size needs the array itself and would not compile on a pointer; the cast gives the signed
// type that positions use, where -1 can mean no match.
int getCountryCount() { return int(std::size(kCountries)); }
// Accepts either column: "CA" and "Canada" both give 39. A name must be spelled as in its row, so
// "South Korea" gives -1 where "Korea, South" is found, and empty text matches nothing because no
// row has an empty code or name.
int findCountryIndex(std::string_view text) { return findCodeNameRow(kCountries, text); }

// The position has to come from this table: 5 is "CA" for California here, while 5 among the
// countries is Angola.
std::string getUSStateCode(int position) { return kUSStates[position].code; }
std::string getUSStateName(int position) { return kUSStates[position].name; }
// 62 with the rows above, so valid positions run from 0 to 61, territories and armed-forces
// regions included.
int getUSStateCount() { return int(std::size(kUSStates)); }
// "GA" and "Georgia" both give 12. The country search treats the same texts differently, finding
// Gabon for "GA" and the country with code "GE" for "Georgia".
int findUSStateIndex(std::string_view text) { return findCodeNameRow(kUSStates, text); }

std::string getCanadianProvinceCode(int position) { return kCanadianProvinces[position].code; }
std::string getCanadianProvinceName(int position) { return kCanadianProvinces[position].name; }
int getCanadianProvinceCount() { return int(std::size(kCanadianProvinces)); }
// Abbreviated names must be given as stored: "Prince Edward Isl." and "PE" give 9, the full
// "Prince Edward Island" gives -1.
int findCanadianProvinceIndex(std::string_view text) { return findCodeNameRow(kCanadianProvinces, text); }

// A position and a language number are different things: position 2 gives the text "39", the code
// of French. Passing 39 as the position would read past the eight rows.
std::string getLanguageCode(int position) { return kLanguages[position].code; }
std::string getLanguageName(int position) { return kLanguages[position].name; }
int getLanguageCount() { return int(std::size(kLanguages)); }
// Turns the number's text back into a position: "40" gives 3, the row of German, as does "German"
// itself.
int findLanguageIndex(std::string_view text) { return findCodeNameRow(kLanguages, text); }
