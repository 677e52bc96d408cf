// TLS on Windows goes through the platform's own TLS under the same exchange; until that
// adapter is here, an https endpoint is refused with a clear reason.
#include "netproto/TlsClient.h"

namespace netproto {

std::unique_ptr<TlsClient> MakeTlsClient(boost::beast::tcp_stream&, const std::string&,
                                         std::string& error) {
    error = "TLS is not supported on this build: an https endpoint can't be used";
    return nullptr;
}

}  // namespace netproto
