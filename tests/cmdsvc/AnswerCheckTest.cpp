// The network route against a scripted peer that answers as it is told: an answer is taken for
// a whole reply only when its signature holds and its bytes add up to the Size it declares,
// and a forged Size costs the client no more memory than the bytes that came.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "CmdService.h"
#include "PeakMemory.h"
#include "Support.h"
#include "WYCmdSvcErrors.h"
#include "netproto/Crypto.h"
#include "netproto/Protocol.h"
#include "netproto/Secret.h"

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using cmdsvctest::Event;
using cmdsvctest::WaitUntil;

const std::string kKey(32, '\x5a');

#if defined(__SANITIZE_ADDRESS__)
#define ANSWER_CHECK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ANSWER_CHECK_ASAN 1
#endif
#endif
// What a block costs before any byte is written into it: AddressSanitizer writes a shadow of one
// byte per eight of it when it is made.
#if defined(ANSWER_CHECK_ASAN)
constexpr std::size_t kShadowOf(std::size_t block) { return block / 8; }
#else
constexpr std::size_t kShadowOf(std::size_t) { return 0; }
#endif

// Takes one request and sends answer(its signature) back as it is, then rest() when given,
// then closes.
class ScriptedPeer {
public:
    using Answer = std::function<std::string(const std::string& requestSignature)>;
    explicit ScriptedPeer(Answer answer, std::function<std::string()> rest = {})
        : acceptor_(io_, {net::ip::make_address("127.0.0.1"), 0}),
          thread_([this, answer, rest] {
              boost::system::error_code error;
              net::ip::tcp::socket socket(io_);
              acceptor_.accept(socket, error);
              if (error) {
                  return;
              }
              boost::beast::flat_buffer buffer;
              http::request_parser<http::string_body> parser;
              parser.body_limit(1u << 20);
              http::read(socket, buffer, parser, error);
              const std::string signature(parser.get()[netproto::kSignatureHeader]);
              net::write(socket, net::buffer(answer(signature)), error);
              if (rest && !error) {
                  net::write(socket, net::buffer(rest()), error);
              }
              socket.shutdown(net::ip::tcp::socket::shutdown_both, error);
          }) {}
    ~ScriptedPeer() { thread_.join(); }
    unsigned short port() const { return acceptor_.local_endpoint().port(); }

private:
    net::io_context io_;
    net::ip::tcp::acceptor acceptor_;
    std::thread thread_;
};

std::string Framed(const std::string& document, const std::string& payload) {
    std::string framed(4, '\0');
    for (int i = 0; i < 4; ++i) {
        framed[static_cast<std::size_t>(i)] = static_cast<char>(document.size() >> (8 * i) & 0xff);
    }
    return framed + document + payload;
}

std::string Hex(std::size_t number) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", number);
    return text;
}

// A 200 whose body is sent whole in one chunk, then the trailer, unless cut.
std::string Answer(const std::string& body, const std::string& trailer, bool ends) {
    std::string answer =
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
        "Trailer: X-Revaduzor-Signature, X-Revaduzor-Answer-Failed\r\n"
        "Connection: close\r\n\r\n" +
        Hex(body.size()) + "\r\n" + body + "\r\n";
    if (ends) {
        answer += "0\r\n" + trailer + "\r\n";
    }
    return answer;
}

std::string SignatureField(const std::string& signature) {
    return std::string(netproto::kSignatureHeader) + ": " + signature + "\r\n";
}

std::string SignedFor(const std::string& requestSignature, const std::string& body) {
    const netproto::Digest digest = netproto::Sha256(body.data(), body.size());
    return netproto::SignAnswer(netproto::Secret(kKey), requestSignature, 200,
                                netproto::Hex(digest));
}

class AnswerCheck : public ::testing::Test {
protected:
    void SetUp() override {
        keyFile_ = std::filesystem::temp_directory_path() /
                   ("answer-check-" + std::to_string(std::hash<std::thread::id>()(
                                          std::this_thread::get_id())) + ".key");
        std::ofstream(keyFile_) << netproto::Hex(kKey.data(), kKey.size());
    }
    void TearDown() override { std::filesystem::remove(keyFile_); }

    // The events of one request over the network route to peer.
    std::vector<Event> Run(const ScriptedPeer& peer) {
        wycmdsvc::Settings settings;
        settings.route = "network";
        settings.endpoint = "127.0.0.1:" + std::to_string(peer.port());
        settings.secretFile = keyFile_.string();
        settings.partSize = 64 * 1024;
        settings.threads = 1;
        wycmdsvc::CmdService service(settings, 1);
        cmdsvctest::RecordingSink sink;
        service.AddEventSink(&sink);
        WYCmdSvr::IWYCmdTask* task = service.CreateTask();
        sink.Track(task);
        task->SetTargetName("DIZederad");
        task->SetServiceName("StorageSvc");
        task->SetUserId("u");
        task->SetTimeout(60000);
        const std::string request = Framed("<Request><APPID>a</APPID><UID>u</UID></Request>", "");
        task->SetRequestData(reinterpret_cast<const unsigned char*>(request.data()),
                             static_cast<std::uint32_t>(request.size()));
        EXPECT_EQ(task->Send(), 0);
        const std::int32_t id = task->GetTaskId();
        EXPECT_TRUE(WaitUntil([&] { return sink.Ended(id); }));
        task->Stop();
        task->Release();
        service.RemoveEventSink(&sink);
        EXPECT_TRUE(WaitUntil([&] { return service.LiveTasks() == 0; }));
        return sink.Events(id);
    }

    std::filesystem::path keyFile_;
};

std::string Reply(const std::string& size, const std::string& payload) {
    return Framed("<Response><Act>2</Act><Status>0</Status><Size>" + size + "</Size></Response>",
                  payload);
}

// How an answer's trailer ends it: signed for its body, with a wrong signature, or saying the
// daemon could not send it whole.
enum class Trailer { sign, wrong, failed };

TEST_F(AnswerCheck, AFetchCutShortOrNotVouchedForIsNoReply) {
    const std::string whole = Reply("10", "0123456789");
    const std::string cut = Reply("10", "01234");
    const struct {
        const char* why;
        std::string body;
        Trailer trailer;
        bool ends;
        std::int32_t error;  // 0: the reply, whole, in one part
    } cases[] = {
        {"whole and signed", whole, Trailer::sign, true, 0},
        {"short of its Size, signed", cut, Trailer::sign, true, WYCmdSvr::kErrorReplyCutShort},
        {"short of its Size, signature wrong", cut, Trailer::wrong, true,
         WYCmdSvr::kErrorUnreadableAnswer},
        {"whole, signature wrong", whole, Trailer::wrong, true,
         WYCmdSvr::kErrorUnreadableAnswer},
        {"short, the trailer says it failed", cut, Trailer::failed, true,
         WYCmdSvr::kErrorReplyCutShort},
        {"ended before its trailer", cut, Trailer::sign, false, WYCmdSvr::kErrorConnectionLost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ScriptedPeer peer([&c](const std::string& signature) {
            const std::string trailer =
                c.trailer == Trailer::sign ? SignatureField(SignedFor(signature, c.body))
                : c.trailer == Trailer::wrong ? SignatureField(std::string(64, '0'))
                                       : std::string(netproto::kAnswerFailedHeader) + ": " +
                                             netproto::kAnswerFailedStorage + "\r\n";
            return Answer(c.body, trailer, c.ends);
        });
        const std::vector<Event> events = Run(peer);
        ASSERT_EQ(events.size(), 1u);
        if (c.error == 0) {
            EXPECT_EQ(events[0].part, 1);
            EXPECT_EQ(events[0].completes, 1);
            EXPECT_EQ(events[0].bytes, c.body);
        } else {
            EXPECT_EQ(events[0].part, 0);
            EXPECT_EQ(events[0].error, c.error);
        }
    }
}

// A peer on the path of a plain-HTTP exchange declares a large Size, sends a few MiB and holds
// the answer open: the client's memory grows by what came (and the lead its page filling
// keeps, or a block's first room), not by the Size. Nearly 2 GiB is more than a 32-bit process
// has in one piece; 1.5 GiB it has.
TEST_F(AnswerCheck, AForgedSizeCostsNoMoreThanTheBytesThatCame) {
    constexpr std::size_t kSent = std::size_t{4} << 20;
    constexpr std::size_t kBound = std::size_t{96} << 20;
    for (const std::size_t declared : {std::size_t{2147483000}, std::size_t{1536} << 20}) {
        SCOPED_TRACE("Size " + std::to_string(declared));
        // Made before the figures are taken: the peer's copy of what it sends is not the client's.
        const std::string head =
            Answer(Reply(std::to_string(declared), std::string(kSent, 'x')), "", false);
        const std::string end = "0\r\n" + SignatureField("") + "\r\n";
        const std::size_t peakBefore = cmdsvctest::PeakResidentBytes();
        const std::size_t before = cmdsvctest::CommittedBytes();
        std::size_t whileHeld = 0;
        ScriptedPeer peer([&head](const std::string&) { return head; },
                          [&] {
                              // Once the client has memory for what came, it holds no more
                              // until the rest comes.
                              EXPECT_TRUE(WaitUntil([&] {
                                  return cmdsvctest::CommittedBytes() >= before + kSent;
                              })) << "the bytes sent never had memory";
                              whileHeld = cmdsvctest::CommittedBytes() - before;
                              return end;
                          });
        const std::vector<Event> events = Run(peer);
        // Where no block of that Size can be had (a 32-bit process) the bytes come in parts first.
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().part, 0);
        EXPECT_EQ(events.back().error, WYCmdSvr::kErrorUnreadableAnswer);
        EXPECT_LT(whileHeld, kBound + kShadowOf(declared))
            << "bytes committed while the answer was held open";
        EXPECT_LT(cmdsvctest::PeakResidentBytes() - peakBefore, kBound + kShadowOf(declared))
            << "bytes resident beyond the peak before";
    }
}

}  // namespace
