// TLS for the exchange through the platform's Schannel, by way of SchannelStream over the
// exchange's own tcp_stream, so that its expiry and closing still govern every operation.
#include "netproto/TlsClient.h"

#include <utility>

#include "SchannelStream.h"

namespace netproto {

namespace {

using boost::system::error_code;

// Holds the caller's tcp_stream by reference, so that stream must outlive this object. The
// handshake callback captures this, so the client in turn has to stay alive until done has run.
class SchannelClient final : public TlsClient {
public:
    SchannelClient(boost::beast::tcp_stream& transport, std::string caFile)
        : stream_(transport), caFile_(std::move(caFile)) {}

    void AsyncHandshake(const std::string& host, Done done) override {
        stream_.async_handshake(host, caFile_, [this, done = std::move(done)](error_code error) {
            if (!error) {
                detail_.clear();
                done(error);
                return;
            }
            // Kept before done runs, so that the callback can already read detail(). The next step
            // folds every code of the certificate category into the single
            // CertificateNotVerified(), which leaves this text as the only place the platform's
            // own reason survives; other errors pass through unchanged.
            detail_ = error.message();
            done(error.category() == win32::CertificateCategory() ? CertificateNotVerified()
                                                                   : error);
        });
    }

    void AsyncReadSome(boost::asio::mutable_buffer buffer, Transferred done) override {
        stream_.async_read_some(buffer, std::move(done));
    }

    void AsyncWriteSome(boost::asio::const_buffer buffer, Transferred done) override {
        stream_.async_write_some(buffer, std::move(done));
    }

    void AsyncShutdown(Done done) override { stream_.async_shutdown(std::move(done)); }

    std::string detail() const override { return detail_; }

private:
    win32::SchannelStream<boost::beast::tcp_stream&> stream_;
    std::string caFile_;
    std::string detail_;
};

}  // namespace

// Returns null with error filled in when a named CA file can't be read; on success error is left
// untouched. An empty caFile skips the check and selects the system's roots.
std::unique_ptr<TlsClient> MakeTlsClient(boost::beast::tcp_stream& stream, const std::string& caFile,
                                         std::string& error) {
    if (!caFile.empty()) {
        if (const error_code unreadable = win32::ReadCaFile(caFile)) {
            error = "ca_file " + caFile + ": " + unreadable.message();
            return nullptr;
        }
    }
    return std::make_unique<SchannelClient>(stream, caFile);
}

}  // namespace netproto
