#pragma once

#include <initializer_list>
#include <string>

// A language file in which every text reads "[its id]" and txt_postfix_playlists_total reads
// "[total %d]": a plugin's captions then show which texts they were built from.
inline std::string bracketedLanguageFile(std::initializer_list<const char*> ids)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<languagestrings language=\"test\">\n";
    for (const char* id : ids)
        xml += std::string("  <string action=\"") + id + "\" value=\"[" + id + "]\"/>\n";
    xml += "  <string action=\"txt_postfix_playlists_total\" value=\"[total %d]\"/>\n</languagestrings>\n";
    return xml;
}
