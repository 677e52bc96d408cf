// The wire form of the exchange protocol. The golden signatures pin what the client (either
// platform) and the daemon must agree on byte for byte.
#include "netproto/Protocol.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "netproto/Crypto.h"

namespace {

using namespace netproto;

// Pins the text forms that both ends of the exchange must produce identically: the lines a request
// is signed over, the signatures chained from it, the derived user keys, and the spelling of ids,
// numbers and nonces. SampleFields supplies one fixed request; its canonical text is checked
// first, then the signatures made from it, then the effect of changing one input at a time. A
// changed version line, field order or line end moves the golden values, and a peer still using
// the old form would no longer agree. The parsers accept a single spelling of a number and leave
// their output untouched when they refuse.
const char kEmptyBodyHash[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The values are matched to members by position, so reordering RequestFields would shift them
// silently. The user id is already in its escaped form, and length "0" goes with the digest of an
// empty body. Callers get a copy they may change.
RequestFields SampleFields() {
    return RequestFields{"POST",       "/v1/DIZederad/StorageSvc",         "app", "user%201",
                         "1700000000", "00112233445566778899aabbccddeeff", "0", kEmptyBodyHash};
}

TEST(CanonicalRequest, OneFieldPerLineAfterTheVersion) {
    // The last field ends with a line end too, which makes nine lines here.
    EXPECT_EQ(CanonicalRequest(SampleFields()),
              std::string("revaduzor-request-v2\nPOST\n/v1/DIZederad/StorageSvc\napp\nuser%201\n"
                          "1700000000\n00112233445566778899aabbccddeeff\n0\n") +
                  kEmptyBodyHash + "\n");
}

TEST(CanonicalRequest, AStreamedOneSignsNoDigestAndHasAVersionOfItsOwn) {
    RequestFields streamed = SampleFields();
    // The text then stops after the length line. The differing first line keeps a streamed request
    // from ever having the same text as one that signs a digest.
    streamed.streamed = true;
    streamed.contentHash.clear();
    EXPECT_EQ(CanonicalRequest(streamed),
              "revaduzor-request-v3\nPOST\n/v1/DIZederad/StorageSvc\napp\nuser%201\n"
              "1700000000\n00112233445566778899aabbccddeeff\n0\n");
    const Secret secret{"test secret"};
    EXPECT_EQ(SignRequest(secret, streamed),
              "b23f02d815dc1c5b92b3ee4b2688b97b281ba5ac8acc8f896daea1f78ec5f779");
}

TEST(Signatures, MatchTheGoldenValues) {
    const Secret secret{"test secret"};
    // This signature is an input to the answer and body signatures below, so a change to the
    // canonical request moves all of them.
    const std::string request = SignRequest(secret, SampleFields());
    EXPECT_EQ(request, "d470fa816d672c107a19746d771040e6f793628911be897f4a292b5b247b2f97");
    const Digest abc = Sha256("abc", 3);
    EXPECT_EQ(SignAnswer(secret, request, 200, Hex(abc)),
              "b8cb2dc90dc10b817f4a44f3281e4843f78c2d17679ba141b0e2d53051208226");
    EXPECT_EQ(SignAnswer(secret, request, 200, Hex(abc), netproto::AnswerForm::kPieces),
              "4ddba88923a2dbc6500cfc8a22b891b113e6be80905b6d237a89af06ef04552b");
    EXPECT_EQ(SignBody(secret, request, Hex(abc)),
              "ba6627c2108c5f0724c39c36c604996eb60abf28d4d9dabcddea5ccc2c92c48a");
}

TEST(UserKeys, DerivedFromTheMasterForOneAppUserAndGeneration) {
    const Secret master{"test master"};
    const Secret key = DeriveUserKey(master, "app", "user 1");
    // HMAC-SHA256 of "revaduzor-user-key-v2\n3:app6:user 10" under "test master".
    EXPECT_EQ(Hex(key.bytes().data(), key.bytes().size()),
              "f81097db86ed25fd62255108e60d410cd13382204f17c31a28256ec969bbac6b");
    const struct {
        const char* name;
        Secret other;
    } cases[] = {
        {"ids split elsewhere", DeriveUserKey(master, "ap", "puser 1")},
        {"another user", DeriveUserKey(master, "app", "user 2")},
        {"another app", DeriveUserKey(master, "app2", "user 1")},
        {"another master", DeriveUserKey(Secret{"other master"}, "app", "user 1")},
        {"the next generation", DeriveUserKey(master, "app", "user 1", 1)},
        {"a generation that ends the user id", DeriveUserKey(master, "app", "user 11", 0)},
        {"the old form", DeriveLegacyUserKey(master, "app", "user 1")},
    };
    for (const auto& c : cases) {
        EXPECT_NE(c.other.bytes(), key.bytes()) << c.name;
    }
}

// A line end inside an id made two pairs share the old form's key; the lengths keep them apart.
TEST(UserKeys, IdsWithLineEndsNoLongerShareAKey) {
    const Secret master{"test master"};
    EXPECT_EQ(DeriveLegacyUserKey(master, "app", "u1\nx").bytes(),
              DeriveLegacyUserKey(master, "app\nu1", "x").bytes());
    EXPECT_NE(DeriveUserKey(master, "app", "u1\nx").bytes(),
              DeriveUserKey(master, "app\nu1", "x").bytes());
}

// Keys issued before keep their value.
TEST(UserKeys, TheOldFormIsUnchanged) {
    const Secret key = DeriveLegacyUserKey(Secret{"test master"}, "app", "user 1");
    EXPECT_EQ(Hex(key.bytes().data(), key.bytes().size()),
              "bed3c9cf9846e14809a7b24dc161afc5e249729fe7c2e6346aea953660831b51");
}

TEST(Signatures, EveryCoveredFieldChangesTheRequestSignature) {
    const Secret secret{"test secret"};
    const std::string base = SignRequest(secret, SampleFields());
    // A string field added to the signed text has to be added here as well, or nothing checks that
    // it is covered.
    std::string RequestFields::*const members[] = {
        &RequestFields::method,    &RequestFields::path,  &RequestFields::app,
        &RequestFields::user,      &RequestFields::timestamp, &RequestFields::nonce,
        &RequestFields::contentLength, &RequestFields::contentHash};
    for (const auto member : members) {
        // A fresh copy each turn, so exactly one field differs. Flipping the lowest bit of its
        // first character turns "POST" into "QOST"; this needs the field to be non-empty.
        RequestFields changed = SampleFields();
        (changed.*member)[0] = static_cast<char>((changed.*member)[0] ^ 1);
        EXPECT_NE(SignRequest(secret, changed), base) << CanonicalRequest(changed);
    }
    EXPECT_NE(SignRequest(Secret{"test secreu"}, SampleFields()), base);
}

TEST(Signatures, TheBodySignatureIsBoundToRequestAndBody) {
    const Secret secret{"s"};
    const std::string base = SignBody(secret, "r1", "h1");
    EXPECT_NE(SignBody(secret, "r2", "h1"), base);
    EXPECT_NE(SignBody(secret, "r1", "h2"), base);
    EXPECT_NE(SignBody(Secret{"t"}, "r1", "h1"), base);
    // Never one an answer could pass for.
    EXPECT_NE(SignAnswer(secret, "r1", 200, "h1"), base);
}

TEST(Signatures, TheAnswerSignatureIsBoundToRequestStatusAndBody) {
    const Secret secret{"s"};
    const std::string base = SignAnswer(secret, "r1", 200, "h1");
    EXPECT_NE(SignAnswer(secret, "r2", 200, "h1"), base);
    EXPECT_NE(SignAnswer(secret, "r1", 500, "h1"), base);
    EXPECT_NE(SignAnswer(secret, "r1", 200, "h2"), base);
    EXPECT_NE(SignAnswer(Secret{"t"}, "r1", 200, "h1"), base);
    // A digest of one form never passes for the other's.
    EXPECT_NE(SignAnswer(secret, "r1", 200, "h1", netproto::AnswerForm::kPieces), base);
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
    // Names are joined into the path as they are; IsServiceName refuses '/' and '%', so a name
    // cannot add a segment or an escape.
    EXPECT_EQ(RequestPath("DIZederad", "StorageSvc"), "/v1/DIZederad/StorageSvc");
}

TEST(Ids, EveryByteSurvivesTheHeader) {
    std::string all;
    for (int i = 1; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    // Ids are plain bytes, not text in some encoding: the last one is not valid UTF-8. The loop
    // above leaves out nul.
    for (const std::string& id : {std::string("user-1"), std::string("a b%c"), all,
                                  std::string("\xd6\xd0\xce\xc4")}) {
        const std::string encoded = EncodeId(id);
        for (const char c : encoded) {
            // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
            const auto u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u > 0x20 && u < 0x7f) << "byte " << int(u) << " in " << encoded;
        }
        std::string back;
        ASSERT_TRUE(DecodeId(encoded, back)) << encoded;
        EXPECT_EQ(back, id);
    }
    // The escaped id is part of the signed text, so a space must be "%20" and not '+' on both
    // ends.
    EXPECT_EQ(EncodeId("a b"), "a%20b");
}

TEST(Ids, BadEncodingsAreRefused) {
    // Escapes cut short, escapes with a non-hex digit, and characters that should have been
    // escaped.
    for (const char* bad : {"%", "%4", "%4g", "%g4", "a b", "a/b", "x%"}) {
        std::string out = "kept";
        EXPECT_FALSE(DecodeId(bad, out)) << bad;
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
        {"01700000000", false, 0}, {"00", false, 0},
        {"999999999999999999", true, 999999999999999999}, {"1000000000000000000", false, 0},
        {"", false, 0},           {"-1", false, 0},  {"+1", false, 0},
        {" 1", false, 0},         {"1 ", false, 0},  {"1e9", false, 0},
        {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        // No accepted text gives -7, so any write made on a refusal shows. The limit is 18 digits,
        // although a 19-digit 1000000000000000000 would still fit in the type; adding a window of
        // seconds to a parsed value cannot overflow.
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
    // Exactly 32 lower-case hex digits.
    EXPECT_FALSE(IsNonce(std::string(31, 'a')));
    EXPECT_FALSE(IsNonce(std::string(33, 'a')));
    EXPECT_FALSE(IsNonce(std::string(32, 'F')));
    // The length is right here, so only the last character can cause the refusal.
    EXPECT_FALSE(IsNonce(std::string(31, 'a') + "g"));
    EXPECT_TRUE(IsNonce(std::string(32, 'f')));
}

TEST(Lengths, DecimalWithoutLeadingZeros) {
    const struct {
        const char* text;
        bool ok;
        std::uint64_t value;
    } cases[] = {
        {"0", true, 0},   {"268435456", true, 268435456}, {"9999999999999999999", true, 9999999999999999999ull},
        {"00", false, 0}, {"01", false, 0}, {"", false, 0}, {"-1", false, 0},
        {"10000000000000000000", false, 0}, {"1 ", false, 0},
    };
    for (const auto& c : cases) {
        // Nineteen digits is the limit: 10000000000000000000 is refused although 64 unsigned bits
        // could hold it.
        std::uint64_t value = 7;
        EXPECT_EQ(ParseLength(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.ok ? c.value : 7u) << c.text;
    }
}

}  // namespace
