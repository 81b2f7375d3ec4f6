#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "integrations/runtime/ZBServiceClock.h"
#include "net/ZBCurlTransport.h"

// The text a client reports, and posts as its error, when the base address it needs is empty.
inline constexpr const char* kServiceNotConfigured = "service not configured";

// What one service client needs of the outside world: its addresses, identities and keys (the
// Service<Client><Key> settings), the transport's CA file, stall time, time limit and minimum
// rate, the most it may hold of a reply, a track or a downloaded file, the waits its protocol
// fixes, and the clock it reads and waits on. Every client constructor takes one as its last
// argument, defaulting to getServiceConfig(<its client name>); tests build their own with
// loopback addresses and a clock they drive.
struct ZBServiceConfig {
    std::string clientName;                       // "Tidal", "SoundCloud", "KCP" ...
    std::map<std::string, std::string> settings;  // full setting name -> value
    std::string caFile;                           // "" means the system's CA store
    int32_t stallSeconds = 30;                    // a transfer silent this long ends
    int32_t requestTimeoutSeconds = 30;           // the whole time of an API request
    int32_t minimumBytesPerSecond = 1024;         // over each window of rateWindowSeconds
    int32_t rateWindowSeconds = 30;
    int64_t maxReplyBytes = int64_t(16) << 20;    // an API reply kept whole in memory
    int64_t maxTrackBytes = int64_t(1024) << 20;  // a track downloaded into memory
    int64_t maxDownloadBytes = int64_t(2048) << 20;  // a file downloaded to disk
    int32_t connectTimeoutSeconds = 3;
    int32_t rateLimitWaitMs = 10250;              // wait before repeating a request answered 429
    int32_t heartbeatMs = 6000;                   // song-request heartbeat
    int32_t catalogFreshnessSeconds = 86400;      // a song-shop catalogue younger than this is kept
    int64_t catalogMaxBytes = int64_t(64) << 20;  // a larger catalogue is refused (ServiceMaxCatalogMegabytes)
    int32_t songbookPacingSeconds = 120;          // between two accepted songbook uploads
    int32_t playReportSeconds = 30;               // playing time before a play is reported
    int32_t playReportIntervalMs = 1000;          // between two play reports sent to a service
    int32_t guestModeTimeoutSeconds = 30;         // longest wait for the client kit's guest mode
    int32_t redemptionCloseDelayMs = 2000;        // the login window closes this long after a result
    std::shared_ptr<ZBServiceClock> clock;

    // The value of "Service" + clientName + key ("" when absent).
    std::string get(const std::string& key) const;
    // The value of the base address key followed by path. False, with kServiceNotConfigured in
    // error, when the base is empty: the caller then sends nothing.
    bool address(const std::string& baseKey, const std::string& path, std::string* url,
                 std::string* error) const;
    // The pass phrase and the 24 nonce bytes (nonce text and terminator) of a stored-value
    // cipher pair kept under the two keys: a nonce text shorter than 23 characters is padded with
    // zero bytes, never overread. False when the pass phrase is empty (no key can be made).
    bool cipherPair(const std::string& passPhraseKey, const std::string& nonceTextKey, std::string* passPhrase,
                    std::string* nonce) const;
    // One line for logs: every setting with the values of secret ones replaced by "***".
    std::string describe() const;
    // The transport settings of the client's requests and transfers, its name in their log lines.
    ZBTransportSettings transport() const;
};

// The record of a client from the process's settings (catalogue defaults where the store has no
// value) and the real clock. A name the program does not know gives an empty record with the
// shared transport values. Any thread.
ZBServiceConfig getServiceConfig(const char* clientName);

// The setting names each client reads, in one table; count receives the number of names of the
// client (0 for an unknown client).
const char* const* getServiceSettingNames(const char* clientName, size_t* count);
