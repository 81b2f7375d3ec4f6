#pragma once

#include <string>
#include <vector>

#include "tests/support/ServiceTestServer.h"

// The requests the server recorded for one path, in arrival order.
inline std::vector<RecordedRequest> recordedRequestsTo(const ServiceTestServer& server, const std::string& path)
{
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server.requests())
        if (request.path == path)
            found.push_back(request);
    return found;
}
