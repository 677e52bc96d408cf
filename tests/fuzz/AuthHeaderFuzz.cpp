// The daemon's checks of a request's authentication headers, which come from the network
// before anything vouches for them. The input's lines are the app, user, timestamp, nonce,
// content digest and signature headers and the Content-Length; an empty digest line makes a
// streamed request (its digest comes in the trailer). Nothing may crash or read
// outside its bytes; nothing but the signature under the key derived for the named app and
// user may pass; an encoded id decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "netproto/Protocol.h"
#include "netproto/RequestVerifier.h"

namespace {

constexpr std::int64_t kNow = 1800000000;
const char kSecret[] = "the fuzzer's secret";

std::vector<std::string> Lines(const std::uint8_t* data, std::size_t size, std::size_t count) {
    std::vector<std::string> lines(count);
    std::size_t line = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && line + 1 < count) {
            ++line;
        } else {
            lines[line] += static_cast<char>(data[i]);
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> lines = Lines(data, size, 7);
    const netproto::RequestAuthHeaders headers{lines[0], lines[1], lines[2], lines[3],
                                               lines[4], lines[5], lines[4].empty()};
    const std::string path = netproto::RequestPath("DIZederad", "StorageSvc");
    std::uint64_t length = 0;
    netproto::ParseLength(lines[6], length);

    const netproto::Secret master{kSecret};
    netproto::RequestVerifier verifier{master, 300, 16};
    verifier.CheckHeaders(headers, kNow);
    netproto::VerifiedRequest verified;
    const netproto::AuthResult verdict =
        verifier.Verify("POST", path, length, headers, kNow, verified);
    if (verdict == netproto::AuthResult::Accepted) {
        std::string app;
        std::string user;
        if (!netproto::DecodeId(headers.app, app) || !netproto::DecodeId(headers.user, user) ||
            app != verified.appId || user != verified.userId) {
            std::abort();
        }
        const netproto::RequestFields fields{"POST",        path,
                                             headers.app,   headers.user,
                                             headers.timestamp, headers.nonce,
                                             std::to_string(length), headers.contentHash,
                                             headers.streamed};
        // The user's key of generation 0, or the old form's while it is accepted.
        if (netproto::SignRequest(verified.key, fields) != headers.signature ||
            (verified.key.bytes() != netproto::DeriveUserKey(master, app, user).bytes() &&
             verified.key.bytes() != netproto::DeriveLegacyUserKey(master, app, user).bytes())) {
            std::abort();
        }
    }

    for (const std::string& id : {lines[0], lines[1]}) {
        std::string decoded;
        netproto::DecodeId(id, decoded);
        std::string back;
        if (!netproto::DecodeId(netproto::EncodeId(id), back) || back != id) {
            std::abort();
        }
    }
    std::int64_t seconds = 0;
    netproto::ParseTimestamp(lines[2], seconds);
    netproto::IsNonce(lines[3]);
    return 0;
}
