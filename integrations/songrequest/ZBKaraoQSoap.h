#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include <libxml/tree.h>

// The SOAP 1.2 side of the KaraoQ web service: request bodies and the readers of its replies
// (data-set rows whose columns are child elements, found by local name). Any thread.
namespace karaoq_soap {

// The request body: the fixed envelope head, the operation element, the fixed envelope tail.
std::string envelope(const std::string& operation);
// The operation elements, in the service's namespace; values are XML-escaped.
std::string getDJIDByEmail(const std::string& ns, const std::string& email);
std::string getVenueList(const std::string& ns, int64_t djId);
std::string getSongListForDJ(const std::string& ns, int64_t djId, int64_t clubId);

// The first element among node and its following siblings with this local name; null for none.
xmlNodePtr findElement(xmlNodePtr node, const char* name);
// The first element child of parent with this local name; null for none or a null parent.
xmlNodePtr findChild(xmlNodePtr parent, const char* name);
// The element reached from first through the names in turn (each a child of the one before):
// the rows' first node of a list result ("Response", "Result", "diffgram", "DocumentElement").
xmlNodePtr descend(xmlNodePtr first, std::initializer_list<const char*> names);
// An element's text as an integer: fallback when the node is null or its text no number.
int64_t nodeInt(xmlNodePtr node, int64_t fallback = 0);
// A column of a row: integer (0 when missing or not a number), text ("" when missing).
int64_t columnInt(xmlNodePtr row, const char* name);
std::string columnText(xmlNodePtr row, const char* name);
bool columnBool(xmlNodePtr row, const char* name);  // true only for the text "true"

struct SongRow {
    int64_t id = 0, djId = 0, clubId = 0, isNew = 0, songbookSongId = 0, queuePosition = 0, performerId = 0;
    bool isSynqed = false;
    std::string performerName, artistName, songTitle, trackPath;
};
SongRow readSongRow(xmlNodePtr row);

}  // namespace karaoq_soap
