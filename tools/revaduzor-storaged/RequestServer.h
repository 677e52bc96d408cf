// One request whose head has been read, served on a worker thread: its head checked, its
// signature verified, a serving slot taken, then run through the storage service with the
// body read as it pulls it and the answer streamed in chunks with the signed trailer. Every
// read and write goes through BlockingIo to the connection's strand. Written once for both
// streams (Streams.h).
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "BlockingIo.h"
#include "ChunkedAnswer.h"
#include "Connection.h"
#include "Fault.h"
#include "RequestLog.h"
#include "netproto/RequestVerifier.h"

namespace storaged {

template <class Stream>
class RequestServer {
public:
    using Parser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;
    // Null when the request may be served; otherwise why the daemon has no slot for it.
    using Admit = std::function<const char*()>;

    RequestServer(ServerContext& context, BlockingIo& io, Stream& stream,
                  boost::beast::flat_buffer& buffer, Parser& parser, RequestRecord& record,
                  Admit admit, bool mayKeepAlive);

    // True when the connection may carry another request.
    bool Serve();
    // Answers a head that could not be read.
    void RefuseUnreadable(const boost::system::error_code& error);

private:
    void Refuse(int status, const std::string& reason);
    // The checks of the head's form and route; false once refused. Sets the body's length.
    bool CheckHead(std::uint64_t& length, bool& streamed);
    bool Authenticate(std::uint64_t length, bool streamed);
    bool TakeSlot();
    // Applies a fault the request asks for; false once that ended the request.
    bool ApplyFault(Fault& fault);
    bool RunStorage(std::uint64_t length, bool streamed, const Fault& fault);
    // Ends the answer and logs how it went; true when the connection may carry another.
    bool Finish(ChunkedAnswer<Stream>& answer);

    ServerContext& context_;
    BlockingIo& io_;
    Stream& stream_;
    boost::beast::flat_buffer& buffer_;
    Parser& parser_;
    RequestRecord& record_;
    const Admit admit_;
    const bool mayKeepAlive_;
    const std::chrono::steady_clock::time_point started_;
    netproto::RequestAuthHeaders auth_;
    netproto::VerifiedRequest verified_;
    bool usageRoute_ = false;  // the request asks for the user's usage, not the store
};

extern template class RequestServer<PlainStream>;
extern template class RequestServer<TlsStream>;

}  // namespace storaged
