#pragma once

#include <cstddef>

#include "integrations/runtime/ZBServiceClientFrame.h"

// The five karaoke clients share the service client frame; what differs between them is one row
// of this table: names, queue thread, pools, folders and where their "data.db" is opened.
enum class ZBKaraokeClient { CloudPro, KaraokeNet, KaraoQ, Bmq, Muvika };

struct ZBKaraokeClientShape {
    ZBKaraokeClient client;
    const char* className;      // "ZBKaraokeCloudPro"
    const char* configName;     // the <Client> of its Service<Client><Key> settings
    const char* name;           // plugin name (registry) or song-request service name
    const char* logPrefix;      // log lines begin "<prefix>: "
    const char* folderName;     // its folder in the application data folder
    const char* subFolders[2];  // made in this order when missing; null where it has none
    bool integration;           // an integration plugin (a deck can load its tracks)
    const char* queueName;
    bool timedTasks;            // its queue takes timed and repeating tasks
    const char* threadName;
    int threadPriority;         // 0-6 scale of ZBThread
    int periodMs;
    const char* lowPoolName;    // null: no pools; each pool has 2 threads, low priority 0, high 1
    const char* highPoolName;
    bool databaseInConstructor; // "data.db" is opened by the constructor, else by the first task
};

// The row of one client.
const ZBKaraokeClientShape& getKaraokeClientShape(ZBKaraokeClient client);
// All rows, in the order of the enumeration.
const ZBKaraokeClientShape* getKaraokeClientShapes(size_t* count);
// The frame's shape of a row (the frame makes neither folder nor sub-folders: the clients do).
ZBServiceClientFrame::Shape karaokeFrameShape(const ZBKaraokeClientShape& row);
