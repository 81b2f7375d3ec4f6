/*
 * Binds the shared song request client fixture to the BMQ service: its probe type, its folder name
 * and its configuration for a test server.
 */
#pragma once

#include "tests/integrations/SongRequestClientFixture.h"
#include "tests/support/BmqProbe.h"
#include "tests/support/BmqService.h"

struct BmqFixtureService {
    using Probe = BmqProbe;
    static constexpr const char* kFolder = "BMQ";
    static ZBServiceConfig configFor(const ServiceTestServer& server) { return bmq_service::configFor(server); }
};

using BmqNotification = SongRequestNotification;
using BmqClientFixture = SongRequestClientFixture<BmqFixtureService>;
