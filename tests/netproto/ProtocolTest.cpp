// The wire form of the exchange protocol. The golden signatures pin what the client (either
// platform) and the daemon must agree on byte for byte.
#include "netproto/Protocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "netproto/Crypto.h"

namespace {

using namespace netproto;

const char kEmptyBodyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

RequestFields SampleFields() {
    return RequestFields{"POST",       "/v1/DIZederad/StorageSvc",         "user%201",
                         "1700000000", "00112233445566778899aabbccddeeff", kEmptyBodyHash};
}

TEST(CanonicalRequest, OneFieldPerLineAfterTheVersion) {
    EXPECT_EQ(CanonicalRequest(SampleFields()),
              std::string("revaduzor-request-v1\nPOST\n/v1/DIZederad/StorageSvc\nuser%201\n"
                          "1700000000\n00112233445566778899aabbccddeeff\n") +
                  kEmptyBodyHash + "\n");
}

TEST(Signatures, MatchTheGoldenValues) {
    const Secret secret{"test secret"};
    const std::string request = SignRequest(secret, SampleFields());
    EXPECT_EQ(request, "aac0ce65a67b35428bf6ecca45d39b7de640a75441c66facdb72489b2b7d4878");
    const Digest abc = Sha256("abc", 3);
    EXPECT_EQ(SignAnswer(secret, request, 200, Hex(abc)),
              "35e5020e61882b5e70451a5b19f3c2859b6a3c1d73276680de2cf88e872a32c4");
}

TEST(Signatures, EveryCoveredFieldChangesTheRequestSignature) {
    const Secret secret{"test secret"};
    const std::string base = SignRequest(secret, SampleFields());
    std::string RequestFields::*const members[] = {
        &RequestFields::method, &RequestFields::path,  &RequestFields::user,
        &RequestFields::timestamp, &RequestFields::nonce, &RequestFields::bodyHash};
    for (const auto member : members) {
        RequestFields changed = SampleFields();
        (changed.*member)[0] = static_cast<char>((changed.*member)[0] ^ 1);
        EXPECT_NE(SignRequest(secret, changed), base) << CanonicalRequest(changed);
    }
    EXPECT_NE(SignRequest(Secret{"test secreu"}, SampleFields()), base);
}

TEST(Signatures, TheAnswerSignatureIsBoundToRequestStatusAndBody) {
    const Secret secret{"s"};
    const std::string base = SignAnswer(secret, "r1", 200, "h1");
    EXPECT_NE(SignAnswer(secret, "r2", 200, "h1"), base);
    EXPECT_NE(SignAnswer(secret, "r1", 500, "h1"), base);
    EXPECT_NE(SignAnswer(secret, "r1", 200, "h2"), base);
    EXPECT_NE(SignAnswer(Secret{"t"}, "r1", 200, "h1"), base);
}

TEST(ServiceNames, PlainNamesOfOneTo64Characters) {
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {"DIZederad", true}, {"StorageSvc", true}, {"a.b_c-9", true}, {std::string(64, 'x'), true},
        {"", false},         {std::string(65, 'x'), false},       {"a/b", false},
        {"a b", false},      {"a~b", false},                       {"..%2f", false},
        {"\xe4\xb8\xad", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsServiceName(c.name), c.ok) << c.name;
    }
    EXPECT_EQ(RequestPath("DIZederad", "StorageSvc"), "/v1/DIZederad/StorageSvc");
}

TEST(UserIds, EveryByteSurvivesTheHeader) {
    std::string all;
    for (int i = 1; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    for (const std::string& id : {std::string("user-1"), std::string("a b%c"), all,
                                  std::string("\xd6\xd0\xce\xc4")}) {
        const std::string encoded = EncodeUser(id);
        for (const char c : encoded) {
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u > 0x20 && u < 0x7f) << "byte " << int(u) << " in " << encoded;
        }
        std::string back;
        ASSERT_TRUE(DecodeUser(encoded, back)) << encoded;
        EXPECT_EQ(back, id);
    }
    EXPECT_EQ(EncodeUser("a b"), "a%20b");
}

TEST(UserIds, BadEncodingsAreRefused) {
    for (const char* bad : {"", "%", "%4", "%4g", "%g4", "a b", "a/b", "x%"}) {
        std::string out = "kept";
        EXPECT_FALSE(DecodeUser(bad, out)) << bad;
        EXPECT_EQ(out, "kept");
    }
}

TEST(Timestamps, DecimalDigitsOnly) {
    const struct {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"0", true, 0},           {"1700000000", true, 1700000000},
        {"999999999999999999", true, 999999999999999999}, {"1000000000000000000", false, 0},
        {"", false, 0},           {"-1", false, 0},  {"+1", false, 0},
        {" 1", false, 0},         {"1 ", false, 0},  {"1e9", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        std::int64_t value = -7;
        EXPECT_EQ(ParseTimestamp(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : -7) << c.text;
    }
}

TEST(Nonces, FreshHexOfTheRightLength) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string nonce = NewNonce();
        EXPECT_EQ(nonce.size(), 2 * kNonceBytes);
        EXPECT_TRUE(IsNonce(nonce)) << nonce;
        seen.insert(nonce);
    }
    EXPECT_EQ(seen.size(), 100u);
    EXPECT_FALSE(IsNonce(std::string(31, 'a')));
    EXPECT_TRUE(IsNonce(std::string(128, 'F')));
    EXPECT_FALSE(IsNonce(std::string(129, 'a')));
    EXPECT_FALSE(IsNonce(std::string(31, 'a') + "g"));
}

}  // namespace
