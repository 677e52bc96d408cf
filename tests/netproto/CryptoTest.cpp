// The crypto seam against published vectors (FIPS 180-2 for SHA-256, RFC 4231 for
// HMAC-SHA256), so libcrypto and CNG are held to the same answers.
#include "netproto/Crypto.h"
#include "netproto/TrailingHasher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using netproto::ConstantTimeEqual;
using netproto::FromHex;
using netproto::Hex;

// Holds the hash, HMAC, hex, comparison and random functions to fixed answers. Digests are
// compared as lower-case hex text, so the hex helpers take part in nearly all the checks. The
// one-shot SHA-256 is pinned to published digests first; the streaming hashers are then fed the
// same bytes in many splits and must agree with those digests or with the one-shot result. The
// remaining tests cover round trips, refused input and the filling of large buffers.
std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// Takes ints so that a list can name byte values without casts; each is cut to one char, and
// push_back keeps nul bytes that a C string would end at.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// The message is a std::string so that its length comes from size(); the digest is lower-case hex,
// the form Hex() gives.
struct HashCase {
    const char* name;
    std::string message;
    const char* digest;
};

// Built once, on first use, and shared by both Sha256 tests, so the million-byte message is made a
// single time.
const std::vector<HashCase>& Sha256Cases() {
    static const std::vector<HashCase> cases = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"a million a", Repeat('a', 1000000),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return cases;
}

TEST(Sha256, MatchesPublishedDigests) {
    for (const HashCase& c : Sha256Cases()) {
        EXPECT_EQ(Hex(netproto::Sha256(c.message.data(), c.message.size())), c.digest) << c.name;
    }
}

// The daemon and the client hash bodies as they stream; any split must give the same digest.
TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
    for (const HashCase& c : Sha256Cases()) {
        // SHA-256 works on 64-byte blocks: 63 and 65 drift across block edges, 64 lands on them, 1
        // fills a block byte by byte, and 4096 brings 64 blocks in one update.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{64},
                                        std::size_t{65}, std::size_t{4096}}) {
            if (c.message.size() > 100000 && piece < 64) {
                continue;  // a million one-byte updates prove nothing more
            }
            netproto::Sha256Hasher hasher;
            for (std::size_t at = 0; at < c.message.size(); at += piece) {
                // The last piece may be short: one million bytes in pieces of 65 end with an
                // update of 40.
                const std::size_t n = std::min(piece, c.message.size() - at);
                hasher.Update(c.message.data() + at, n);
            }
            // An update of no bytes, even from a null pointer, must not change the digest. For the
            // empty message it is the only update made.
            hasher.Update(nullptr, 0);
            EXPECT_EQ(Hex(hasher.Finish()), c.digest) << c.name << " in pieces of " << piece;
        }
    }
}

// The hasher that runs behind the caller: the same digest whether it stays on the caller's
// thread (small bodies) or moves to its own part-way, with or without catching up between
// pieces; a piece rewritten after CatchUp does not change what was hashed.
TEST(TrailingHasher, GivesTheDigestOfTheWholeOnEitherThread) {
    const std::size_t from = netproto::TrailingHasher::kThreadFrom;
    std::string body(3 * from + 12345, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The pattern repeats every 251 bytes, which does not divide 65536: the next 65536-byte
        // piece starts 25 steps further on in the pattern. Pieces hashed twice or out of order
        // therefore change the digest.
        body[i] = static_cast<char>(i * 131 % 251);
    }
    const auto bytes = [&body](std::size_t at) {
        return reinterpret_cast<const unsigned char*>(body.data()) + at;
    };
    for (const std::size_t size : {std::size_t{0}, std::size_t{1000}, from, from + 1, body.size()}) {
        // Three pieces of from / 3 + 7 come to at least 19 bytes more than `from`, so this size
        // reaches the threshold with a different split from 65536.
        for (const std::size_t piece : {std::size_t{65536}, from / 3 + 7}) {
            for (const bool catchUp : {false, true}) {
                netproto::TrailingHasher hasher;
                for (std::size_t at = 0; at < size; at += piece) {
                    hasher.Add(bytes(at), std::min(piece, size - at));
                    if (catchUp) {
                        hasher.CatchUp();
                    }
                }
                // The one-shot digest serves as the reference because the tests above pin it to
                // published values. At size 0 nothing was added before Finish.
                EXPECT_EQ(Hex(hasher.Finish()), Hex(netproto::Sha256(body.data(), size)))
                    << size << " bytes in pieces of " << piece << (catchUp ? ", caught up" : "");
            }
        }
    }
    // One buffer reused for every piece, as a sender's, with CatchUp before each reuse.
    std::string reused(65536, '\0');
    netproto::TrailingHasher hasher;
    for (std::size_t at = 0; at < body.size(); at += reused.size()) {
        const std::size_t n = std::min(reused.size(), body.size() - at);
        reused.assign(body, at, n);
        hasher.Add(reinterpret_cast<const unsigned char*>(reused.data()), n);
        // The next turn's assign overwrites these bytes. Without waiting here, the hasher's own
        // thread could still be reading them.
        hasher.CatchUp();
    }
    EXPECT_EQ(Hex(hasher.Finish()), Hex(netproto::Sha256(body.data(), body.size())));
}

TEST(HmacSha256, MatchesRfc4231) {
    const struct {
        const char* name;
        std::string key;
        std::string data;
        const char* mac;
    } cases[] = {
        {"case 1", Repeat('\x0b', 20), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2: short key", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3", Repeat('\xaa', 20), Repeat('\xdd', 50),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 4", Bytes({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                          14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}),
         Repeat('\xcd', 50), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case 6: key longer than a block", Repeat('\xaa', 131),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7: key and data longer than a block", Repeat('\xaa', 131),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
        {"empty message", "k", "",
         "8bb990c40a7d61cb97597a942125025be50ac8beb74436e3735b98893a7f6620"},
    };
    for (const auto& c : cases) {
        // The 131-byte keys are longer than SHA-256's 64-byte block, so HMAC hashes them first;
        // the shorter ones are padded instead.
        EXPECT_EQ(Hex(netproto::HmacSha256(c.key, c.data.data(), c.data.size())), c.mac)
            << c.name;
    }
}

TEST(Hex, RoundTripsEveryByteValue) {
    std::string all;
    for (int i = 0; i < 256; ++i) {
        all.push_back(static_cast<char>(i));
    }
    // The first byte is nul, so the length has to be passed: 256 bytes give 512 digits.
    const std::string hex = Hex(all.data(), all.size());
    EXPECT_EQ(hex.substr(0, 8), "00010203");
    EXPECT_EQ(hex.substr(hex.size() - 4), "feff");
    std::vector<unsigned char> back;
    ASSERT_TRUE(FromHex(hex, back));
    EXPECT_EQ(std::string(back.begin(), back.end()), all);
    // Either case is accepted, and `back`, still holding 256 bytes, must end up with just these
    // two.
    ASSERT_TRUE(FromHex("ABcd", back));
    EXPECT_EQ(back, (std::vector<unsigned char>{0xab, 0xcd}));
}

TEST(Hex, RefusesOddLengthsAndNonDigitsAndLeavesTheOutputAlone) {
    // "ab\xff" "0" is split because a \x escape takes in every hex digit that follows. Strings
    // such as "ab-1" have an even length and a good first pair, so only a check of each digit
    // refuses them.
    for (const char* bad : {"a", "abc", "0g", "g0", "  ", "0x", "ab\xff" "0", "ab-1"}) {
        std::vector<unsigned char> out{7};
        EXPECT_FALSE(FromHex(bad, out)) << bad;
        EXPECT_EQ(out, std::vector<unsigned char>{7}) << bad;
    }
}

TEST(ConstantTimeEqual, ComparesWholeContents) {
    const std::string sig(64, 'a');
    const struct {
        const char* name;
        std::string a;
        std::string b;
        bool equal;
    } cases[] = {
        {"both empty", "", "", true},
        {"same", sig, sig, true},
        {"first byte differs", sig, "b" + sig.substr(1), false},
        {"last byte differs", sig, sig.substr(0, 63) + "b", false},
        {"one is a prefix", sig, sig.substr(0, 63), false},
        {"empty against some", "", "a", false},
        {"nul bytes count", std::string("a\0b", 3), std::string("a\0c", 3), false},
        {"high bit only", "\x80", "\x00", false},
        {"every bit of one byte", "\xff", "\x00", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConstantTimeEqual(c.a, c.b), c.equal) << c.name;
        // The order of the arguments must not matter, above all where the lengths differ.
        EXPECT_EQ(ConstantTimeEqual(c.b, c.a), c.equal) << c.name << ", swapped";
    }
}

TEST(RandomBytes, FillsLargeBuffersAndDiffersBetweenCalls) {
    // Above both implementations' piece sizes, so the loop that splits requests is used.
    std::vector<unsigned char> first(70000, 0), second(70000, 0);
    netproto::RandomBytes(first.data(), first.size());
    netproto::RandomBytes(second.data(), second.size());
    EXPECT_NE(first, second);
    // A tail left at zero would show a short fill; 4 KiB of zeros by chance is impossible.
    EXPECT_NE(std::vector<unsigned char>(first.end() - 4096, first.end()),
              std::vector<unsigned char>(4096, 0));
    std::set<unsigned char> seen(first.begin(), first.end());
    // With 70000 bytes each value is expected about 273 times, so a missing one means the output
    // is not uniform.
    EXPECT_EQ(seen.size(), 256u);
}

}  // namespace
