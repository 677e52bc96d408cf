#include <gtest/gtest.h>

#include <string>

#include "NetworkRoute.h"

namespace {

struct EndpointCase {
    const char* text;
    bool accepted;
    const char* host;
    int port;
};

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointTest, ParsesHostAndPortOrRefuses) {
    const EndpointCase& c = GetParam();
    netproto::Endpoint endpoint;
    ASSERT_EQ(wycmdsvc::ParseEndpoint(c.text, endpoint), c.accepted) << c.text;
    if (c.accepted) {
        EXPECT_EQ(endpoint.host, c.host);
        EXPECT_EQ(endpoint.port, c.port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, EndpointTest,
    ::testing::Values(EndpointCase{"127.0.0.1:8080", true, "127.0.0.1", 8080},
                      EndpointCase{"storage.example:65535", true, "storage.example", 65535},
                      EndpointCase{"[::1]:1", true, "::1", 1},
                      EndpointCase{"::1:80", false, "", 0},  // v6 needs brackets
                      EndpointCase{"[]:80", false, "", 0}, EndpointCase{"host", false, "", 0},
                      EndpointCase{"host:", false, "", 0}, EndpointCase{":80", false, "", 0},
                      EndpointCase{"host:0", false, "", 0},
                      EndpointCase{"host:65536", false, "", 0},
                      EndpointCase{"host:+80", false, "", 0},
                      EndpointCase{"host:99999999999999999999", false, "", 0}));

TEST(NetworkRouteSettings, SayWhyWithoutTheSecret) {
    wycmdsvc::Settings settings;
    settings.endpoint = "127.0.0.1";
    EXPECT_NE(wycmdsvc::NetworkRoute(settings).settingsError().find("endpoint"),
              std::string::npos);
    settings.endpoint = "127.0.0.1:9";
    EXPECT_NE(wycmdsvc::NetworkRoute(settings).settingsError().find("secret_file"),
              std::string::npos);
    settings.secretFile = "/nonexistent/secret";
    EXPECT_NE(wycmdsvc::NetworkRoute(settings).settingsError().find("/nonexistent/secret"),
              std::string::npos);
}

}  // namespace
