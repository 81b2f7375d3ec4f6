/*
 * Gathers the songs of several lists into one JSON array and prints the document that wraps such
 * an array. The caller owns the array throughout and deletes it after printing.
 */
#include "integrations/KaraokeRequest/BmqSongbook.h"

#include <cjson/cJSON.h>

#include "database/ZBList.h"

cJSON* collectSongbookSongs(const std::list<ZBList*>& lists, int maxPerList)
{
    cJSON* songs = nullptr;
    for (ZBList* list : lists) {
        if (!list)
            continue;
        cJSON* exported = ZBList::exportJson(list, maxPerList);
        if (!exported)
            continue;
        if (!songs) {
            // The first array becomes the result itself; songs of later lists are appended to it
            // in order, so lists of 3 and 2 songs give 5.
            songs = exported;
            continue;
        }
        // Moved, not copied: a large songbook is never held twice.
        while (cJSON* song = cJSON_DetachItemFromArray(exported, 0))
            cJSON_AddItemToArray(songs, song);
        // Only the emptied array is left to delete.
        cJSON_Delete(exported);
    }
    return songs;
}

std::string songbookDocument(const ZBString& name, const cJSON* songs)
{
    cJSON* document = cJSON_CreateObject();
    cJSON* songbook = cJSON_AddObjectToObject(document, "songbook");
    cJSON_AddStringToObject(songbook, "name", name.toStdString().c_str());
    cJSON_AddStringToObject(songbook, "description", "My super awesome songbook");
    cJSON_AddNumberToObject(songbook, "default", 1);
    // A reference: the songs are printed where they are and stay the caller's.
    cJSON_AddItemReferenceToObject(songbook, "songs", const_cast<cJSON*>(songs));
    char* printed = cJSON_PrintUnformatted(document);
    std::string text = printed ? printed : "";
    cJSON_free(printed);
    // Deleting the document frees the reference but not the songs behind it.
    cJSON_Delete(document);
    return text;
}
