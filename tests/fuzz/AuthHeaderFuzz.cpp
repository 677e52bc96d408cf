// The daemon's checks of a request's authentication headers, which come from the network
// before anything vouches for them. The input's lines are the user, timestamp, nonce and
// signature headers and the body digest. Nothing may crash or read outside its bytes; nothing
// but the matching signature may pass; an encoded user decodes back to itself.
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
    const std::vector<std::string> lines = Lines(data, size, 5);
    netproto::RequestAuthHeaders headers{lines[0], lines[1], lines[2], lines[3]};
    const std::string path = netproto::RequestPath("DIZederad", "StorageSvc");

    netproto::RequestVerifier verifier{netproto::Secret{kSecret}, 300, 16};
    verifier.CheckHeaders(headers, kNow);
    const netproto::AuthResult verdict = verifier.Verify("POST", path, headers, lines[4], kNow);
    if (verdict == netproto::AuthResult::Accepted) {
        const netproto::RequestFields fields{"POST",          path,          headers.user,
                                             headers.timestamp, headers.nonce, lines[4]};
        if (netproto::SignRequest(netproto::Secret{kSecret}, fields) != headers.signature) {
            std::abort();
        }
    }

    std::string user;
    netproto::DecodeUser(lines[0], user);
    if (!lines[0].empty()) {
        std::string back;
        if (!netproto::DecodeUser(netproto::EncodeUser(lines[0]), back) || back != lines[0]) {
            std::abort();
        }
    }
    std::int64_t seconds = 0;
    netproto::ParseTimestamp(lines[1], seconds);
    netproto::IsNonce(lines[2]);
    return 0;
}
