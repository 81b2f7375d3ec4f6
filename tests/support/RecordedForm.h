#pragma once

#include <string>

#include "tests/support/ServiceTestServer.h"

// The data of the first multipart form part of that name in a recorded request, "(absent)" when
// there is none.
inline std::string formValue(const RecordedRequest& request, const std::string& name)
{
    for (const RecordedPart& part : request.parts)
        if (part.name == name)
            return part.data;
    return "(absent)";
}
