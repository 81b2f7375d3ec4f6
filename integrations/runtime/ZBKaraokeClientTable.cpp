/*
 * Holds the constant table that tells the karaoke clients apart, hands out its rows one by one or
 * all together, and translates a row into the shape the shared client frame takes. The rows have
 * static storage, so references and pointers to them stay valid for the whole run.
 */
#include "integrations/runtime/ZBKaraokeClientTable.h"

#include <iterator>

namespace {

const ZBKaraokeClientShape kShapes[] = {
    {ZBKaraokeClient::CloudPro, "ZBKaraokeCloudPro", "KCP", "kcp", "kcp", "KaraokeCloudPro",
     {"Downloads", "Temp"}, true, "kcpMain", false, "kcpMain", 1, 147, "kcpDownloadL", "kcpDownloadH", true},
    {ZBKaraokeClient::KaraokeNet, "ZBKaraokeNet", "KaraokeNet", "karnet", "karnet", "KaraokeNet",
     {"Purchased", "Temp"}, true, "karaokeNetMain", false, "karaokeNetMain", 1, 123, "karnetDownloadL",
     "karnetDownloadH", true},
    {ZBKaraokeClient::KaraoQ, "ZBKaraoQ", "KaraoQ", "KaraoQ", "karaoq", "KaraoQ", {nullptr, nullptr}, false,
     "karaoq", true, "karaoqMain", 0, 193, nullptr, nullptr, false},
    {ZBKaraokeClient::Bmq, "ZBBmq", "BMQ", "BMQ", "bmq", "BMQ", {nullptr, nullptr}, false, "bmq", true, "bmqMain", 0,
     193, nullptr, nullptr, false},
    {ZBKaraokeClient::Muvika, "ZBMuvikaKaraoke", "Muvika", "muvika", "muvkar", "Muvika", {nullptr, nullptr}, true,
     "muvikaMain", true, "muvikaMain", 1, 105, "muvikaDownloadL", "muvikaDownloadH", false},
};

}  // namespace

const ZBKaraokeClientShape& getKaraokeClientShape(ZBKaraokeClient client)
{
    for (const ZBKaraokeClientShape& row : kShapes)
        if (row.client == client)
            return row;
    // Reached only for a value without a row. The table covers the whole enumeration today; a
    // client added to the enumeration alone would silently run as CloudPro.
    return kShapes[0];
}

const ZBKaraokeClientShape* getKaraokeClientShapes(size_t* count)
{
    *count = std::size(kShapes);
    return kShapes;
}

ZBServiceClientFrame::Shape karaokeFrameShape(const ZBKaraokeClientShape& row)
{
    ZBServiceClientFrame::Shape shape;
    shape.service = row.logPrefix;
    shape.periodMs = row.periodMs;
    // A pool exists exactly when its row names it: KaraoQ, with two null names, gets false for
    // both pools and two empty names.
    shape.lowPool = row.lowPoolName != nullptr;
    shape.highPool = row.highPoolName != nullptr;
    shape.makeFolder = false;
    shape.queueName = row.queueName;
    shape.threadName = row.threadName;
    shape.lowPoolName = row.lowPoolName ? row.lowPoolName : "";
    shape.highPoolName = row.highPoolName ? row.highPoolName : "";
    shape.threadPriority = row.threadPriority;
    shape.timedTasks = row.timedTasks;
    shape.listed = row.integration;
    return shape;
}
