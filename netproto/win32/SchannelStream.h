// An Asio stream that speaks TLS over `NextLayer` (a tcp::socket or a beast::tcp_stream, whose
// expiry then bounds every step; or a reference to one) through SchannelEngine, so that Beast runs on it unchanged.
// The handshake ends only once the server's certificate verified, so no byte of the caller's
// goes out before. Asynchronous operations only: they are what honours an expiry. Cancel by
// closing the lowest layer's socket (on the I/O context's thread): the pending read or write
// then ends with operation_aborted. One read and one write at a time, as for any Asio stream.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "SchannelEngine.h"
#include "ServerCertificate.h"

namespace netproto::win32 {

template <class NextLayer>
class SchannelStream {
public:
    using next_layer_type = std::remove_reference_t<NextLayer>;
    using executor_type = typename next_layer_type::executor_type;
    using error_code = boost::system::error_code;

    template <class Arg>
    explicit SchannelStream(Arg&& arg) : next_(std::forward<Arg>(arg)) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    next_layer_type& next_layer() noexcept { return next_; }
    const next_layer_type& next_layer() const noexcept { return next_; }

    // Handshakes as the client of `host` and checks its certificate against `caFile` (the
    // system's roots when empty). A certificate that does not verify ends it with an error of
    // CertificateCategory(). Signature: void(error_code).
    template <class Token>
    auto async_handshake(std::string host, std::string caFile, Token&& token) {
        return boost::asio::async_compose<Token, void(error_code)>(
            HandshakeOp{*this, std::move(host), std::move(caFile)}, token, next_);
    }

    // Reads some plaintext; boost::asio::error::eof after the peer's close_notify.
    template <class Buffers, class Token>
    auto async_read_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
            ReadOp<Buffers>{*this, buffers}, token, next_);
    }

    // Writes some plaintext, as records, all of which are on their way when it completes.
    template <class Buffers, class Token>
    auto async_write_some(const Buffers& buffers, Token&& token) {
        return boost::asio::async_compose<Token, void(error_code, std::size_t)>(
            WriteOp<Buffers>{*this, buffers}, token, next_);
    }

    // Sends close_notify; the peer's own is not waited for. Signature: void(error_code).
    template <class Token>
    auto async_shutdown(Token&& token) {
        return boost::asio::async_compose<Token, void(error_code)>(ShutdownOp{*this}, token, next_);
    }

private:
    // The most plaintext one write takes: a few records, one network write.
    static constexpr std::size_t kWriteMost = 64 * 1024;

    // Asio runs no handler inside the call that started its operation: one that is over at
    // once completes through the executor. WithBytes: the handler takes a byte count.
    template <bool WithBytes>
    struct Finishing {
        bool waited = false;  // an inner operation has run
        bool posted = false;
        error_code result;
        std::size_t resultBytes = 0;

        template <class Self>
        void Finish(Self& self, SchannelStream& stream, error_code error, std::size_t count = 0) {
            if (waited) {
                Complete(self, error, count);
                return;
            }
            posted = true;
            result = error;
            resultBytes = count;
            boost::asio::post(stream.get_executor(), std::move(self));
        }
        template <class Self>
        static void Complete(Self& self, error_code error, std::size_t count) {
            if constexpr (WithBytes) {
                self.complete(error, count);
            } else {
                (void)count;
                self.complete(error);
            }
        }
    };

    struct HandshakeOp : Finishing<false> {
        HandshakeOp(SchannelStream& s, std::string h, std::string ca)
            : stream(s), host(std::move(h)), caFile(std::move(ca)) {}
        SchannelStream& stream;
        std::string host;
        std::string caFile;
        bool wrote = false;
        bool done = false;

        template <class Self>
        void operator()(Self& self, error_code error = {}, std::size_t bytes = 0) {
            if (this->posted) {
                return this->Complete(self, this->result, 0);
            }
            if (error) {
                return this->Finish(self, stream, error);
            }
            if (wrote) {  // a flight went out
                wrote = false;
                stream.records_.clear();
                if (done) {
                    return this->Finish(self, stream, Verify());
                }
                return Read(self);
            }
            if (this->waited) {
                stream.engine_.Received(bytes);
            }
            stream.records_.clear();
            if (const error_code failed = stream.engine_.Handshake(host, stream.records_, done)) {
                return this->Finish(self, stream, failed);
            }
            if (!stream.records_.empty()) {
                wrote = true;
                this->waited = true;
                return boost::asio::async_write(stream.next_, boost::asio::buffer(stream.records_),
                                                std::move(self));
            }
            if (done) {
                return this->Finish(self, stream, Verify());
            }
            Read(self);
        }

        template <class Self>
        void Read(Self& self) {
            this->waited = true;
            stream.next_.async_read_some(stream.engine_.InputSpace(), std::move(self));
        }

        error_code Verify() const {
            const PCCERT_CONTEXT peer = stream.engine_.PeerCertificate();
            const error_code verified = CheckServerCertificate(peer, host, caFile);
            if (peer != nullptr) {
                CertFreeCertificateContext(peer);
            }
            return verified;
        }
    };

    template <class Buffers>
    struct ReadOp : Finishing<true> {
        ReadOp(SchannelStream& s, const Buffers& b) : stream(s), buffers(b) {}
        SchannelStream& stream;
        Buffers buffers;

        template <class Self>
        void operator()(Self& self, error_code error = {}, std::size_t bytes = 0) {
            if (this->posted) {
                return this->Complete(self, this->result, this->resultBytes);
            }
            if (error) {
                return this->Finish(self, stream, error);
            }
            SchannelEngine& engine = stream.engine_;
            if (this->waited) {
                engine.Received(bytes);
            }
            if (boost::asio::buffer_size(buffers) == 0) {
                return this->Finish(self, stream, {}, 0);
            }
            for (;;) {
                if (engine.plainAvailable() != 0) {
                    std::size_t taken = 0;
                    for (auto it = boost::asio::buffer_sequence_begin(buffers);
                         it != boost::asio::buffer_sequence_end(buffers); ++it) {
                        taken += engine.TakePlain(boost::asio::mutable_buffer(*it));
                    }
                    return this->Finish(self, stream, {}, taken);
                }
                if (engine.closed()) {
                    return this->Finish(self, stream, boost::asio::error::eof);
                }
                bool needInput = true;
                if (engine.hasInput()) {
                    if (const error_code failed = engine.Decrypt(needInput)) {
                        return this->Finish(self, stream, failed);
                    }
                }
                if (needInput) {
                    this->waited = true;
                    return stream.next_.async_read_some(engine.InputSpace(), std::move(self));
                }
            }
        }
    };

    template <class Buffers>
    struct WriteOp : Finishing<true> {
        WriteOp(SchannelStream& s, const Buffers& b) : stream(s), buffers(b) {}
        SchannelStream& stream;
        Buffers buffers;
        std::size_t taken = 0;

        template <class Self>
        void operator()(Self& self, error_code error = {}, std::size_t = 0) {
            if (this->posted) {
                return this->Complete(self, this->result, this->resultBytes);
            }
            if (this->waited) {  // the records went out, or failed to
                stream.records_.clear();
                return this->Finish(self, stream, error, error ? 0 : taken);
            }
            taken = std::min(boost::asio::buffer_size(buffers), kWriteMost);
            if (taken == 0) {
                return this->Finish(self, stream, {}, 0);
            }
            std::vector<unsigned char>& plain = stream.plainOut_;
            plain.resize(taken);
            boost::asio::buffer_copy(boost::asio::buffer(plain), buffers);
            stream.records_.clear();
            if (const error_code failed = stream.engine_.Encrypt(plain.data(), taken, stream.records_)) {
                return this->Finish(self, stream, failed);
            }
            this->waited = true;
            boost::asio::async_write(stream.next_, boost::asio::buffer(stream.records_),
                                     std::move(self));
        }
    };

    struct ShutdownOp : Finishing<false> {
        explicit ShutdownOp(SchannelStream& s) : stream(s) {}
        SchannelStream& stream;

        template <class Self>
        void operator()(Self& self, error_code error = {}, std::size_t = 0) {
            if (this->posted) {
                return this->Complete(self, this->result, 0);
            }
            if (this->waited) {
                stream.records_.clear();
                return this->Finish(self, stream, error);
            }
            stream.records_.clear();
            const error_code failed = stream.engine_.Shutdown(stream.records_);
            if (failed || stream.records_.empty()) {
                return this->Finish(self, stream, failed);
            }
            this->waited = true;
            boost::asio::async_write(stream.next_, boost::asio::buffer(stream.records_),
                                     std::move(self));
        }
    };

    NextLayer next_;
    SchannelEngine engine_;
    std::vector<unsigned char> records_;   // ciphertext on its way out
    std::vector<unsigned char> plainOut_;  // the plaintext of the write in progress
};

}  // namespace netproto::win32
