#include "netproto/TlsClient.h"

#include <string>

namespace netproto {

namespace {

// Boost's category has a protected destructor that is not virtual; nothing deletes through it.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif
class TlsCategory final : public boost::system::error_category {
public:
    const char* name() const noexcept override { return "netproto.tls"; }
    std::string message(int) const override { return "the daemon's certificate did not verify"; }
};
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace

boost::system::error_code CertificateNotVerified() {
    static const TlsCategory category;
    return {1, category};
}

}  // namespace netproto
