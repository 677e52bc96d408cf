// The storage service's reply, sent as it is written: an HTTP 200 header, one chunk per
// write, then the last chunk with the trailer signature; or, when a fetch's file came short of
// the Size its reply announced, a trailer that says the answer failed and signs nothing. The
// header and small chunks are held and go out with what follows them, so a small answer is one
// write. Applies the stream faults (break, stall, bad signature). Written once for both streams
// (Streams.h). Its header keeps the connection alive when the caller's predicate, asked then,
// allows it. Used on the worker thread that serves the request.
#pragma once

#include <boost/beast/http/fields.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "BlockingIo.h"
#include "Fault.h"
#include "Streams.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"
#include "netproto/Secret.h"
#include "netproto/AnswerHasher.h"
#include "storagesvc/StorageService.h"

namespace storaged {

// A fetched file comes from the store in pieces this large (storagesvc::Settings::chunkBytes):
// one read from the file, one hash pass while the piece is in the cache and one write into
// the socket each, so that a large file costs few system calls. The store reads the file
// itself, so its bytes pass through this piece rather than going from the file to the socket
// by sendfile.
constexpr std::size_t kAnswerPieceBytes = 1024 * 1024;

template <class Stream>
class ChunkedAnswer final : public storagesvc::ReplySink {
public:
    ChunkedAnswer(BlockingIo& io, Stream& stream, const netproto::Secret& key,
                  std::string requestSignature, netproto::AnswerForm form, Fault fault,
                  std::chrono::milliseconds ioTimeout, const std::atomic<bool>& stopping,
                  std::function<bool()> mayKeepAlive);

    bool Write(const unsigned char* bytes, std::size_t length) override;
    // Ends the answer with its trailer; false when the answer could not be completed.
    bool Finish();

    std::uint64_t bytesSent() const { return sent_; }
    // Once the header is made: it went out, or goes with the first bytes that do.
    bool headerSent() const { return headerSent_; }
    // The reply document's Status, from the first bytes written.
    const std::string& storageStatus() const { return storageStatus_; }
    // The reply document's Act, which repeats the request's.
    const std::string& action() const { return action_; }
    const std::string& failure() const { return failure_; }
    // The header said the connection stays open for another request.
    bool keptAlive() const { return keptAlive_; }
    // True when Finish found the store's bytes short of what the reply announced.
    bool cutShort() const { return cutShort_; }

private:
    // The header, held to go out with what follows it.
    void MakeHeader();
    bool SendChunk(const unsigned char* bytes, std::size_t length);
    // Answer-body bytes the store wrote: sent or held.
    std::uint64_t taken() const { return sent_ + heldBytes_; }
    // Sends what is held; false when that fails.
    bool Flush();
    // Accounts for a write of what was held and `length` bytes more; false when it failed.
    bool Sent(const boost::system::error_code& error, std::size_t length, const char* what);
    // Applies a break or stall fault; always ends the answer.
    bool TriggerStreamFault();
    bool SendTrailer(const boost::beast::http::fields& trailer);

    BlockingIo& io_;
    Stream& stream_;
    const netproto::Secret& secret_;
    const std::string requestSignature_;
    const Fault fault_;
    const std::chrono::milliseconds ioTimeout_;
    const std::atomic<bool>& stopping_;
    const std::function<bool()> mayKeepAlive_;
    netproto::AnswerHasher hash_;
    std::uint64_t sent_ = 0;
    std::string held_;             // header and small chunks, as they go on the wire
    std::uint64_t heldBytes_ = 0;  // answer-body bytes among them
    bool headerSent_ = false;      // made, and sent or held
    bool ended_ = false;  // failed or faulted: nothing more goes out
    std::string storageStatus_ = "-";
    std::string action_ = "-";
    std::string failure_;
    std::optional<std::uint64_t> announced_;  // what a fetch's reply says it holds in all
    bool cutShort_ = false;
    bool keptAlive_ = false;
};

extern template class ChunkedAnswer<PlainStream>;
extern template class ChunkedAnswer<TlsStream>;

}  // namespace storaged
