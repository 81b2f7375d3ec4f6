#pragma once

// A skin of three list columns with the two splitters between them, for the list layout's tests
// and benchmarks: browser 10..250, its splitter at 252, current list 260..960, list splitter at
// 962, side list 970..1270, on a skin 1280 wide (W/8 is 160), and a crossfader.

#include <string>

inline std::string listLayoutSkin(int decks)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<skin targetversion=\"3\" skinname=\"Layout\" screenwidth=\"1280\" screenheight=\"720\" decks=\"" +
           std::to_string(decks) +
           "\">\n"
           "<window action=\"main\">\n"
           "  <browser action=\"browser\" posx=\"10\" posy=\"400\" width=\"240\" height=\"300\"/>\n"
           "  <image action=\"img_splitter_browser\" posx=\"252\" posy=\"400\" width=\"6\" height=\"300\" "
           "upx=\"0\" upy=\"0\" issplitter=\"true\"/>\n"
           "  <list action=\"playlist\" posx=\"260\" posy=\"400\" width=\"700\" height=\"300\"/>\n"
           "  <image action=\"img_splitter_list\" posx=\"962\" posy=\"400\" width=\"6\" height=\"300\" "
           "upx=\"0\" upy=\"0\" issplitter=\"true\"/>\n"
           "  <list action=\"sidelist\" posx=\"970\" posy=\"400\" width=\"300\" height=\"300\"/>\n"
           "  <slider action=\"crossfader\" posx=\"600\" posy=\"300\" width=\"200\" height=\"20\"/>\n"
           "</window>\n</skin>\n";
}
