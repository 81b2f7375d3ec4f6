// The BMQ client's songbook: the host publishes library lists as the venue's songbook.
#include <cjson/cJSON.h>

#include "integrations/songrequest/ZBBmq.h"
#include "integrations/songrequest/ZBBmqService.h"
#include "net/ZBCurlRequest.h"

// submitSongbook gets the upload as a callback and hands it the songbook's name and songs. The
// flag is true from id 0 upwards, so a songbookId of -1 passes false.
void ZBBmq::submitCatalogContent(std::list<ZBList*> lists)
{
    submitSongbook(lists, "BMQ", songbookId.load() >= 0, &songbookPacing,
                   [this](const ZBString& name, const cJSON* songs) { uploadSongbook(name, songs); });
}

void ZBBmq::uploadSongbook(const ZBString& name, const cJSON* songs)
{
    // Sent before the songs are checked, so a listener may see "prepare" with no start, done or
    // failed notice after it.
    notifyCreator(NotifyUploadPrepare, ZBString("prepare"));
    if (!songbookHasSongs(songs))
        return;
    Fields form;
    form["songbook"] = songbookDocument(name, songs);
    form["action"] = "upload";
    form["playback_tool"] = "10";
    form["songbook_desc"] = "Test songbook1";
    notifyCreator(NotifyUploadStart, ZBString("uploading"));

    std::string url;
    ZBString error;
    // Without an address the request is skipped, and error carries that reason into the failure
    // notice.
    const bool sent = serviceURL(bmq::kSongbooksPath, &url, &error) &&
                      sendRequest(url, nullptr, &form, std::string(), nullptr, nullptr, ZBCurlRequest::Post, true,
                                  &error, false, false);
    notifyCreator(sent ? NotifyUploadDone : NotifyUploadFailed, error);
}
