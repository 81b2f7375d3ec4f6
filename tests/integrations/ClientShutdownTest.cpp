/*
 * Destroys clients while the server holds their first request and checks that the destruction does
 * not wait for the server.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/common/TempFolder.h"
#include "tests/support/HeldRequests.h"
#include "tests/support/ServiceTestServer.h"
#include "tests/support/StartingClients.h"

namespace {

using namespace held_requests;

TEST(ClientShutdown, DestructionEndsARequestTheServerHolds)
{
    for (const StartingClient& client : startingClients()) {
        for (const Behaviour& behaviour : kBehaviours) {
            SCOPED_TRACE(std::string(client.name) + ", " + behaviour.name);
            TempFolder temp;
            ServiceTestServer server(true);
            std::string why;
            ASSERT_TRUE(server.start(&why)) << why;
            // Routed before the client is made, because making it already starts the request.
            server.route(client.method, client.path, behaviour.answer());
            std::unique_ptr<ZBIntegrationPlugin> made = client.make(server, temp.path());
            // The request must have reached the server first; otherwise the destruction would not
            // meet a held one.
            ASSERT_TRUE(server.waitForRequests(1, std::chrono::seconds(30)));
            EXPECT_TRUE(destroyedWhileHeld(server, [&] { made.reset(); })) << "the destruction waited for the server";
            server.stop();
        }
    }
}

}  // namespace
