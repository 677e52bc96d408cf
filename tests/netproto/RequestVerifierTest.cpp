// The daemon's admission of a request: freshness, signature, replay.
#include "netproto/RequestVerifier.h"

#include <gtest/gtest.h>

#include <string>

#include "netproto/Crypto.h"

namespace {

using namespace netproto;

constexpr std::int64_t kNow = 1700000000;
const char kPath[] = "/v1/DIZederad/StorageSvc";

struct Signed {
    RequestAuthHeaders headers;
    std::string bodyHash;
};

Signed Sign(const Secret& secret, std::int64_t timestamp, const std::string& body,
            const std::string& nonce = NewNonce()) {
    Signed out;
    out.bodyHash = Hex(Sha256(body.data(), body.size()));
    out.headers.user = EncodeUser("user 1");
    out.headers.timestamp = std::to_string(timestamp);
    out.headers.nonce = nonce;
    out.headers.signature = SignRequest(
        secret, {"POST", kPath, out.headers.user, out.headers.timestamp, nonce, out.bodyHash});
    return out;
}

class VerifierTest : public ::testing::Test {
protected:
    Secret secret_{"shared secret"};
    RequestVerifier verifier_{secret_, 300, 1000};
};

TEST_F(VerifierTest, AcceptsOnceThenRefusesTheReplay) {
    const Signed request = Sign(secret_, kNow, "body");
    EXPECT_EQ(verifier_.Verify("POST", kPath, request.headers, request.bodyHash, kNow),
              AuthResult::Accepted);
    EXPECT_EQ(verifier_.Verify("POST", kPath, request.headers, request.bodyHash, kNow + 1),
              AuthResult::Replayed);
}

TEST_F(VerifierTest, FreshnessHasTheSkewOnBothSides) {
    const struct {
        std::int64_t offset;
        AuthResult result;
    } cases[] = {{0, AuthResult::Accepted},    {-300, AuthResult::Accepted},
                 {300, AuthResult::Accepted},  {-301, AuthResult::Stale},
                 {301, AuthResult::Stale},     {-kNow, AuthResult::Stale}};
    for (const auto& c : cases) {
        const Signed request = Sign(secret_, kNow + c.offset, "");
        EXPECT_EQ(verifier_.CheckHeaders(request.headers, kNow), c.result) << c.offset;
        EXPECT_EQ(verifier_.Verify("POST", kPath, request.headers, request.bodyHash, kNow),
                  c.result)
            << c.offset;
    }
}

TEST_F(VerifierTest, AnythingTheSignatureCoversMustMatch) {
    const Signed good = Sign(secret_, kNow, "body");
    const std::string otherHash = Hex(Sha256("bodz", 4));
    struct Case {
        const char* name;
        std::string method, path;
        RequestAuthHeaders headers;
        std::string bodyHash;
    };
    auto with = [&](auto change) {
        RequestAuthHeaders h = good.headers;
        change(h);
        return h;
    };
    const Case cases[] = {
        {"method", "GET", kPath, good.headers, good.bodyHash},
        {"path", "POST", "/v1/DIZederad/Other", good.headers, good.bodyHash},
        {"body", "POST", kPath, good.headers, otherHash},
        {"user", "POST", kPath, with([](RequestAuthHeaders& h) { h.user = "user%202"; }),
         good.bodyHash},
        {"timestamp", "POST", kPath,
         with([](RequestAuthHeaders& h) { h.timestamp = std::to_string(kNow + 1); }),
         good.bodyHash},
        {"nonce", "POST", kPath,
         with([](RequestAuthHeaders& h) { h.nonce[0] = h.nonce[0] == 'a' ? 'b' : 'a'; }),
         good.bodyHash},
        {"signature", "POST", kPath,
         with([](RequestAuthHeaders& h) { h.signature[63] = h.signature[63] == '0' ? '1' : '0'; }),
         good.bodyHash},
        {"upper-case signature", "POST", kPath,
         with([](RequestAuthHeaders& h) {
             for (char& c : h.signature) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         }),
         good.bodyHash},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verifier_.Verify(c.method, c.path, c.headers, c.bodyHash, kNow),
                  AuthResult::BadSignature)
            << c.name;
    }
    // None of the refusals used up the nonce.
    EXPECT_EQ(verifier_.Verify("POST", kPath, good.headers, good.bodyHash, kNow),
              AuthResult::Accepted);
}

TEST_F(VerifierTest, AnotherSecretIsRefused) {
    const Signed request = Sign(Secret{"other secret"}, kNow, "body");
    EXPECT_EQ(verifier_.Verify("POST", kPath, request.headers, request.bodyHash, kNow),
              AuthResult::BadSignature);
}

TEST_F(VerifierTest, MissingAndMalformedHeaders) {
    const Signed good = Sign(secret_, kNow, "");
    const struct {
        const char* name;
        void (*change)(RequestAuthHeaders&);
        AuthResult result;
    } cases[] = {
        {"no user", [](RequestAuthHeaders& h) { h.user.clear(); }, AuthResult::Missing},
        {"no timestamp", [](RequestAuthHeaders& h) { h.timestamp.clear(); }, AuthResult::Missing},
        {"no nonce", [](RequestAuthHeaders& h) { h.nonce.clear(); }, AuthResult::Missing},
        {"no signature", [](RequestAuthHeaders& h) { h.signature.clear(); }, AuthResult::Missing},
        {"timestamp not decimal", [](RequestAuthHeaders& h) { h.timestamp = "17e8"; },
         AuthResult::Malformed},
        {"short nonce", [](RequestAuthHeaders& h) { h.nonce.resize(30); }, AuthResult::Malformed},
        {"nonce not hex", [](RequestAuthHeaders& h) { h.nonce[3] = 'z'; }, AuthResult::Malformed},
        {"short signature", [](RequestAuthHeaders& h) { h.signature.pop_back(); },
         AuthResult::Malformed},
        {"user badly escaped", [](RequestAuthHeaders& h) { h.user = "a%zz"; },
         AuthResult::Malformed},
    };
    for (const auto& c : cases) {
        RequestAuthHeaders headers = good.headers;
        c.change(headers);
        EXPECT_EQ(verifier_.CheckHeaders(headers, kNow), c.result) << c.name;
        EXPECT_EQ(verifier_.Verify("POST", kPath, headers, good.bodyHash, kNow), c.result)
            << c.name;
    }
}

TEST(ReplayCache, ForgetsNoncesOnlyOnceTheyAreStale) {
    ReplayCache cache(300, 1000);
    EXPECT_TRUE(cache.Admit("n1", kNow, kNow));
    EXPECT_FALSE(cache.Admit("n1", kNow, kNow + 300));
    EXPECT_EQ(cache.size(), 1u);
    // Past the skew the entry goes; the verifier refuses such a request as stale first.
    EXPECT_TRUE(cache.Admit("n2", kNow + 301, kNow + 301));
    EXPECT_EQ(cache.size(), 1u);
}

TEST(ReplayCache, WhenFullTheOldestGoesAndCanNotComeBack) {
    ReplayCache cache(300, 2);
    EXPECT_TRUE(cache.Admit("a", kNow - 10, kNow));
    EXPECT_TRUE(cache.Admit("b", kNow - 5, kNow));
    EXPECT_TRUE(cache.Admit("c", kNow, kNow));  // evicts "a"
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.Admit("a", kNow - 10, kNow)) << "an evicted nonce was admitted again";
    EXPECT_FALSE(cache.Admit("d", kNow - 10, kNow)) << "below the floor the eviction left";
    // Full of entries no older than the newcomer: refused rather than raising the floor past it.
    EXPECT_FALSE(cache.Admit("e", kNow - 5, kNow));
    EXPECT_TRUE(cache.Admit("f", kNow + 1, kNow));
}

}  // namespace
