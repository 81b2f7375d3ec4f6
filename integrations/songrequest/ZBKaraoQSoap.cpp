/*
 * Builds the SOAP request text as plain strings and reads replies through the libxml2 tree. A
 * request is an operation element made by one of the get functions and then wrapped by envelope.
 * For a reply, descend walks from the Body's content to the rows, and the column readers turn a
 * row's child elements into numbers and text. The finders return pointers into the caller's
 * document, while the text readers return copies that outlive it. There is no shared state, so
 * calls need no order among themselves.
 */
#include "integrations/songrequest/ZBKaraoQSoap.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "common/ZBXMLHelpers.h"

namespace karaoq_soap {

namespace {

// Leaves Envelope and Body open; kTail closes them in reverse order, so the two must be changed
// together.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?> \n     "
    "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"  xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"> "
    "\n       <soap12:Body> \n     ";
constexpr const char* kTail = "  </soap12:Body> \n     </soap12:Envelope> \n     ";

std::string escaped(const std::string& text)
{
    // Six bytes per input byte are enough for any escaping.
    std::vector<char> buffer(text.size() * 6 + 1);
    // A quote, for example, may grow to the six bytes of "&quot;". The extra byte keeps the buffer
    // from being empty when the text is.
    const size_t length = escapeXMLText(text.c_str(), buffer.data(), buffer.size());
    return std::string(buffer.data(), length);
}

std::string open(const char* operation, const std::string& ns)
{
    return std::string("<") + operation + " xmlns=\"" + escaped(ns) + "\">";
}

// Inserts value as it stands: text must go through escaped first, while numbers need no escaping.
std::string element(const char* name, const std::string& value)
{
    return std::string("<") + name + ">" + value + "</" + name + ">";
}

std::string nodeText(xmlNodePtr node)
{
    if (!node)
        return std::string();
    // Gathers the text of the node and everything below it into a new buffer, which must be
    // released with xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    std::string text = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return text;
}

}  // namespace

std::string envelope(const std::string& operation)
{
    return kHead + operation + kTail;
}

std::string getDJIDByEmail(const std::string& ns, const std::string& email)
{
    return open("GetDJIDByEmail", ns) + element("email", escaped(email)) + "</GetDJIDByEmail>";
}

std::string getVenueList(const std::string& ns, int64_t djId)
{
    return open("GetVenueList", ns) + element("djId", std::to_string(djId)) + "</GetVenueList>";
}

std::string getSongListForDJ(const std::string& ns, int64_t djId, int64_t clubId)
{
    return open("GetSongListForDJ", ns) + element("djId", std::to_string(djId)) +
           element("clubId", std::to_string(clubId)) + "</GetSongListForDJ>";
}

xmlNodePtr findElement(xmlNodePtr node, const char* name)
{
    // The type check matters because libxml2 gives text and comment nodes names too. The
    // comparison is case-sensitive.
    for (; node; node = node->next)
        if (node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0)
            return node;
    return nullptr;
}

xmlNodePtr findChild(xmlNodePtr parent, const char* name)
{
    return parent ? findElement(parent->children, name) : nullptr;
}

xmlNodePtr descend(xmlNodePtr first, std::initializer_list<const char*> names)
{
    xmlNodePtr node = nullptr;
    bool top = true;
    for (const char* name : names) {
        // Only the first name is searched among siblings; each later one is searched among the
        // children of the last match. An empty list of names gives null.
        node = top ? findElement(first, name) : findChild(node, name);
        top = false;
        if (!node)
            return nullptr;
    }
    return node;
}

int64_t columnInt(xmlNodePtr row, const char* name)
{
    return nodeInt(findChild(row, name));
}

int64_t nodeInt(xmlNodePtr node, int64_t fallback)
{
    const std::string text = nodeText(node);
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r')
        ++begin;
    int64_t value = 0;
    // Only the start of the text has to be a number: " 42\n" gives 42 and "12abc" gives 12. Empty
    // text, a leading plus sign or a value beyond 64 bits gives the fallback.
    if (std::from_chars(begin, text.c_str() + text.size(), value).ec != std::errc())
        return fallback;
    return value;
}

std::string columnText(xmlNodePtr row, const char* name)
{
    return nodeText(findChild(row, name));
}

bool columnBool(xmlNodePtr row, const char* name)
{
    return columnText(row, name) == "true";
}

// A missing column leaves 0, false or empty text, so an incomplete row still gives a usable
// SongRow. The texts are copies and stay valid after the document is freed.
SongRow readSongRow(xmlNodePtr row)
{
    SongRow song;
    song.id = columnInt(row, "id");
    song.djId = columnInt(row, "dj_id");
    song.clubId = columnInt(row, "club_id");
    song.isNew = columnInt(row, "is_new");
    song.songbookSongId = columnInt(row, "songbook_song_id");
    song.queuePosition = columnInt(row, "queue_position");
    song.performerId = columnInt(row, "performer_id");
    song.isSynqed = columnBool(row, "is_synqed");
    song.performerName = columnText(row, "performer_name");
    song.artistName = columnText(row, "artist_name");
    song.songTitle = columnText(row, "song_title");
    song.trackPath = columnText(row, "track_path");
    return song;
}

}  // namespace karaoq_soap
