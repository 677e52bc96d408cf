// The daemon's admission of a request: freshness, signature, replay.
#include "netproto/RequestVerifier.h"

#include <gtest/gtest.h>

#include <string>

#include "netproto/Crypto.h"

namespace {

using namespace netproto;

constexpr std::int64_t kNow = 1700000000;
const char kPath[] = "/v1/DIZederad/StorageSvc";

const Secret kMaster{"master key"};

// A request signed with the key of app "app" and user "user 1" unless told otherwise.
RequestAuthHeaders Sign(std::int64_t timestamp, const std::string& body,
                        const Secret& key = DeriveUserKey(kMaster, "app", "user 1"),
                        const std::string& nonce = NewNonce()) {
    RequestAuthHeaders headers;
    headers.app = EncodeId("app");
    headers.user = EncodeId("user 1");
    headers.timestamp = std::to_string(timestamp);
    headers.nonce = nonce;
    headers.contentHash = Hex(Sha256(body.data(), body.size()));
    headers.signature = SignRequest(key, {"POST", kPath, headers.app, headers.user,
                                          headers.timestamp, nonce, std::to_string(body.size()),
                                          headers.contentHash});
    return headers;
}

class VerifierTest : public ::testing::Test {
protected:
    AuthResult Verify(const RequestAuthHeaders& headers, std::uint64_t length,
                      std::int64_t now = kNow, const std::string& method = "POST",
                      const std::string& path = kPath) {
        VerifiedRequest verified;
        return verifier_.Verify(method, path, length, headers, now, verified);
    }
    RequestVerifier verifier_{kMaster, 300, 1000};
};

TEST_F(VerifierTest, AcceptsOnceThenRefusesTheReplay) {
    const RequestAuthHeaders request = Sign(kNow, "body");
    VerifiedRequest verified;
    EXPECT_EQ(verifier_.Verify("POST", kPath, 4, request, kNow, verified), AuthResult::Accepted);
    EXPECT_EQ(verified.appId, "app");
    EXPECT_EQ(verified.userId, "user 1");
    EXPECT_EQ(verified.key.bytes(), DeriveUserKey(kMaster, "app", "user 1").bytes());
    EXPECT_EQ(Verify(request, 4, kNow + 1), AuthResult::Replayed);
}

TEST_F(VerifierTest, FreshnessHasTheSkewOnBothSides) {
    const struct {
        std::int64_t offset;
        AuthResult result;
    } cases[] = {{0, AuthResult::Accepted},    {-300, AuthResult::Accepted},
                 {300, AuthResult::Accepted},  {-301, AuthResult::Stale},
                 {301, AuthResult::Stale},     {-kNow, AuthResult::Stale}};
    for (const auto& c : cases) {
        const RequestAuthHeaders request = Sign(kNow + c.offset, "");
        EXPECT_EQ(verifier_.CheckHeaders(request, kNow), c.result) << c.offset;
        EXPECT_EQ(Verify(request, 0), c.result) << c.offset;
    }
}

TEST_F(VerifierTest, AnythingTheSignatureCoversMustMatch) {
    const RequestAuthHeaders good = Sign(kNow, "body");
    auto with = [&](auto change) {
        RequestAuthHeaders h = good;
        change(h);
        return h;
    };
    const struct {
        const char* name;
        RequestAuthHeaders headers;
        std::uint64_t length;
        std::string method, path;
    } cases[] = {
        {"method", good, 4, "GET", kPath},
        {"path", good, 4, "POST", "/v1/DIZederad/Other"},
        {"length", good, 5, "POST", kPath},
        {"body digest", with([](RequestAuthHeaders& h) { h.contentHash[0] ^= 1; }), 4, "POST", kPath},
        {"app", with([](RequestAuthHeaders& h) { h.app = "app2"; }), 4, "POST", kPath},
        {"user", with([](RequestAuthHeaders& h) { h.user = "user%202"; }), 4, "POST", kPath},
        {"user, escaped otherwise", with([](RequestAuthHeaders& h) { h.user = "user%20%31"; }), 4,
         "POST", kPath},
        {"timestamp", with([](RequestAuthHeaders& h) { h.timestamp = std::to_string(kNow + 1); }),
         4, "POST", kPath},
        {"nonce", with([](RequestAuthHeaders& h) { h.nonce[0] = h.nonce[0] == 'a' ? 'b' : 'a'; }),
         4, "POST", kPath},
        {"signature",
         with([](RequestAuthHeaders& h) { h.signature[63] = h.signature[63] == '0' ? '1' : '0'; }),
         4, "POST", kPath},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Verify(c.headers, c.length, kNow, c.method, c.path), AuthResult::BadSignature)
            << c.name;
    }
    // None of the refusals used up the nonce.
    EXPECT_EQ(Verify(good, 4), AuthResult::Accepted);
}

// Each key serves the one app id and user id it was derived for.
TEST_F(VerifierTest, AKeyForAnotherUserOrAppIsRefused) {
    const struct {
        const char* name;
        Secret key;
    } cases[] = {
        {"another user's key", DeriveUserKey(kMaster, "app", "user 2")},
        {"the user's key in another app", DeriveUserKey(kMaster, "app2", "user 1")},
        {"another master's key", DeriveUserKey(Secret{"other"}, "app", "user 1")},
        {"the master itself", kMaster},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Verify(Sign(kNow, "body", c.key), 4), AuthResult::BadSignature) << c.name;
    }
}

TEST_F(VerifierTest, MissingAndMalformedHeaders) {
    const RequestAuthHeaders good = Sign(kNow, "");
    const struct {
        const char* name;
        void (*change)(RequestAuthHeaders&);
        AuthResult result;
    } cases[] = {
        {"no user", [](RequestAuthHeaders& h) { h.user.clear(); }, AuthResult::Missing},
        {"no timestamp", [](RequestAuthHeaders& h) { h.timestamp.clear(); }, AuthResult::Missing},
        {"no nonce", [](RequestAuthHeaders& h) { h.nonce.clear(); }, AuthResult::Missing},
        {"no digest", [](RequestAuthHeaders& h) { h.contentHash.clear(); }, AuthResult::Missing},
        {"no signature", [](RequestAuthHeaders& h) { h.signature.clear(); }, AuthResult::Missing},
        {"timestamp not decimal", [](RequestAuthHeaders& h) { h.timestamp = "17e8"; },
         AuthResult::Malformed},
        {"timestamp with a leading zero",
         [](RequestAuthHeaders& h) { h.timestamp = "0" + h.timestamp; }, AuthResult::Malformed},
        {"short nonce", [](RequestAuthHeaders& h) { h.nonce.resize(30); }, AuthResult::Malformed},
        {"long nonce", [](RequestAuthHeaders& h) { h.nonce += "00"; }, AuthResult::Malformed},
        {"nonce not hex", [](RequestAuthHeaders& h) { h.nonce[3] = 'z'; }, AuthResult::Malformed},
        {"upper-case nonce", [](RequestAuthHeaders& h) { h.nonce = std::string(32, 'A'); },
         AuthResult::Malformed},
        {"short signature", [](RequestAuthHeaders& h) { h.signature.pop_back(); },
         AuthResult::Malformed},
        {"upper-case signature",
         [](RequestAuthHeaders& h) {
             for (char& c : h.signature) {
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             }
         },
         AuthResult::Malformed},
        {"digest not hex", [](RequestAuthHeaders& h) { h.contentHash[0] = 'g'; },
         AuthResult::Malformed},
        {"user badly escaped", [](RequestAuthHeaders& h) { h.user = "a%zz"; },
         AuthResult::Malformed},
        {"app badly escaped", [](RequestAuthHeaders& h) { h.app = "a b"; }, AuthResult::Malformed},
    };
    for (const auto& c : cases) {
        RequestAuthHeaders headers = good;
        c.change(headers);
        EXPECT_EQ(verifier_.CheckHeaders(headers, kNow), c.result) << c.name;
        EXPECT_EQ(Verify(headers, 0), c.result) << c.name;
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
