/*
 * Runs a table of addresses through usesRefusedPort: http, https and wss addresses with a blocked
 * port must be refused, whatever the case of the scheme.
 */
#include <gtest/gtest.h>

#include "base/RefusedPort.h"
#include "core/model/ModelFixtures.h"

using namespace korvalin;
using korvalin::fixtures::url;

TEST(RefusedPortTest, KnowsThePortsTheEngineNeverOpensForWebSchemesOnly) {
    // Port 10081 sits right beside the refused 10080 and passes, so ports match exactly.
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:1/nothing", true},   {"https://example.com:25/", true},
        {"HTTP://example.com:6667/", true},     {"wss://example.com:10080/", true},
        {"http://example.com:8080/", false},    {"http://example.com/", false},
        {"https://example.com:443/", false},    {"http://example.com:10081/", false},
        {"ftp://example.com:21/", false},       {"file:///tmp/a.html", false},
    };
    for (const auto& [address, refused] : cases) EXPECT_EQ(usesRefusedPort(url(address)), refused) << address;
}
