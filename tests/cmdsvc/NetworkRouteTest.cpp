/*
 * Checks how the command service reads an endpoint's text, reports settings it can't use, finds
 * the app id in a framed request and copies a request's bytes. Endpoints and app ids are tables
 * that pair an input with the result expected of it, each row standing alone. The settings test
 * instead changes one object step by step, so its checks depend on their order. A framed request
 * here is a four-byte little-endian document length, the document, then an optional payload.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "NetworkRoute.h"
#include "RequestBytes.h"
#include "netproto/Crypto.h"

namespace {

struct EndpointCase {
    const char* text;
    // When false, the remaining fields are only fillers, since the test compares them for accepted
    // rows alone.
    bool accepted;
    const char* host;
    int port;
    bool tls;
};

class EndpointTest : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(EndpointTest, ParsesHostAndPortOrRefuses) {
    const EndpointCase& c = GetParam();
    netproto::Endpoint endpoint;
    // ASSERT ends the case on a wrong verdict, so the fields below are read only from an endpoint
    // that was accepted.
    ASSERT_EQ(wycmdsvc::ParseEndpoint(c.text, endpoint), c.accepted) << c.text;
    if (c.accepted) {
        EXPECT_EQ(endpoint.host, c.host);
        EXPECT_EQ(endpoint.port, c.port);
        EXPECT_EQ(endpoint.tls, c.tls);
    }
}

// The port rows sit on both sides of the range: 1 and 65535 pass, 0 and 65536 are refused. The
// twenty-digit port would overflow a 64-bit integer, and must be refused rather than wrap to some
// valid number.
INSTANTIATE_TEST_SUITE_P(
    Endpoints, EndpointTest,
    ::testing::Values(EndpointCase{"127.0.0.1:8080", true, "127.0.0.1", 8080, false},
                      EndpointCase{"storage.example:65535", true, "storage.example", 65535, false},
                      EndpointCase{"[::1]:1", true, "::1", 1, false},
                      EndpointCase{"https://storage.example:8443", true, "storage.example", 8443,
                                   true},
                      EndpointCase{"https://[::1]:443", true, "::1", 443, true},
                      EndpointCase{"https://host", false, "", 0, false},
                      EndpointCase{"https://:443", false, "", 0, false},
                      EndpointCase{"http://host:80", false, "", 0, false},  // plain is host:port
                      EndpointCase{"https:/host:80", false, "", 0, false},
                      EndpointCase{"::1:80", false, "", 0, false},  // v6 needs brackets
                      EndpointCase{"[]:80", false, "", 0, false},
                      EndpointCase{"host", false, "", 0, false},
                      EndpointCase{"host:", false, "", 0, false},
                      EndpointCase{":80", false, "", 0, false},
                      EndpointCase{"host:0", false, "", 0, false},
                      EndpointCase{"host:65536", false, "", 0, false},
                      EndpointCase{"host:+80", false, "", 0, false},
                      EndpointCase{"host:99999999999999999999", false, "", 0, false}));

TEST(NetworkRouteSettings, SayWhyWithoutTheSecret) {
    wycmdsvc::Settings settings;
    // No port, so the endpoint is what gets reported although no secret file is set either.
    settings.endpoint = "127.0.0.1";
    EXPECT_NE(wycmdsvc::NetworkRoute(settings).settingsError().find("endpoint"),
              std::string::npos);
    settings.endpoint = "127.0.0.1:9";
    EXPECT_NE(wycmdsvc::NetworkRoute(settings).settingsError().find("secret_file"),
              std::string::npos);
    settings.secretFile = "/nonexistent/secret";
    EXPECT_NE(wycmdsvc::NetworkRoute(settings).settingsError().find("/nonexistent/secret"),
              std::string::npos);
    // The secret file still doesn't exist here, yet the message has to name the CA file once the
    // endpoint uses TLS.
    settings.endpoint = "https://localhost:9";
    settings.caFile = "/nonexistent/ca.pem";
    EXPECT_NE(wycmdsvc::NetworkRoute(settings).settingsError().find("ca_file /nonexistent/ca.pem"),
              std::string::npos);
}

// The app id a request is signed for is the one its document names.
TEST(NetworkRouteSigning, TheAppIdComesFromTheRequestDocument) {
    // Puts the length of the document alone in front, so a payload lies beyond what the length
    // covers.
    auto framed = [](const std::string& document, const std::string& payload = "") {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i) {
            // Lowest byte first: a document of 300 bytes (0x012c) starts with 2c 01 00 00.
            bytes[static_cast<std::size_t>(i)] =
                static_cast<char>((document.size() >> (8 * i)) & 0xff);
        }
        return bytes + document + payload;
    };
    const struct {
        std::string bytes;
        // Empty where no app id can be read, whether the element is missing, empty or cut off.
        const char* app;
    } cases[] = {
        {framed("<?xml version='1.0' encoding='gb2312'?><Request><APPID>my-app</APPID><UID>u</UID></Request>"),
         "my-app"},
        // Read as the storage service reads it: entities and character references resolved.
        {framed("<Request><Act>02</Act><APPID>a&amp;b</APPID><UID>u</UID></Request>"), "a&b"},
        {framed("<Request><APPID>a&#38;b&lt;</APPID></Request>"), "a&b<"},
        {framed("<Request><APPID><![CDATA[a&b]]></APPID></Request>"), "a&b"},
        {framed("<Request><UID>u</UID></Request>"), ""},
        {framed("<Request><APPID></APPID></Request>"), ""},
        // Only the document counts, not a payload that looks like one.
        {framed("<Request><Act>03</Act></Request>", "<APPID>other</APPID>"), ""},
        {framed("<Request><APPID>cut"), ""},
        {"\x01\x00", ""},
        // A length past the end: nothing the store could read, so no app id.
        {std::string("\xff\xff\xff\xff<Request><APPID>a</APPID></Request>", 38), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wycmdsvc::RequestAppId(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         c.bytes.size()),
                  c.app)
            << c.bytes;
    }
}

// A request is kept whole, whichever way it is kept: a copy outside the heap is cut into spans
// on several threads, the last of them a byte, a page and a bit, or whole.
TEST(RequestCopies, KeepTheirBytes) {
    // The sizes are taken from the threshold itself, so they still fall on it and just past it if
    // it changes.
    constexpr std::size_t kFrom = wycmdsvc::RequestBytes::kOffHeapFrom;
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{1000}, kFrom, kFrom + 1, 3 * kFrom + 5,
          std::size_t{6} << 20, (std::size_t{25} << 20) + 4097}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The pattern runs 0, 131, 11, 142 and repeats only after 251 bytes. As 251 is prime
            // and no divisor of a page or a power of two, a span copied to the wrong place shows
            // up as a mismatch.
            bytes[i] = static_cast<char>(i * 131 % 251);
        }
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        wycmdsvc::RequestBytes copy;
        copy.Assign(data, size);
        // Checked before the comparison, which reads size bytes from the copy.
        ASSERT_EQ(copy.size(), size);
        // An empty request has nothing to compare, so its data pointer isn't looked at.
        EXPECT_TRUE(size == 0 || std::equal(data, data + size, copy.data())) << size;
    }
}

}  // namespace
