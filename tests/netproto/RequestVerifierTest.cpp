// The daemon's admission of a request: freshness, signature, replay.
#include "netproto/RequestVerifier.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "netproto/Crypto.h"

namespace {

using namespace netproto;

// Checks which requests RequestVerifier admits and which reason it gives for refusing the rest.
// Sign plays the client: it fills in the headers and signs them with a key derived from kMaster,
// and the verifier, built with the same master, must arrive at the same key from the ids in the
// headers. Time is a plain argument counted from kNow, so no test waits for a clock. Header shape,
// freshness and signature must all hold before the nonce store is asked, and its verdict then
// decides. Later tests put in a scripted store and fixed key generations to watch those steps
// alone.
constexpr std::int64_t kNow = 1700000000;
const char kPath[] = "/v1/DIZederad/StorageSvc";

const Secret kMaster{"master key"};

// A request signed with the key of app "app" and user "user 1" unless told otherwise.
RequestAuthHeaders Sign(std::int64_t timestamp, const std::string& body,
                        const Secret& key = DeriveUserKey(kMaster, "app", "user 1"),
                        const std::string& nonce = NewNonce()) {
    // The ids go in encoded and are signed in that form, while the key is derived from the plain
    // ids. The nonce default is evaluated at each call, so two requests signed alike still don't
    // replay one another.
    RequestAuthHeaders headers;
    headers.app = EncodeId("app");
    headers.user = EncodeId("user 1");
    headers.timestamp = std::to_string(timestamp);
    headers.nonce = nonce;
    headers.contentHash = Hex(Sha256(body.data(), body.size()));
    // Method and path are fixed here, so a test of another method or path passes it to Verify
    // instead and leaves the signature as it was.
    headers.signature = SignRequest(key, {"POST", kPath, headers.app, headers.user,
                                          headers.timestamp, nonce, std::to_string(body.size()),
                                          headers.contentHash});
    return headers;
}

// A nonce of the random form older clients send (not a session's counter).
std::string OldClientNonce() {
    unsigned char bytes[kNonceBytes];
    RandomBytes(bytes, sizeof bytes);
    // Setting the top bit of the ninth byte makes the 17th hex digit 8 to f, which marks the nonce
    // as random rather than as a counter.
    bytes[8] |= 0x80;
    return Hex(bytes, sizeof bytes);
}

class VerifierTest : public ::testing::Test {
protected:
    // For tests that need only the result: the ids and key of an accepted request are dropped. An
    // accepted call still uses up the nonce, so a second call with the same headers is a replay.
    AuthResult Verify(const RequestAuthHeaders& headers, std::uint64_t length,
                      std::int64_t now = kNow, const std::string& method = "POST",
                      const std::string& path = kPath) {
        VerifiedRequest verified;
        return verifier_.Verify(method, path, length, headers, now, verified);
    }
    // 300 s of age, 30 s of lead and 1000 nonces for each user. The fixture is built anew for each
    // test, so no nonce carries over from one to the next.
    RequestVerifier verifier_{kMaster, 300, 30, 1000};
};

TEST_F(VerifierTest, AcceptsOnceThenRefusesTheReplay) {
    const RequestAuthHeaders request = Sign(kNow, "body");
    VerifiedRequest verified;
    EXPECT_EQ(verifier_.Verify("POST", kPath, 4, request, kNow, verified), AuthResult::Accepted);
    EXPECT_EQ(verified.appId, "app");
    EXPECT_EQ(verified.userId, "user 1");
    EXPECT_EQ(verified.key.bytes(), DeriveUserKey(kMaster, "app", "user 1").bytes());
    // One second later the request is still fresh and its signature still holds, so only the
    // remembered nonce can refuse it.
    EXPECT_EQ(Verify(request, 4, kNow + 1), AuthResult::Replayed);
}

// 300 s into the past, only 30 s into the future.
TEST_F(VerifierTest, FreshnessHasItsSkewOnEachSide) {
    // Both limits are inclusive: -300 and 30 pass, -301 and 31 don't. The last offset gives the
    // timestamp "0", which is well formed in spite of the rule against leading zeros and so is
    // stale, not malformed.
    const struct {
        std::int64_t offset;
        AuthResult result;
    } cases[] = {{0, AuthResult::Accepted},   {-300, AuthResult::Accepted},
                 {30, AuthResult::Accepted},  {-301, AuthResult::Stale},
                 {31, AuthResult::Stale},     {300, AuthResult::Stale},
                 {-kNow, AuthResult::Stale}};
    for (const auto& c : cases) {
        const RequestAuthHeaders request = Sign(kNow + c.offset, "");
        // CheckHeaders gets neither method, path nor length, so it can judge only the headers
        // themselves. It must not use up the nonce, or the Verify that follows would answer
        // Replayed for the fresh cases.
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
    // Each change must leave the header well formed, or the answer would be Malformed. The digest
    // case flips the low bit of a character, which turns 2 into 3 but would turn a or f into
    // something that isn't hex, so mind the digest's first character when changing the body. The
    // user "user%20%31" decodes to the same "user 1" and yields the same key, yet fails: the
    // signature covers the id as it was sent, not as decoded.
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
    // The headers name "app" and "user 1" in every case and only the signing key differs, so the
    // verifier looks for the key of the named user and finds no match.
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

// A streamed request signs its length but no digest, under a version of its own: neither kind
// of signature passes for the other.
TEST_F(VerifierTest, AStreamedRequestIsVerifiedWithoutADigest) {
    // Turns a signed request into a streamed one, keeping its nonce and timestamp. With
    // signedStreamed false the signature is made the ordinary way, digest included, though the
    // headers still claim a streamed request.
    auto streamed = [](const RequestAuthHeaders& signedOne, bool signedStreamed) {
        RequestAuthHeaders headers = signedOne;
        // The signed length is always 4, which is why the same kind of request fails below when
        // verified with a length of 5.
        RequestFields fields{"POST", kPath, headers.app, headers.user, headers.timestamp,
                             headers.nonce, "4", signedStreamed ? "" : headers.contentHash};
        fields.streamed = signedStreamed;
        headers.signature = SignRequest(DeriveUserKey(kMaster, "app", "user 1"), fields);
        // Cleared only after signing, since the ordinary form of the signature needs the digest.
        headers.contentHash.clear();
        headers.streamed = true;
        return headers;
    };
    EXPECT_EQ(Verify(streamed(Sign(kNow, "body"), true), 4), AuthResult::Accepted);
    EXPECT_EQ(Verify(streamed(Sign(kNow, "body"), true), 5), AuthResult::BadSignature);
    EXPECT_EQ(Verify(streamed(Sign(kNow, "body"), false), 4), AuthResult::BadSignature);
    // The streamed flag decides whether a digest is expected: without the flag its absence is
    // Missing, and with the flag its presence is Malformed, even for well-formed hex.
    RequestAuthHeaders asIfWithDigest = streamed(Sign(kNow, "body"), true);
    asIfWithDigest.streamed = false;
    EXPECT_EQ(Verify(asIfWithDigest, 4), AuthResult::Missing);
    RequestAuthHeaders withDigestToo = streamed(Sign(kNow, "body"), true);
    withDigestToo.contentHash = std::string(64, 'a');
    EXPECT_EQ(Verify(withDigestToo, 4), AuthResult::Malformed);
}

TEST_F(VerifierTest, MissingAndMalformedHeaders) {
    const RequestAuthHeaders good = Sign(kNow, "");
    // Every change also breaks the signature, so getting Missing or Malformed rather than
    // BadSignature shows that the shape of the headers is checked first. An empty header is
    // Missing; one with the wrong length, letter case or escaping is Malformed.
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
             // Digits have no upper case, so the case rests on the signature holding at least one
             // letter, as 64 hex digits all but surely do. The cast is needed because toupper is
             // undefined for negative values.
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
        // Both entry points must give the same reason, so a request refused on its headers alone
        // gets the same answer as in a full check.
        EXPECT_EQ(verifier_.CheckHeaders(headers, kNow), c.result) << c.name;
        EXPECT_EQ(Verify(headers, 0), c.result) << c.name;
    }
}

// A user who fills its share with random nonces is refused; every other user is still served.
TEST(VerifierShares, AFloodByOneUserLeavesOthersServed) {
    // A share of three nonces, small enough to fill by hand.
    RequestVerifier verifier{kMaster, 300, 30, 3};
    const Secret flooder = DeriveUserKey(kMaster, "app", "user 1");
    VerifiedRequest verified;
    // Signed 30 s ahead, the furthest allowed, so the entries stay as long as they can: until kNow
    // + 30 + 300 = kNow + 330. That is why the last request of this test comes at kNow + 331.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(verifier.Verify("POST", kPath, 0, Sign(kNow + 30, "", flooder, OldClientNonce()),
                                  kNow, verified),
                  AuthResult::Accepted);
    }
    EXPECT_EQ(verifier.Verify("POST", kPath, 0, Sign(kNow, "", flooder, OldClientNonce()), kNow,
                              verified),
              AuthResult::Throttled);
    // Filled in by hand because Sign always names "user 1". These ids have nothing to escape, so
    // they stand as they are.
    RequestAuthHeaders other;
    other.app = "app";
    other.user = "user2";
    other.timestamp = std::to_string(kNow);
    other.nonce = OldClientNonce();
    other.contentHash = Hex(Sha256("", 0));
    other.signature =
        SignRequest(DeriveUserKey(kMaster, "app", "user2"),
                    {"POST", kPath, other.app, other.user, other.timestamp, other.nonce, "0",
                     other.contentHash});
    EXPECT_EQ(verifier.Verify("POST", kPath, 0, other, kNow, verified), AuthResult::Accepted);
    // Once the flood's entries are past the window the user is served again.
    EXPECT_EQ(verifier.Verify("POST", kPath, 0, Sign(kNow + 331, "", flooder), kNow + 331,
                              verified),
              AuthResult::Accepted);
}

TEST(ReplayCache, ForgetsNoncesOnlyOnceTheyAreStale) {
    ReplayCache cache(300, 1000);
    using V = ReplayCache::Verdict;
    EXPECT_EQ(cache.Admit("u", "n1", kNow, kNow), V::Admitted);
    // Exactly 300 s old is still inside the window, so the entry must still be there.
    EXPECT_EQ(cache.Admit("u", "n1", kNow, kNow + 300), V::Replayed);
    // Another user's nonce is its own.
    EXPECT_EQ(cache.Admit("v", "n1", kNow, kNow), V::Admitted);
    // The replay added no entry, and the nonce of "v" counts towards the share of "v" alone.
    EXPECT_EQ(cache.size("u"), 1u);
    // Past the window the entry goes; the verifier refuses such a request as stale first.
    EXPECT_EQ(cache.Admit("u", "n2", kNow + 301, kNow + 301), V::Admitted);
    // Still one: "n1" was dropped as "n2" came in.
    EXPECT_EQ(cache.size("u"), 1u);
    // "n3" was never seen, but its timestamp is 301 s old. An entry that old would already be
    // forgotten, so the cache can't tell whether it is new and refuses it.
    EXPECT_EQ(cache.Admit("u", "n3", kNow, kNow + 301), V::Replayed);
}

TEST(ReplayCache, AFullShareRefusesItsUserAloneAndEvictsNothing) {
    ReplayCache cache(300, 2);
    using V = ReplayCache::Verdict;
    EXPECT_EQ(cache.Admit("u", "a", kNow + 30, kNow), V::Admitted);
    EXPECT_EQ(cache.Admit("u", "b", kNow + 30, kNow), V::Admitted);
    // The share is full and neither entry has expired, so the new nonce is refused rather than an
    // old one dropped, which would let the old one be replayed.
    EXPECT_EQ(cache.Admit("u", "c", kNow, kNow), V::Full);
    // A known nonce is Replayed even while the share is full, so the lookup comes before the
    // count.
    EXPECT_EQ(cache.Admit("u", "a", kNow + 30, kNow + 10), V::Replayed) << "a nonce came back";
    EXPECT_EQ(cache.Admit("v", "c", kNow, kNow), V::Admitted);
    EXPECT_EQ(cache.size(), 3u);
    // The quiet users' entries go when they expire, whoever comes next.
    EXPECT_EQ(cache.Admit("w", "x", kNow + 331, kNow + 331), V::Admitted);
    // The entries of "u" ran out after kNow + 330 and that of "v" after kNow + 300, which leaves
    // only "x".
    EXPECT_EQ(cache.size(), 1u);
}

}  // namespace

// A nonce store given to the verifier: asked only for requests whose signature holds, with the
// decoded ids, and its verdicts become the verifier's.
class ScriptedNonces final : public NonceStore {
public:
    // Ignores both times and remembers nothing to compare with: the test sets the verdict, and the
    // list shows who was asked for.
    Verdict Admit(const std::string& user, const std::string& nonce, std::int64_t, std::int64_t) override {
        asked.push_back(user + "|" + nonce);
        return answer;
    }
    Verdict answer = Verdict::Admitted;
    std::vector<std::string> asked;
};

TEST(VerifierNonceStore, ItsVerdictsBecomeTheVerifiersAndForgeriesNeverReachIt) {
    ScriptedNonces nonces;
    // The verifier works on this very object, so setting its answer between calls takes effect at
    // the next Verify.
    RequestVerifier verifier(kMaster, nonces, 300, 30);
    VerifiedRequest verified;
    const struct {
        NonceStore::Verdict answer;
        AuthResult result;
    } cases[] = {{NonceStore::Verdict::Admitted, AuthResult::Accepted},
                 {NonceStore::Verdict::Replayed, AuthResult::Replayed},
                 {NonceStore::Verdict::Full, AuthResult::Throttled},
                 {NonceStore::Verdict::Unavailable, AuthResult::Unavailable},
                 {NonceStore::Verdict::Unknown, AuthResult::Stale}};
    for (const auto& c : cases) {
        nonces.answer = c.answer;
        const RequestAuthHeaders request = Sign(kNow, "body");
        EXPECT_EQ(verifier.Verify("POST", kPath, 4, request, kNow, verified), c.result);
        ASSERT_FALSE(nonces.asked.empty());
        // The app id's length comes first so that two pairs of ids can't run together: "app" with
        // "user 1" gives "3:appuser 1", while "ap" with "puser 1" would give "2:appuser 1".
        EXPECT_EQ(nonces.asked.back(), "3:appuser 1|" + request.nonce);
    }
    const std::size_t asked = nonces.asked.size();
    // The headers still name "user 1"; only the key belongs to another user.
    const RequestAuthHeaders forged = Sign(kNow, "body", DeriveUserKey(kMaster, "app", "other"));
    EXPECT_EQ(verifier.Verify("POST", kPath, 4, forged, kNow, verified), AuthResult::BadSignature);
    EXPECT_EQ(verifier.Verify("POST", kPath, 4, Sign(kNow - 301, "body"), kNow, verified),
              AuthResult::Stale);
    // Neither the forged request nor the correctly signed but stale one reached the store, so such
    // requests can't fill a user's share.
    EXPECT_EQ(nonces.asked.size(), asked);
}

namespace {

// Serves generations from a map keyed by "app/user" with the plain ids. A user not listed is at
// generation 0, that is, never revoked.
class FixedGenerations final : public KeyGenerations {
public:
    std::uint64_t Current(const std::string& appId, const std::string& userId) override {
        const auto found = generations.find(appId + "/" + userId);
        return found == generations.end() ? 0 : found->second;
    }
    std::map<std::string, std::uint64_t> generations;
};

}  // namespace

// The key of the user's current generation passes; one of an older generation, or the old
// form once the user was revoked, is told apart as revoked; the old form of a user never
// revoked passes until old keys are turned off. The answer is signed with the key that passed.
TEST(VerifierKeyGenerations, OnlyTheCurrentGenerationsKeyOrTheOldFormWhileAllowedPasses) {
    const Secret legacy = DeriveLegacyUserKey(kMaster, "app", "user 1");
    // The generation is the user's current one. Only older generations of the same user's key are
    // told apart as Revoked: with 3 current, key 2 is Revoked but key 4 is BadSignature, and so is
    // another user's key 2. The old form ranks below generation 1, so a single revoke ends it even
    // while old keys are allowed.
    const struct {
        const char* name;
        std::uint64_t generation;
        bool acceptLegacy;
        Secret key;
        AuthResult result;
    } cases[] = {
        {"generation 0", 0, true, DeriveUserKey(kMaster, "app", "user 1"), AuthResult::Accepted},
        {"the old form, allowed", 0, true, legacy, AuthResult::Accepted},
        {"the old form, turned off", 0, false, legacy, AuthResult::BadSignature},
        {"generation 0, old form turned off", 0, false, DeriveUserKey(kMaster, "app", "user 1"),
         AuthResult::Accepted},
        {"the current generation", 3, true, DeriveUserKey(kMaster, "app", "user 1", 3),
         AuthResult::Accepted},
        {"the generation before", 3, true, DeriveUserKey(kMaster, "app", "user 1", 2),
         AuthResult::Revoked},
        {"generation 0 after a revoke", 3, true, DeriveUserKey(kMaster, "app", "user 1"),
         AuthResult::Revoked},
        {"the old form after a revoke", 1, true, legacy, AuthResult::Revoked},
        {"a generation not reached yet", 3, true, DeriveUserKey(kMaster, "app", "user 1", 4),
         AuthResult::BadSignature},
        {"another user's key", 3, true, DeriveUserKey(kMaster, "app", "user 2", 2),
         AuthResult::BadSignature},
    };
    for (const auto& c : cases) {
        // New for each case, so no setting carries over, and declared before the verifier so that
        // it is destroyed after it.
        FixedGenerations generations;
        generations.generations["app/user 1"] = c.generation;
        RequestVerifier verifier(kMaster, 300, 30, 1000);
        verifier.UseKeyGenerations(generations);
        verifier.AcceptLegacyKeys(c.acceptLegacy);
        VerifiedRequest verified;
        EXPECT_EQ(verifier.Verify("POST", kPath, 4, Sign(kNow, "body", c.key), kNow, verified),
                  c.result)
            << c.name;
        if (c.result == AuthResult::Accepted) {
            // For the old form this must be the legacy key itself, not the generation 0 key, or
            // the client couldn't check the answer.
            EXPECT_EQ(verified.key.bytes(), c.key.bytes()) << c.name;
        }
    }
}

// Revoking one user leaves another's keys alone.
TEST(VerifierKeyGenerations, ARevokeTouchesOneUserOnly) {
    FixedGenerations generations;
    // "user 2" is left out of the map and so stays at generation 0.
    generations.generations["app/user 1"] = 1;
    RequestVerifier verifier(kMaster, 300, 30, 1000);
    verifier.UseKeyGenerations(generations);
    // Sign has signed for "user 1", so after changing the user header the request must be signed
    // again. The nonce is kept, and is new for each call.
    auto signedBy = [](const std::string& user, const Secret& key) {
        RequestAuthHeaders headers = Sign(kNow, "body", key);
        headers.user = EncodeId(user);
        headers.signature = SignRequest(key, {"POST", kPath, headers.app, headers.user,
                                              headers.timestamp, headers.nonce, "4",
                                              headers.contentHash});
        return headers;
    };
    VerifiedRequest verified;
    EXPECT_EQ(verifier.Verify("POST", kPath, 4,
                              signedBy("user 2", DeriveUserKey(kMaster, "app", "user 2")), kNow,
                              verified),
              AuthResult::Accepted);
    // AcceptLegacyKeys isn't called in this test, so this also holds the default: old keys are
    // accepted.
    EXPECT_EQ(verifier.Verify("POST", kPath, 4,
                              signedBy("user 2", DeriveLegacyUserKey(kMaster, "app", "user 2")),
                              kNow, verified),
              AuthResult::Accepted);
    EXPECT_EQ(verifier.Verify("POST", kPath, 4,
                              signedBy("user 1", DeriveUserKey(kMaster, "app", "user 1")), kNow,
                              verified),
              AuthResult::Revoked);
}
